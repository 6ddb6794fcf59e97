// SPDX-License-Identifier: MIT
#include "document_edit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velkin::batchframe {

namespace {

// Edits a JSON document in place and, while recording, journals how to reverse each edit. The
// editing calls append a record to changes_ and, when a value is overwritten or removed, put a
// copy of it in old_values_ that the record names by index. undo() walks the records from newest
// to oldest, so each recorded position is applied to an object that already has its order from
// just after that change. Without recording both lists stay empty and undo() has nothing to do.
constexpr std::ptrdiff_t PREFETCH_AHEAD = 8;

}  // namespace

void DocumentEdit::set(json::Object& object, std::string_view key, json::Value value)
{
    set(object, key, object.find(key), std::move(value));
}

void DocumentEdit::set(json::Object& object, std::string_view key, json::Value* slot,
                       json::Value value)
{
    if (!recording_) {
        if (slot != nullptr)
            *slot = std::move(value);
        else
            object.set(key, std::move(value));
        return;
    }
    // Recorded first: a change that then fails is taken back like the others.
    if (slot != nullptr) {
        // `slot` points at the value inside a member, so the byte distance from the first member
        // includes the value's offset within it; the integer division drops that remainder. With
        // 40-byte members and the value at offset 16, member 3 gives 136 / 40 = 3.
        const auto offset = reinterpret_cast<const char*>(slot) -
                            reinterpret_cast<const char*>(&*object.begin());
        const auto position = static_cast<std::uint32_t>(offset / sizeof(json::Member));
        const std::uint32_t old_value = keep_old_value(*slot);
        changes_.push_back({.kind = Kind::replaced,
                            .position = position,
                            .object = &object,
                            .slot = slot,
                            .old_value = old_value});
        *slot = std::move(value);
        return;
    }
    // An empty object has no first member whose address could be taken; null then keeps
    // moved_members false below.
    const json::Member* members_before = object.empty() ? nullptr : &*object.begin();
    changes_.push_back({.kind = Kind::added, .object = &object, .key = key});
    try {
        object.set(key, std::move(value));
    } catch (...) {
        // A failed addition leaves no record, so undo() does not try to remove a member for it.
        changes_.pop_back();
        throw;
    }
    changes_.back().moved_members = members_before != nullptr && members_before != &*object.begin();
}

bool DocumentEdit::remove(json::Object& object, std::string_view key)
{
    if (!recording_)
        return object.remove(key);
    const std::size_t position = object.index_of(key);
    // index_of reports a missing key as size(); nothing is recorded then, as there is nothing to
    // put back.
    if (position == object.size())
        return false;
    const std::uint32_t old_value = keep_old_value(object.at(position).value);
    changes_.push_back({.kind = Kind::removed,
                        .position = static_cast<std::uint32_t>(position),
                        .object = &object,
                        .key = key,
                        .old_value = old_value});
    object.remove(key);
    return true;
}

void DocumentEdit::swap(json::Object& object, std::string_view a, std::string_view b)
{
    if (!recording_) {
        json::swap_in_document(*object.find(a), *object.find(b));
        return;
    }
    // Records carry positions, so the recording path looks up indexes where the direct one needs
    // only the values.
    swap_at(object, object.index_of(a), object.index_of(b));
}

void DocumentEdit::copy(json::Object& object, std::string_view to, std::string_view from)
{
    copy_at(object, object.index_of(to), object.index_of(from));
}

void DocumentEdit::swap_at(json::Object& object, std::size_t a, std::size_t b)
{
    json::Value& first = object.at(a).value;
    json::Value& second = object.at(b).value;
    // No old value is kept, since swapping the same two members again reverses the change.
    if (recording_)
        changes_.push_back({.kind = Kind::swapped,
                            .position = static_cast<std::uint32_t>(a),
                            .other_position = static_cast<std::uint32_t>(b),
                            .object = &object,
                            .slot = &first,
                            .other_slot = &second});
    try {
        json::swap_in_document(first, second);
    } catch (...) {
        // Without this, undo() would swap a pair that was never exchanged.
        if (recording_)
            changes_.pop_back();
        throw;
    }
}

void DocumentEdit::copy_at(json::Object& object, std::size_t to, std::size_t from)
{
    json::Value& target = object.at(to).value;
    // Straight from one place in the document to the other: a single copy.
    if (recording_) {
        const std::uint32_t old_value = keep_old_value(target);
        changes_.push_back({.kind = Kind::replaced,
                            .position = static_cast<std::uint32_t>(to),
                            .object = &object,
                            .slot = &target,
                            .old_value = old_value});
    }
    // If this copy throws, the record made above stays, and undo() puts the old value back.
    target = object.at(from).value;
}

std::uint32_t DocumentEdit::keep_old_value(const json::Value& value)
{
    old_values_.push_back(json::Value(value));
    // Room for the record that names it, so that recording cannot fail half-way.
    try {
        // Grows by doubling, from 0 to 16 to 32 records, so the caller's push_back that follows
        // does not have to allocate.
        if (changes_.size() == changes_.capacity())
            changes_.reserve(std::max<std::size_t>(16, 2 * changes_.capacity()));
    } catch (...) {
        // Drops the copy again, as no record will ever name it.
        old_values_.pop_back();
        throw;
    }
    // An index stays valid when old_values_ reallocates; a pointer would not.
    return static_cast<std::uint32_t>(old_values_.size() - 1);
}

// Example: b was removed from {a, b, c}, so position is 1 and one member stands behind it.
// Appending b gives {a, c, b}; c's value is parked in b, c is removed and appended again, giving
// {a, b, c}, and c takes its value back. Then b gets its old value.
void DocumentEdit::reinsert(Change& change)
{
    json::Object& object = *change.object;
    // The member goes last, then every member that stood behind it moves past it, its value
    // parked in the new member meanwhile: the values change places without being copied.
    const std::size_t behind = object.size() - change.position;
    object.set(change.key, json::Value());
    for (std::size_t i = 0; i < behind; ++i) {
        // The key is copied because the member that owns it is removed before the key is used
        // again.
        const std::string key(object.at(change.position).key());
        json::swap_in_document(object.at(change.position).value, *object.find(change.key));
        object.remove(key);
        object.set(key, json::Value());
        json::swap_in_document(*object.find(key), *object.find(change.key));
    }
    *object.find(change.key) = std::move(old_values_[change.old_value]);
}

void DocumentEdit::undo() noexcept
{
    // Once an addition that moved an object's member table is taken back, the values recorded
    // before it may have stood in the old table: from then on every value is found through its
    // object and place.
    bool tables_moved = false;
    const auto value_of = [&tables_moved](const Change& change, json::Value* slot,
                                          std::uint32_t position) -> json::Value& {
        return tables_moved ? change.object->at(position).value : *slot;
    };
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        // The changes are spread over the document: asking for the ones ahead early keeps the
        // walk from waiting on each in turn.
        const std::ptrdiff_t left = changes_.rend() - change;
        if (left > 4 * PREFETCH_AHEAD)
            __builtin_prefetch(&change[4 * PREFETCH_AHEAD]);
        if (left > PREFETCH_AHEAD && change[PREFETCH_AHEAD].slot != nullptr && !tables_moved) {
            const Change& ahead = change[PREFETCH_AHEAD];
            __builtin_prefetch(ahead.slot);
            if (ahead.other_slot != nullptr)
                __builtin_prefetch(ahead.other_slot);
        } else {
            // Without a usable slot the member is reached through its object, so the object is
            // fetched 16 records ahead and its member 8 ahead.
            if (left > 2 * PREFETCH_AHEAD)
                __builtin_prefetch(change[2 * PREFETCH_AHEAD].object);
            if (left > PREFETCH_AHEAD) {
                const Change& ahead = change[PREFETCH_AHEAD];
                // Changes between here and that record are not yet taken back, so the object may
                // be shorter than the position expects: position 5 in 5 members is clamped to 4.
                if (!ahead.object->empty())
                    __builtin_prefetch(
                        reinterpret_cast<const char*>(&*ahead.object->begin()) +
                        std::min<std::size_t>(ahead.position, ahead.object->size() - 1) *
                            sizeof(json::Member));
            }
        }
        json::Object& object = *change->object;
        switch (change->kind) {
        case Kind::replaced:
            value_of(*change, change->slot, change->position) =
                std::move(old_values_[change->old_value]);
            break;
        case Kind::added:
            object.remove(change->key);
            // Set only after this removal and never reset during the walk: older records may hold
            // slots into the earlier table.
            tables_moved = tables_moved || change->moved_members;
            break;
        case Kind::removed:
            reinsert(*change);
            break;
        case Kind::swapped:
            json::swap_in_document(value_of(*change, change->slot, change->position),
                                   value_of(*change, change->other_slot, change->other_position));
            break;
        }
    }
    // With the lists empty, a second undo(), such as the destructor's, does nothing.
    changes_.clear();
    old_values_.clear();
}

}  // namespace velkin::batchframe
