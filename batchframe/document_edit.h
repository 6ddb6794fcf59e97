// SPDX-License-Identifier: MIT
// Changes to a document that can be taken back exactly.
//
// A window's save changes the loaded document itself instead of a deep copy of it, writes it, and
// takes every change back, so that the loaded document is what it was afterwards: the same
// members in the same order with the same values, also when the write fails. The batch tools make
// all their changes through a DocumentEdit; one that does not record (a document read for one
// save alone) changes the document and keeps nothing.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkin::batchframe {

class DocumentEdit {
public:
    explicit DocumentEdit(bool recording) : recording_(recording) {}
    // Takes every recorded change back.
    ~DocumentEdit() { undo(); }
    DocumentEdit(const DocumentEdit&) = delete;
    DocumentEdit& operator=(const DocumentEdit&) = delete;

    // Object::set: an existing member keeps its place, a new one goes last.
    void set(json::Object& object, std::string_view key, json::Value value);
    // The same for a member the caller has found already: `slot` is object.find(key).
    void set(json::Object& object, std::string_view key, json::Value* slot, json::Value value);
    // Object::remove; returns whether there was such a member.
    bool remove(json::Object& object, std::string_view key);
    // Exchanges the values of two members of the object, which both must have.
    void swap(json::Object& object, std::string_view a, std::string_view b);
    // Gives the member `to` a copy of the value of the member `from`; the object has both.
    void copy(json::Object& object, std::string_view to, std::string_view from);
    // swap and copy for members the caller has found already, by their positions in the object.
    void swap_at(json::Object& object, std::size_t a, std::size_t b);
    void copy_at(json::Object& object, std::size_t to, std::size_t from);

    // Room for this many recorded changes: a big save then records without moving them.
    void reserve(std::size_t changes)
    {
        if (recording_) {
            changes_.reserve(changes);
            old_values_.reserve(changes);
        }
    }

    // Takes the recorded changes back, the last first, and forgets them. The keys given to the
    // calls above must still be valid (the tools use fixed names), and an object changed through
    // the edit must not be replaced as a whole through it afterwards. Ends the program when
    // memory runs out meanwhile: a half-restored document must not live on.
    void undo() noexcept;

private:
    enum class Kind : std::uint8_t { replaced, added, removed, swapped };
    struct Change {
        Kind kind;
        bool moved_members = false;  // added: the object's member table moved to make room
        // replaced, removed, swapped: where the member stood (the order is restored before a
        // change is taken back, so the place finds it again); swapped: the second one too
        std::uint32_t position = 0;
        std::uint32_t other_position = 0;
        json::Object* object = nullptr;
        // replaced, swapped: the values themselves, reached without the object as long as no
        // later change moved its member table
        json::Value* slot = nullptr;
        json::Value* other_slot = nullptr;
        std::string_view key{};      // added, removed
        std::uint32_t old_value = 0;  // replaced, removed: the value before, in old_values_
    };
    // Keeps the value before a change; its index in old_values_.
    std::uint32_t keep_old_value(const json::Value& value);
    void reinsert(Change& change);

    bool recording_;
    // The records hold no values of their own, so forgetting them costs no walk over them.
    std::vector<Change> changes_;
    std::vector<json::Value> old_values_;
};

}  // namespace velkin::batchframe
