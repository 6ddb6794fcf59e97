// SPDX-License-Identifier: MIT
// Changes to a document that can be taken back exactly.
//
// A window's save changes the loaded document itself instead of a deep copy of it, writes it, and
// takes every change back, so that the loaded document is what it was afterwards: the same
// members in the same order with the same values, also when the write fails. The batch tools make
// all their changes through a DocumentEdit; one that does not record (a document read for one
// save alone) changes the document and keeps nothing.
#pragma once

#include "json.h"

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
    // Object::remove; returns whether there was such a member.
    bool remove(json::Object& object, std::string_view key);
    // Exchanges the values of two members of the object, which both must have.
    void swap(json::Object& object, std::string_view a, std::string_view b);
    // Gives the member `to` a copy of the value of the member `from`; the object has both.
    void copy(json::Object& object, std::string_view to, std::string_view from);

    // Takes the recorded changes back, the last first, and forgets them. The keys given to the
    // calls above must still be valid (the tools use fixed names), and an object changed through
    // the edit must not be replaced as a whole through it afterwards. Ends the program when
    // memory runs out meanwhile: a half-restored document must not live on.
    void undo() noexcept;

private:
    enum class Kind : std::uint8_t { replaced, added, removed, swapped };
    struct Change {
        Kind kind;
        std::uint32_t position;  // removed: where the member stood
        json::Object* object;
        std::string_view key;
        std::string_view other;  // swapped: the second member
        json::Value old;         // replaced, removed: the value before
    };
    void reinsert(Change& change);

    bool recording_;
    std::vector<Change> changes_;
};

}  // namespace velkin::batchframe
