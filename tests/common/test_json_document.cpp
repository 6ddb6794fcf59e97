// SPDX-License-Identifier: MIT
// Ownership of values read from text: a document owns the memory of everything in it, and nothing
// outside it ever points into that memory. Run under the asan preset, a broken rule shows up as a
// use after free or a leak even where the texts still compare equal.
#include "json/json.h"
#include "json/json_arena.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>
#include <optional>
#include <string>
#include <utility>

namespace {

using velkin::json::Array;
using velkin::json::Object;
using velkin::json::parse;
using velkin::json::to_compact;
using velkin::json::Value;

// Long enough to live outside the value; the integer does not fit in 64 bits.
const std::string LONG = "a string well beyond the inline capacity";
// Thirty digits, so it can only survive a round trip if the digits themselves are kept.
const std::string BIG = "123456789012345678901234567890";

// The first cue holds one of each kind of payload that lies outside its value: a long string, a
// big integer, an object and an array. The second cue has only short ones. The chain x, y, z gives
// the tests an ancestor, a child and a grandchild to assign between.
std::string doc_text()
{
    return R"({"cues":[{"name":")" + LONG + R"(","n":)" + BIG +
           R"(,"g":{"k":[1,2.5,null]}},{"name":"short","n":2}],"x":{"y":{"z":")" + LONG + R"("}}})";
}

// Every value under v lives in a document (or is inline), or none does.
void expect_placement(const Value& v, bool in_document)
{
    // Containers check their children first and then fall through to the check of themselves at
    // the end.
    if (v.is_array()) {
        for (const Value& item : v.as_array())
            expect_placement(item, in_document);
    } else if (v.is_object()) {
        for (const auto& m : v.as_object())
            expect_placement(m.value, in_document);
    } else if (v.is_null() || v.is_bool() || v.fits_int64() || v.is_float() ||
               (v.is_string() && v.as_string().size() <= 14)) {
        // Strings of up to 14 bytes and scalars that fit into the value have no payload elsewhere,
        // so there is no placement to compare.
        return;  // inline
    }
    // The value that owns a document is its handle and is left out here. What hangs below it has
    // already been checked by the recursion.
    if (!v.owns_document()) {
        EXPECT_EQ(v.in_document(), in_document) << to_compact(v);
    }
}

TEST(JsonDocument, AReadDocumentOwnsItsTreeAndACopyGetsItsOwn)
{
    // Held in an optional so that the test can end the document's life while the copy and the
    // moved value go on.
    std::optional<Value> doc(parse(doc_text()));
    ASSERT_TRUE(doc->owns_document());
    expect_placement(*doc, true);
    const std::string text = to_compact(*doc);

    Value copy = *doc;
    EXPECT_TRUE(copy.owns_document());
    expect_placement(copy, true);
    // A change deep inside the copy: were any container shared, the original's text would change
    // with it.
    copy.find("x")->as_object().set("new", 1);
    EXPECT_EQ(to_compact(*doc), text) << "the copy shares nothing with the original";

    // Moving hands over the whole document and leaves null behind, so the reset below must not
    // free the memory that moved now owns.
    Value moved = std::move(*doc);
    EXPECT_TRUE(doc->is_null());
    EXPECT_TRUE(moved.owns_document());
    doc.reset();
    EXPECT_EQ(to_compact(moved), text);
    copy = moved;  // over a document: the old arena goes, a new one comes
    EXPECT_EQ(to_compact(copy), text);
}

TEST(JsonDocument, LoneScalarsAreReadOntoTheHeap)
{
    // The first two need memory outside the value, the last two do not. None of them gets a
    // document of its own, and each must come back exactly as it was written.
    for (const std::string& text : {"\"" + LONG + "\"", BIG, std::string("1.5"), std::string("null")}) {
        SCOPED_TRACE(text);
        const Value v = parse(text);
        EXPECT_FALSE(v.in_document());
        EXPECT_FALSE(v.owns_document());
        EXPECT_EQ(to_compact(v), text);
    }
}

// A part taken out of a document, by copy or by move, outlives it.
TEST(JsonDocument, PartsCopiedOrMovedOutOutliveTheDocument)
{
    struct Case {
        const char* what;
        // Finds the part afresh in each newly parsed document, because a reference into an earlier
        // one would dangle.
        std::function<Value&(Value&)> at;
        std::string expected;
    };
    const std::string name = "\"" + LONG + "\"";
    const std::vector<Case> cases = {
        {"long string", [](Value& d) -> Value& { return *d.find("cues")->as_array()[0].find("name"); }, name},
        {"big integer", [](Value& d) -> Value& { return *d.find("cues")->as_array()[0].find("n"); }, BIG},
        {"object", [](Value& d) -> Value& { return *d.find("x"); }, R"({"y":{"z":)" + name + "}}"},
        {"array", [](Value& d) -> Value& { return *d.find("cues")->as_array()[0].find("g")->find("k"); }, "[1,2.5,null]"},
    };
    // The first two modes go through the constructors of Value. The other two take the Array or
    // Object out of the value and build the new value from that, which tests the containers' own
    // copy and move.
    enum class How { copy, move, container_copy, container_move };
    for (const Case& c : cases) {
        for (How how : {How::copy, How::move, How::container_copy, How::container_move}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(how)));
            // Parsed anew for each mode, since a move changes the document it takes from.
            std::optional<Value> doc(parse(doc_text()));
            Value& part = c.at(*doc);
            std::optional<Value> taken;
            switch (how) {
            case How::copy: taken.emplace(part); break;
            case How::move: taken.emplace(std::move(part)); break;
            case How::container_copy:
            case How::container_move:
                // The long string and the big integer are no containers; for them the continue
                // below moves on to the next mode of the loop.
                if (part.is_array())
                    taken.emplace(how == How::container_copy ? Array(part.as_array()) : Array(std::move(part.as_array())));
                else if (part.is_object())
                    taken.emplace(how == How::container_copy ? Object(part.as_object()) : Object(std::move(part.as_object())));
                else
                    continue;
                break;
            }
            // Moving a Value leaves null behind. Moving only the container out of it must leave
            // the value an array or object.
            EXPECT_EQ(part.is_null(), how == How::move);
            // Checked while the document is still alive; the text is compared after it is gone,
            // when anything still pointing into it would be a use after free.
            expect_placement(*taken, false);
            doc.reset();
            EXPECT_EQ(to_compact(*taken), c.expected);
        }
    }
}

// Whatever is put into a document is copied into it, so the source's fate does not matter.
TEST(JsonDocument, ValuesPutIntoADocumentAreCopiedIntoIt)
{
    // other is an optional so that the source can be destroyed before the result is read. An empty
    // expected_x stands for the text of the whole other document.
    struct Case {
        const char* what;
        std::function<void(Value& doc, std::optional<Value>& other)> put;
        std::string expected_x;
    };
    const std::string name = "\"" + LONG + "\"";
    const std::vector<Case> cases = {
        {"heap string assigned", [](Value& d, auto&) { *d.find("x") = Value(LONG); }, name},
        {"heap array moved in", [](Value& d, auto&) { *d.find("x") = Value(Array{Value(LONG), Value(1)}); }, "[" + name + ",1]"},
        {"set of a heap object",
         [](Value& d, auto&) { d.as_object().set("x", Value(Object{{"k", Value(LONG)}})); }, "{\"k\":" + name + "}"},
        {"copy from another document",
         [](Value& d, auto& o) { *d.find("x") = *o->find("cues")->as_array()[0].find("name"); }, name},
        {"move from another document",
         [](Value& d, auto& o) { *d.find("x") = std::move(*o->find("cues")->as_array()[0].find("g")); },
         R"({"k":[1,2.5,null]})"},
        {"another whole document moved in",
         [](Value& d, auto& o) { *d.find("x") = std::move(*o); }, ""},
        {"push_back and insert of heap values",
         [](Value& d, auto&) {
             // The assignment returns the value inside the document, so a refers to an array that
             // already lives there. BIG is then put in front of LONG and the tail string behind
             // it, which gives the order BIG, LONG, tail.
             Array& a = (*d.find("x") = Value::array()).as_array();
             a.push_back(Value(LONG));
             a.insert(a.begin(), Value::integer_from_text(BIG));
             a.emplace_back("tail string that is long");
         },
         "[" + BIG + "," + name + ",\"tail string that is long\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value doc = parse(doc_text());
        std::optional<Value> other(parse(doc_text()));
        // Written out beforehand, because one of the cases moves the other document away.
        const std::string other_text = to_compact(*other);
        c.put(doc, other);
        // From here on the source's memory is gone, and the checks below read only what the
        // document holds itself.
        other.reset();
        expect_placement(doc, true);
        const std::string expected = c.expected_x.empty() ? other_text : c.expected_x;
        EXPECT_EQ(to_compact(*doc.find("x")), expected);
        const Value copy = doc;  // reads every node once more
        EXPECT_EQ(to_compact(copy), to_compact(doc));
    }
}

TEST(JsonDocument, SelfAssignmentAndAPartAssignedIntoItsOwnAncestor)
{
    const std::string name = "\"" + LONG + "\"";
    struct Case {
        const char* what;
        std::function<void(Value&)> change;
        std::string expected;
    };
    // In the cases with a child or grandchild the source lies inside the tree that the assignment
    // is about to drop, so it has to be secured first. An empty expected text means that only the
    // integrity of the tree is checked, by the copy at the end of the loop.
    const std::vector<Case> cases = {
        {"root copied onto itself", [](Value& d) { const Value& same = d; d = same; }, doc_text()},
        {"root moved onto itself", [](Value& d) { Value& same = d; d = std::move(same); }, doc_text()},
        {"part copied onto itself", [](Value& d) { Value& x = *d.find("x"); const Value& same = x; x = same; }, doc_text()},
        {"root = its grandchild (copy)", [](Value& d) { d = *d.find("x")->find("y"); }, "{\"z\":" + name + "}"},
        {"root = its grandchild (move)", [](Value& d) { d = std::move(*d.find("x")->find("y")); }, "{\"z\":" + name + "}"},
        {"part = its child (move)", [](Value& d) { Value& x = *d.find("x"); x = std::move(*x.find("y")); },
         R"({"cues":)" + to_compact(*parse(doc_text()).find("cues")) + R"(,"x":{"z":)" + name + "}}"},
        {"part = its child (copy)", [](Value& d) { Value& x = *d.find("x"); x = *x.find("y"); },
         R"({"cues":)" + to_compact(*parse(doc_text()).find("cues")) + R"(,"x":{"z":)" + name + "}}"},
        {"elements copied and moved within one array",
         [](Value& d) { Array& cues = d.find("cues")->as_array(); cues[1] = cues[0]; cues[0] = std::move(cues[1]); },
         ""},
        {"document copied into its own tree",
         [](Value& d) { d.find("x")->as_object().set("self", d); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value doc = parse(doc_text());
        c.change(doc);
        if (!c.expected.empty()) {
            // The expected text takes the same way through parse and to_compact, so only the
            // content counts.
            EXPECT_EQ(to_compact(doc), to_compact(parse(c.expected)));
        }
        // Copying walks the whole tree, so a node that was left dangling by the assignment is
        // touched here.
        const Value copy = doc;
        EXPECT_EQ(to_compact(copy), to_compact(doc));
    }
}

// A document moved into its own tree would be owned by a value that lives in its own memory, with
// nothing outside left to free it. Each way in must therefore throw.
TEST(JsonDocument, ADocumentMovedIntoItsOwnTreeIsRefused)
{
    const std::vector<std::pair<const char*, std::function<void(Value&)>>> cases = {
        {"assigned", [](Value& d) { *d.find("x") = std::move(d); }},
        {"pushed", [](Value& d) { d.find("cues")->as_array().push_back(std::move(d)); }},
        {"set", [](Value& d) { d.find("x")->as_object().set("self", std::move(d)); }},
    };
    for (const auto& [what, move_in] : cases) {
        SCOPED_TRACE(what);
        // A new document for each case: what is left of it after the throw is not checked here, as
        // the argument may already have been moved into a parameter.
        Value doc = parse(doc_text());
        EXPECT_THROW(move_in(doc), std::logic_error);
    }
    // Where the document was still held, it is as it was.
    Value doc = parse(doc_text());
    // std::move is only a cast, so the look-up of x still sees the full document. The refusal has
    // to come before anything is taken from either side.
    EXPECT_THROW(*doc.find("x") = std::move(doc), std::logic_error);
    EXPECT_EQ(to_compact(doc), to_compact(parse(doc_text())));
}

TEST(JsonDocument, ContainerOperationsInsideADocument)
{
    Value doc = parse(doc_text());
    Array& cues = doc.find("cues")->as_array();
    // Used again further down to refill the array, after its elements have been erased and swapped
    // away.
    const Array before = cues;  // a free-standing copy
    expect_placement(Value(before), false);

    // Erasing leaves only the short cue, resizing appends two nulls, and the swap brings the cue
    // from position 0 to position 2.
    cues.erase(cues.begin());
    cues.resize(3);
    std::swap(cues[0], cues[2]);
    EXPECT_EQ(to_compact(Value(cues)), R"([null,null,{"name":"short","n":2}])");

    Array outside{Value(LONG)};
    // Exchanging bare pointers would leave the document with heap memory and the free array with
    // arena memory. The two placement checks below rule that out.
    swap(cues, outside);  // different homes: contents exchanged, each stays where it lives
    EXPECT_EQ(to_compact(Value(cues)), "[\"" + LONG + "\"]");
    EXPECT_EQ(outside.size(), 3u);
    expect_placement(doc, true);
    expect_placement(Value(outside), false);

    cues = before;
    doc.as_object().set("cues2", Value(before));
    Object& x = doc.find("x")->as_object();
    for (int i = 0; i < 100; ++i)  // large enough for the member index
        x.set("k" + std::to_string(i) + "-long-enough-key-name", i);
    // x already has y at position 0, so k10 sits at 11 and k11 at 12. Removing k10 moves k11 to
    // 11, and the index has to follow: a stale one would still answer 12.
    EXPECT_TRUE(x.remove("k10-long-enough-key-name"));
    EXPECT_EQ(x.find("k77-long-enough-key-name")->as_int64(), 77);
    EXPECT_EQ(x.index_of("k11-long-enough-key-name"), 11u);
    expect_placement(doc, true);

    // Copied before the move, so the two trees can be compared although doc itself is null
    // afterwards.
    const Value copy = doc;
    Value doc_again = std::move(doc);
    EXPECT_EQ(to_compact(*copy.find("cues")), to_compact(Value(before)));
    EXPECT_EQ(to_compact(*copy.find("cues2")), to_compact(Value(before)));
    EXPECT_EQ(to_compact(copy), to_compact(doc_again));
}

TEST(JsonDocument, ManyLargeStringsSpanSeveralBlocks)
{
    // Several megabytes: blocks of every size, and a table larger than any block.
    std::string text = "[";
    // Lengths run from 100 to 399, close to 5 million characters in total. The changing letters
    // make a mixed-up string visible.
    for (int i = 0; i < 20000; ++i)
        text += (i ? ",\"" : "\"") + std::string(100 + i % 300, static_cast<char>('a' + i % 26)) + "\"";
    text += "]";
    Value doc = parse(text);
    Value copy = doc;
    ASSERT_EQ(copy.as_array().size(), 20000u);
    // Frees the original's blocks before the copy is read.
    doc = Value();
    // 19999 % 300 is 199 and 19999 % 26 is 5, so the last string is 299 times the letter f.
    EXPECT_EQ(copy.as_array()[19999].as_string(), std::string(100 + 19999 % 300, static_cast<char>('a' + 19999 % 26)));
    EXPECT_EQ(to_compact(copy), text);
}

// An array of `count` strings of `length` bytes: about count * (length + 16) bytes of blocks.
std::string strings_text(int count, std::size_t length)
{
    // Each string repeats one letter, and the text has no spaces, so it equals what to_compact
    // writes for the parsed value.
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"" : "\"") + std::string(length, static_cast<char>('a' + i % 26)) + "\"";
    return text + "]";
}

TEST(JsonDocument, FreedBlocksAreKeptOnlyUpToTheRecentDocumentsSize)
{
    using velkin::json::detail::block_cache_limit;
    using velkin::json::detail::BLOCK_CACHE_CAP;
    using velkin::json::detail::cached_block_bytes;
    // The text itself has about 8.1 million characters; the bounds below are set in terms of this
    // size.
    const std::string big = strings_text(40000, 200);   // some 9 MB of blocks
    const std::string small = strings_text(100, 20);
    // The bytes kept must stay within the current limit, and that limit within the fixed cap,
    // whatever sizes came before.
    auto check_bound = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_LE(cached_block_bytes(), block_cache_limit());
        EXPECT_LE(block_cache_limit(), BLOCK_CACHE_CAP);
    };
    // Repeated so that the limit has to grow again after the small documents have brought it down.
    for (int round = 0; round < 3; ++round) {
        {
            // Several big documents alive at once, then freed together: only one document's
            // worth stays cached.
            std::vector<Value> docs;
            for (int i = 0; i < 4; ++i)
                docs.push_back(parse(big));
            // The copy makes a fifth big document, with an arena of its own, so copies count in
            // the cache as parsed documents do.
            docs.push_back(docs.front());
        }
        check_bound("after big documents");
        EXPECT_GT(cached_block_bytes(), big.size()) << "a big document's blocks are kept for the next";
        // About 24.6 million bytes. The five documents together took over 43 million, so keeping
        // the blocks of all of them would break this bound.
        EXPECT_LT(cached_block_bytes(), 2 * big.size() + (std::size_t{8} << 20));
        // Remembered to show that the next parse takes blocks out of the cache: while its document
        // lives, fewer bytes are left there.
        const std::size_t cached = cached_block_bytes();
        {
            Value again = parse(big);
            EXPECT_LT(cached_block_bytes(), cached) << "the next load takes cached blocks";
        }
        // Small documents only: the big ones drop out of the recent sizes and their blocks go.
        for (int i = 0; i < 10; ++i)
            Value tiny = parse(small);
        // Ten small documents have now been freed since the last big one, and the limit must have
        // followed them.
        check_bound("after small documents");
        // A quarter of the text is about 2 million bytes, less than even one big document would
        // leave behind.
        EXPECT_LT(cached_block_bytes(), big.size() / 4);
    }
}

TEST(JsonDocument, DocumentsReadOnOneThreadAreFreedOnAnother)
{
    const std::string text = strings_text(5000, 100);
    for (int round = 0; round < 4; ++round) {
        // Sized before the threads start: each reader writes through a reference to its own
        // element, which growing the vector would invalidate.
        std::vector<Value> docs(4);
        std::vector<std::thread> readers;
        for (auto& doc : docs)
            readers.emplace_back([&doc, &text] { doc = parse(text); });
        // The documents must be complete before the next thread may clear the vector.
        for (auto& t : readers)
            t.join();
        // Frees four documents that other threads have built, while this thread parses. Blocks are
        // given back and taken at the same time, so the cache must stand both.
        std::thread freer([&docs] { docs.clear(); });
        Value copy = parse(text);  // meanwhile, on this thread
        freer.join();
        EXPECT_EQ(to_compact(copy), text);
    }
    // No thread is at work any more, so the two numbers are read at rest.
    EXPECT_LE(velkin::json::detail::cached_block_bytes(), velkin::json::detail::block_cache_limit());
}

TEST(JsonDocument, ACopiedLargeObjectKeepsItsIndexAndOrder)
{
    // Enough members for a look-up table; the copy must find every key and keep its own table.
    std::string text = "{";
    for (int i = 0; i < 200; ++i)
        text += (i ? ",\"key " : "\"key ") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    Value doc = parse(text);
    ASSERT_NE(doc.find("key 7"), nullptr);  // the original has built its table
    Value copy = doc;
    // The copy must still answer 7 for this key, which the loop below checks along with the other
    // 199.
    doc.as_object().set("key 7", "changed");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(copy.find("key " + std::to_string(i))->as_int64(), i);
    copy.as_object().set("new", 1);
    // Positions 0 to 199 are taken, so the new member lands at 200. The original must not get it.
    EXPECT_EQ(copy.as_object().index_of("new"), 200u);
    EXPECT_EQ(doc.find("new"), nullptr);
    EXPECT_EQ(to_compact(copy), text.substr(0, text.size() - 1) + ",\"new\":1}");
}

// Every payload of `copy` lies in the copy's own arena, and none is the one of `source` it came
// from; the two trees are identical.
void expect_separate_copy(const Value& copy, const Value& source, const void* copy_arena)
{
    using velkin::json::detail::arena_of;
    // Comes first because the walk below uses the copy's sizes to index into the source. An ASSERT
    // ends only this call, not the calls above it.
    ASSERT_TRUE(velkin::json::identical(copy, source));
    const void* mine = nullptr;
    const void* theirs = nullptr;
    if (copy.is_array()) {
        mine = &copy.as_array();
        theirs = &source.as_array();
        for (std::size_t i = 0; i < copy.as_array().size(); ++i)
            expect_separate_copy(copy.as_array()[i], source.as_array()[i], copy_arena);
    } else if (copy.is_object()) {
        mine = &copy.as_object();
        theirs = &source.as_object();
        for (std::size_t i = 0; i < copy.as_object().size(); ++i) {
            // Keys of up to 14 bytes are left out, as short strings are; only longer ones have to
            // lie in the copy's arena.
            const std::string_view key = copy.as_object().at(i).key();
            if (key.size() > 14) {
                EXPECT_EQ(arena_of(key.data()), copy_arena) << key;
            }
            expect_separate_copy(copy.as_object().at(i).value, source.as_object().at(i).value, copy_arena);
        }
    } else if (copy.is_string() && copy.as_string().size() > 14) {
        mine = copy.as_string().data();
        theirs = source.as_string().data();
    }
    // Still null for scalars, short strings and big integers, which are compared by value alone.
    if (mine != nullptr) {
        EXPECT_EQ(arena_of(mine), copy_arena) << to_compact(copy);
        EXPECT_NE(mine, theirs);
    }
}

TEST(JsonDocument, ACopyTakesEveryElementWhereverItsPayloadLies)
{
    // The copy reads ahead from one element's payload to the next one's; whatever order and
    // distance the payloads lie at, it still copies every element exactly once, in place.
    const std::string huge(40000, 'h');  // more than the copy asks for ahead at once
    auto reversed = [](Value doc) {
        // Payloads now lie in descending order.
        Array& items = doc.find("items")->as_array();
        // Swaps the values only, while the payloads stay where the parser put them. With five
        // items, 0 changes with 4 and 1 with 3. The array must not be empty, because its size
        // minus one is taken as the last index.
        for (std::size_t i = 0, j = items.size() - 1; i < j; ++i, --j)
            swap_in_document(items[i], items[j]);
        return doc;
    };
    auto copied_twice = [](Value doc) {
        // A copy lays each container out before its children, the reader after them.
        Value once = doc;
        // Built as a new copy on purpose: returning once directly would move the first copy out,
        // and there would be no second one.
        return Value(once);
    };
    // 3000 cues, each with long strings, a big integer and nested containers, so that the payloads
    // spread over several blocks.
    std::string many = "[";
    for (int i = 0; i < 3000; ++i)
        many += (i ? "," : "") + std::string(R"({"cue":)") + std::to_string(i) + R"(,"name":")" + LONG +
                R"(","params":{"a":[1,{"b":")" + LONG + R"("}],"c":0.5},"more":)" + BIG + "}";
    many += "]";
    const struct {
        const char* name;
        std::string text;
        std::function<Value(Value)> shape;
    } cases[] = {
        {"as read", doc_text(), nullptr},
        {"scalars between pointers",
         R"({"items":[1,")" + LONG + R"(",null,[],2.5,{"k":")" + LONG + R"("},"s",)" + BIG + R"(,true,[[[]]]]})", nullptr},
        {"first and last are pointers",
         R"({"items":[{"a":1},1,2,3,")" + LONG + R"("]})", nullptr},
        {"only scalars", R"({"items":[1,2,"s",null,false,-0.0]})", nullptr},
        {"empty containers", R"({"items":[],"o":{},"n":[{}]})", nullptr},
        {"a payload far from the next",
         R"({"items":[{"a":")" + huge + R"("},")" + LONG + R"(",[")" + huge + R"("],{"b":2}]})", nullptr},
        {"payloads in descending order",
         R"({"items":[")" + LONG + R"(1",{"a":")" + LONG + R"("},[2,")" + LONG + R"("],")" + LONG + R"(2",{}]})",
         reversed},
        {"a copy of a copy", doc_text(), copied_twice},
        {"several blocks, as read", R"({"items":)" + many + "}", nullptr},
        {"several blocks, reversed", R"({"items":)" + many + "}", reversed},
        {"several blocks, copy of a copy", R"({"items":)" + many + "}", copied_twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value source = parse(c.text);
        // Without a shape the document stays as the parser laid it out.
        if (c.shape)
            source = c.shape(std::move(source));
        const std::string before = to_compact(source);
        const Value copy = source;
        ASSERT_TRUE(copy.owns_document());
        // The root container lies in the copy's own arena, so its address tells which arena the
        // rest of the tree must be in.
        const void* copy_arena = velkin::json::detail::arena_of(
            copy.is_object() ? static_cast<const void*>(&copy.as_object()) : &copy.as_array());
        ASSERT_NE(copy_arena, nullptr);
        expect_separate_copy(copy, source, copy_arena);
        // The last comparison reads the copy after the source's memory has been released.
        source = Value();
        EXPECT_EQ(to_compact(copy), before);
    }
}

// An object of `count` members "k0", "k1", ... with their positions as values: enough members
// for a look-up table.
std::string numbered_object(int count, int first = 0)
{
    // The names count from first, the values from 0: numbered_object(80, 500) runs from k500 with
    // value 0 to k579 with value 79.
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(first + i) + "\":" + std::to_string(i);
    return text + "}";
}

// Every member is found where it is, and a missing key is not.
void expect_finds_all(const Object& o)
{
    // Compares the table with the real order, so an entry left over from before a removal or a
    // move is caught. A missing key is reported as the size.
    for (std::size_t i = 0; i < o.size(); ++i)
        ASSERT_EQ(o.index_of(o.at(i).key()), i) << o.at(i).key();
    EXPECT_EQ(o.index_of("missing"), o.size());
}

TEST(JsonDocument, LargeObjectsFindTheirMembersAfterCopiesMovesAndRemovals)
{
    // The look-up table lives where the members do (heap or arena) and goes with them.
    const std::string text = R"({"a":)" + numbered_object(100) + R"(,"b":)" + numbered_object(80, 500) + "}";
    // check_free is set where the free object ends up with the members of a, k0 to k99. In the
    // other cases it holds the members of b or is not filled.
    const struct {
        const char* name;
        std::function<void(Value& doc, std::optional<Object>& free)> act;
        bool check_free;
    } cases[] = {
        {"copied out", [](Value& d, std::optional<Object>& f) { f.emplace(d.find("a")->as_object()); }, true},
        {"moved out", [](Value& d, std::optional<Object>& f) { f.emplace(std::move(d.find("a")->as_object())); }, true},
        {"free moved into free",
         [](Value& d, std::optional<Object>& f) {
             // The look-up makes the free object build its table, so the move has one to take
             // along. Afterwards the emptied object must not find k3 through a table it no longer
             // owns.
             Object first(d.find("a")->as_object());
             (void)first.find("k3");
             f.emplace(std::move(first));
             EXPECT_EQ(first.find("k3"), nullptr);
         },
         true},
        {"free copy-assigned over a large free one",
         [](Value& d, std::optional<Object>& f) {
             // Starts with the 80 members of b and a table for them. After the assignment the
             // object must find the 100 members of a instead, with nothing left of the old table.
             f.emplace(d.find("b")->as_object());
             (void)f->find("k501");
             *f = d.find("a")->as_object();
         },
         true},
        {"free assigned into the document",
         [](Value& d, std::optional<Object>& f) {
             // The free object keeps the members of b, with no k99 among them, so the check of the
             // free object is off for this case.
             f.emplace(d.find("b")->as_object());
             d.find("a")->as_object() = *f;
         },
         false},
        {"moved between objects of the document",
         [](Value& d, std::optional<Object>&) {
             (void)d.find("b")->find("k501");
             // Both objects live in the same arena. The target must answer for k500 to k579
             // afterwards, and the source must be empty and find nothing.
             d.find("a")->as_object() = std::move(d.find("b")->as_object());
             EXPECT_EQ(d.find("b")->as_object().size(), 0u);
             EXPECT_EQ(d.find("b")->find("k501"), nullptr);
         },
         false},
        {"members removed and added",
         [](Value& d, std::optional<Object>&) {
             Object& a = d.find("a")->as_object();
             // Takes out k0, k3, up to k99, 34 members in all, and leaves 66. The new member is
             // then appended at position 66, while k1, which was not removed, only changes its
             // value.
             for (int i = 0; i < 100; i += 3)
                 ASSERT_TRUE(a.remove("k" + std::to_string(i)));
             a.set("new", 1);
             a.set("k1", "changed");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value doc = parse(text);
        ASSERT_NE(doc.find("a")->find("k7"), nullptr);  // the tables are built
        std::optional<Object> free;
        c.act(doc, free);
        // Run for both objects in each case, also for the one the case did not touch.
        expect_finds_all(doc.find("a")->as_object());
        expect_finds_all(doc.find("b")->as_object());
        if (c.check_free) {
            ASSERT_TRUE(free.has_value());
            expect_finds_all(*free);
            EXPECT_EQ(free->find("k99")->as_int64(), 99);
        }
        const Value copy = doc;  // copies each current table
        // The copy's table must work without the memory it was copied from.
        doc = Value();
        expect_finds_all(copy.find("a")->as_object());
    }
}

TEST(JsonDocument, RemovingFromALargeObjectReusesItsTable)
{
    Value doc = parse(numbered_object(200));
    Object& o = doc.as_object();
    // The look-up after each removal matters: it needs the table to be right again, so each cycle
    // forces it to be brought up to date.
    auto cycle = [&](int i) {
        ASSERT_TRUE(o.remove("k" + std::to_string(i)));
        ASSERT_EQ(o.find("k" + std::to_string(i + 1))->as_int64(), i + 1);
    };
    // One cycle runs before the size is taken, so that memory needed only the first time is
    // already counted.
    cycle(0);
    const std::size_t bytes = velkin::json::document_bytes(doc);
    for (int i = 1; i < 100; ++i)
        cycle(i);
    // 99 more cycles without growth. Were each rebuild to take a new table from the arena, the
    // number would rise with each removal.
    EXPECT_EQ(velkin::json::document_bytes(doc), bytes) << "each rebuild reuses the table";
    // k100 to k199 are left, now at positions 0 to 99.
    expect_finds_all(o);
}

}  // namespace

