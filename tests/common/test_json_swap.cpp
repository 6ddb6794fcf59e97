// SPDX-License-Identifier: MIT
// swap_in_document: values of one document, or free values, trade places without a copy; any
// other pair is exchanged by copies that keep every value inside its own document.
#include "json/json.h"

#include <gtest/gtest.h>

#include <memory>

namespace velkin::json {
namespace {

// Checks that swap_in_document exchanges contents while each Value object stays where it is. Where
// a trade without a copy is expected, the tests note the address of an object, a string's bytes or
// a member beforehand and look for it on the other side. Where the values live in different
// places, they destroy one side and read the other. FIRST and SECOND supply the documents, with
// nested containers and a long string among their members.
const char* const FIRST = R"({"a":{"k":[1,2]},"b":"a string longer than fourteen bytes","c":7})";
const char* const SECOND = R"({"a":[true,{"q":null}],"b":-0.0})";

TEST(SwapInDocument, ValuesOfOneDocumentTradePayloads)
{
    Value document = parse(FIRST);
    Value& a = *document.find("a");
    Value& b = *document.find("b");
    // These addresses must be taken before the swap; finding them on the other side shows that the
    // contents were handed over and not rebuilt.
    const Object* object = &a.as_object();
    const char* text = b.as_string().data();
    swap_in_document(a, b);
    EXPECT_EQ(to_compact(document),
              R"({"a":"a string longer than fourteen bytes","b":{"k":[1,2]},"c":7})");
    EXPECT_EQ(&b.as_object(), object);
    EXPECT_EQ(a.as_string().data(), text);
    EXPECT_TRUE(a.in_document());
    EXPECT_TRUE(b.in_document());

    // Swapping a value with itself must leave it as it was, which the text checked below confirms.
    swap_in_document(a, a);
    // The reference a names the place and not its content, so it now holds the long string, which
    // trades with the number 7.
    swap_in_document(*document.find("c"), a);
    EXPECT_EQ(to_compact(document),
              R"({"a":7,"b":{"k":[1,2]},"c":"a string longer than fourteen bytes"})");
}

TEST(SwapInDocument, FreeValuesAndWholeDocumentsTradePayloads)
{
    Value a(Object{{"k", Value(Array{1, 2})}});
    Value b("a string longer than fourteen bytes");
    const Object* object = &a.as_object();
    swap_in_document(a, b);
    EXPECT_EQ(&b.as_object(), object);
    EXPECT_EQ(a.as_string(), "a string longer than fourteen bytes");

    Value first = parse(FIRST);
    Value second = parse(SECOND);
    // This points into the first document; finding it through second afterwards shows that the
    // whole tree changed hands.
    const Value* inside = first.find("a");
    swap_in_document(first, second);
    EXPECT_TRUE(first.owns_document());
    EXPECT_EQ(second.find("a"), inside);
    EXPECT_EQ(to_compact(first), to_compact(parse(SECOND)));
}

TEST(SwapInDocument, ValuesOfDifferentPlacesAreCopiedIntoTheirOwn)
{
    Value first = parse(FIRST);
    // Held by pointer so that this document can be destroyed while first and free_value live on.
    auto second = std::make_unique<Value>(parse(SECOND));
    Value free_value(Array{Value("a free string longer than fourteen")});

    Value& a1 = *first.find("a");
    swap_in_document(a1, *second->find("a"));
    swap_in_document(*first.find("b"), free_value);
    EXPECT_TRUE(first.find("a")->in_document());
    EXPECT_TRUE(first.find("b")->in_document());
    EXPECT_FALSE(free_value.in_document());
    EXPECT_EQ(to_compact(*second), R"({"a":{"k":[1,2]},"b":-0.0})");

    // Nothing in either place depends on the other any more.
    second.reset();
    EXPECT_EQ(to_compact(first),
              R"({"a":[true,{"q":null}],"b":["a free string longer than fourteen"],"c":7})");
    // Giving first a null value drops its document, so the string now in free_value must be a copy
    // of its own.
    first = Value();
    EXPECT_EQ(to_compact(free_value), R"("a string longer than fourteen bytes")");
}

}  // namespace
}  // namespace velkin::json
