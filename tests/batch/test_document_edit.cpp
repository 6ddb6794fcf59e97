// SPDX-License-Identifier: MIT
// Changes that a save makes to the loaded document and takes back: the document afterwards is
// exactly what it was, in member order, values and absent members, and values that only change
// places are never copied.
#include "document_edit.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velkin::batchframe {
namespace {

// Makes changes to one fixed document through a DocumentEdit and compares its compact text during
// the edit and after it. A table of changes serves two tests: with recording on, the end of the
// edit's scope must restore the text, and with recording off the changes must stay. Two further
// tests check that restored values are the same objects at the same addresses, and that an
// exception also brings the document back.
const char* const DOCUMENT =
    R"({"a":1,"b":{"deep":[1,2,3]},"c":"a string longer than fourteen bytes","d":null,)"
    R"("e":{"x":true,"y":[{"z":1}]}})";

json::Object& root(json::Value& document)
{
    return document.as_object();
}

struct EditCase {
    const char* name;
    // Must make its changes through the edit it is given, since a change made directly on the
    // document would not be taken back.
    std::function<void(json::Value&, DocumentEdit&)> change;
    // Null when the change has no effect; the tests then expect DOCUMENT itself.
    const char* changed;
};

const EditCase EDIT_CASES[] = {
    {"replace_in_place",
     [](json::Value& d, DocumentEdit& e) { e.set(root(d), "c", json::Value("short")); },
     R"({"a":1,"b":{"deep":[1,2,3]},"c":"short","d":null,"e":{"x":true,"y":[{"z":1}]}})"},
    {"add_last",
     [](json::Value& d, DocumentEdit& e) { e.set(root(d), "new", json::Value(json::Array{1})); },
     R"({"a":1,"b":{"deep":[1,2,3]},"c":"a string longer than fourteen bytes","d":null,)"
     R"("e":{"x":true,"y":[{"z":1}]},"new":[1]})"},
    {"remove_first_with_members_behind",
     [](json::Value& d, DocumentEdit& e) { EXPECT_TRUE(e.remove(root(d), "a")); },
     R"({"b":{"deep":[1,2,3]},"c":"a string longer than fourteen bytes","d":null,)"
     R"("e":{"x":true,"y":[{"z":1}]}})"},
    {"remove_last",
     [](json::Value& d, DocumentEdit& e) { EXPECT_TRUE(e.remove(root(d), "e")); },
     R"({"a":1,"b":{"deep":[1,2,3]},"c":"a string longer than fourteen bytes","d":null})"},
    {"remove_absent",
     [](json::Value& d, DocumentEdit& e) { EXPECT_FALSE(e.remove(root(d), "q")); },
     nullptr},
    {"swap_and_copy",
     [](json::Value& d, DocumentEdit& e) {
         // The copy sees the result of the swap: "e" already holds {"deep":[1,2,3]} when it is
         // copied into "d". The target key comes first, the source second.
         e.swap(root(d), "b", "e");
         e.copy(root(d), "d", "e");
     },
     R"({"a":1,"b":{"x":true,"y":[{"z":1}]},"c":"a string longer than fourteen bytes",)"
     R"("d":{"deep":[1,2,3]},"e":{"deep":[1,2,3]}})"},
    {"swap_and_copy_by_position",
     [](json::Value& d, DocumentEdit& e) {
         // Positions count from 0, so 1 and 4 are "b" and "e", and 3 is "d". The result equals
         // that of the case by name.
         e.swap_at(root(d), 1, 4);
         e.copy_at(root(d), 3, 4);
     },
     R"({"a":1,"b":{"x":true,"y":[{"z":1}]},"c":"a string longer than fourteen bytes",)"
     R"("d":{"deep":[1,2,3]},"e":{"deep":[1,2,3]}})"},
    {"changes_made_before_the_members_move",
     [](json::Value& d, DocumentEdit& e) {
         // These two changes are recorded before the member table moves, so their records must
         // still find the members afterwards; an address into the old table would no longer be
         // valid.
         e.set(root(d), "c", json::Value("short"));
         e.swap_at(root(d), 0, 1);
         // Enough new members that the object's member table moves to a larger one.
         for (const char* key : {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"})
             e.set(root(d), key, json::Value(9));
         // After the swap "a" holds {"deep":[1,2,3]} and "b" holds 1, so this replaces the object.
         // Undoing must run from the last change to the first, or the swap would be reversed with
         // 7 still in place.
         e.set(root(d), "a", json::Value(7));
     },
     R"({"a":7,"b":1,"c":"short","d":null,"e":{"x":true,"y":[{"z":1}]},"n1":9,"n2":9,)"
     R"("n3":9,"n4":9,"n5":9,"n6":9,"n7":9,"n8":9,"n9":9})"},
    {"several_on_one_member",
     [](json::Value& d, DocumentEdit& e) {
         // A removed member that is set again comes back at the end, so "b" ends up behind "e".
         // Its undo has to pass through 3, 2 and absence before the first value returns to second
         // place.
         e.remove(root(d), "b");
         e.set(root(d), "b", json::Value(2));
         e.set(root(d), "b", json::Value(3));
         e.remove(root(d), "c");
         e.set(root(d), "a", json::Value());
         e.remove(root(d), "a");
     },
     R"({"d":null,"e":{"x":true,"y":[{"z":1}]},"b":3})"},
    {"nested_objects",
     [](json::Value& d, DocumentEdit& e) {
         // One edit spans two objects here, so each record has to lead back to the object it
         // changed.
         json::Object& inner = d.find("e")->as_object();
         e.remove(inner, "x");
         e.set(inner, "w", json::Value("w"));
         e.set(root(d), "d", json::Value(json::Object{{"gone", 1}}));
     },
     R"({"a":1,"b":{"deep":[1,2,3]},"c":"a string longer than fourteen bytes","d":{"gone":1},)"
     R"("e":{"y":[{"z":1}],"w":"w"}})"},
};

// Read from text (in an arena) and built by hand (on the heap) alike.
json::Value documents(bool read)
{
    json::Value read_one = json::parse(DOCUMENT);
    // Moving keeps the parsed document's ownership of its storage, while a value made from a copy
    // of the object has none.
    return read ? std::move(read_one) : json::Value(read_one.as_object());
}

TEST(DocumentEdit, TakesEveryChangeBackExactly)
{
    for (const bool read : {true, false}) {
        for (const EditCase& c : EDIT_CASES) {
            SCOPED_TRACE(std::string(c.name) + (read ? " read" : " built"));
            json::Value document = documents(read);
            // Makes sure the two rounds really use different storage; otherwise the second would
            // only repeat the first.
            ASSERT_EQ(document.owns_document(), read);
            {
                // The inner scope matters: the changes are taken back when the edit is destroyed
                // at its end, before the next comparison.
                DocumentEdit edit(true);
                c.change(document, edit);
                EXPECT_EQ(json::to_compact(document), c.changed != nullptr ? c.changed : DOCUMENT);
            }
            EXPECT_EQ(json::to_compact(document), json::to_compact(json::parse(DOCUMENT)));
            // Taken back once: a second undo has nothing left to do.
            DocumentEdit again(true);
            // This edit has recorded nothing, so its undo must leave the restored text alone.
            again.undo();
            EXPECT_EQ(json::to_compact(document), json::to_compact(json::parse(DOCUMENT)));
        }
    }
}

TEST(DocumentEdit, WithoutRecordingTheChangesStay)
{
    for (const EditCase& c : EDIT_CASES) {
        SCOPED_TRACE(c.name);
        json::Value document = json::parse(DOCUMENT);
        {
            DocumentEdit edit(false);
            c.change(document, edit);
        }
        EXPECT_EQ(json::to_compact(document), c.changed != nullptr ? c.changed : DOCUMENT);
    }
}

TEST(DocumentEdit, MembersBehindARemovedOneGoBackWithoutCopies)
{
    json::Value document = json::parse(DOCUMENT);
    // These are addresses of the contents, not of the members that hold them. Members may shift in
    // the table when "a" goes, but the contents must stay where they are.
    const json::Object* b = &document.find("b")->as_object();
    const json::Object* e = &document.find("e")->as_object();
    const json::Array* y = &e->find("y")->as_array();
    {
        DocumentEdit edit(true);
        edit.remove(root(document), "a");
        edit.swap(root(document), "b", "e");
        // The swap hands over the object itself, so "b" now leads to the one that was under "e".
        EXPECT_EQ(&document.find("b")->as_object(), e);
    }
    EXPECT_EQ(json::to_compact(document), json::to_compact(json::parse(DOCUMENT)));
    EXPECT_EQ(&document.find("b")->as_object(), b);
    EXPECT_EQ(&document.find("e")->as_object(), e);
    // The nested array is checked too, as a rebuilt inner value would give the same text at
    // another address.
    EXPECT_EQ(&document.find("e")->find("y")->as_array(), y);
}

TEST(DocumentEdit, AChangeThatThrowsIsTakenBackWithTheOthers)
{
    json::Value document = json::parse(DOCUMENT);
    try {
        // The edit lives inside the try block, so unwinding destroys it, and takes both changes
        // back, before the handler is entered.
        DocumentEdit edit(true);
        edit.set(root(document), "a", json::Value(2));
        edit.remove(root(document), "b");
        throw std::runtime_error("refused");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(json::to_compact(document), json::to_compact(json::parse(DOCUMENT)));
}

}  // namespace
}  // namespace velkin::batchframe
