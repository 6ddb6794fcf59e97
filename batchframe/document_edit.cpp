// SPDX-License-Identifier: MIT
#include "document_edit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velkin::batchframe {

namespace {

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
        const auto offset = reinterpret_cast<const char*>(slot) -
                            reinterpret_cast<const char*>(&*object.begin());
        const auto position = static_cast<std::uint32_t>(offset / sizeof(json::Member));
        changes_.push_back({Kind::replaced, position, 0, &object, key, json::Value(*slot)});
        *slot = std::move(value);
        return;
    }
    changes_.push_back({Kind::added, 0, 0, &object, key, {}});
    try {
        object.set(key, std::move(value));
    } catch (...) {
        changes_.pop_back();
        throw;
    }
}

bool DocumentEdit::remove(json::Object& object, std::string_view key)
{
    if (!recording_)
        return object.remove(key);
    const std::size_t position = object.index_of(key);
    if (position == object.size())
        return false;
    changes_.push_back({Kind::removed, static_cast<std::uint32_t>(position), 0, &object, key,
                        json::Value(object.at(position).value)});
    object.remove(key);
    return true;
}

void DocumentEdit::swap(json::Object& object, std::string_view a, std::string_view b)
{
    if (!recording_) {
        json::swap_in_document(*object.find(a), *object.find(b));
        return;
    }
    const std::size_t first = object.index_of(a);
    const std::size_t second = object.index_of(b);
    changes_.push_back({Kind::swapped, static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(second), &object, a, {}});
    try {
        json::swap_in_document(object.at(first).value, object.at(second).value);
    } catch (...) {
        changes_.pop_back();
        throw;
    }
}

void DocumentEdit::copy(json::Object& object, std::string_view to, std::string_view from)
{
    json::Value& target = *object.find(to);
    // Straight from one place in the document to the other: a single copy.
    if (recording_)
        changes_.push_back({Kind::replaced, static_cast<std::uint32_t>(object.index_of(to)), 0,
                            &object, to, json::Value(target)});
    target = *object.find(from);
}

void DocumentEdit::swap_at(json::Object& object, std::size_t a, std::size_t b)
{
    if (recording_)
        changes_.push_back({Kind::swapped, static_cast<std::uint32_t>(a),
                            static_cast<std::uint32_t>(b), &object, {}, {}});
    try {
        json::swap_in_document(object.at(a).value, object.at(b).value);
    } catch (...) {
        if (recording_)
            changes_.pop_back();
        throw;
    }
}

void DocumentEdit::copy_at(json::Object& object, std::size_t to, std::size_t from)
{
    json::Value& target = object.at(to).value;
    if (recording_)
        changes_.push_back(
            {Kind::replaced, static_cast<std::uint32_t>(to), 0, &object, {}, json::Value(target)});
    target = object.at(from).value;
}

void DocumentEdit::reinsert(Change& change)
{
    json::Object& object = *change.object;
    // The member goes last, then every member that stood behind it moves past it, its value
    // parked in the new member meanwhile: the values change places without being copied.
    const std::size_t behind = object.size() - change.position;
    object.set(change.key, json::Value());
    for (std::size_t i = 0; i < behind; ++i) {
        const std::string key(object.at(change.position).key());
        json::swap_in_document(object.at(change.position).value, *object.find(change.key));
        object.remove(key);
        object.set(key, json::Value());
        json::swap_in_document(*object.find(key), *object.find(change.key));
    }
    *object.find(change.key) = std::move(change.old);
}

void DocumentEdit::undo() noexcept
{
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        // The objects are spread over the document: asking for the ones ahead early keeps the
        // walk from waiting on each in turn.
        const std::ptrdiff_t left = changes_.rend() - change;
        if (left > 2 * PREFETCH_AHEAD)
            __builtin_prefetch(change[2 * PREFETCH_AHEAD].object);
        if (left > PREFETCH_AHEAD) {
            const Change& ahead = change[PREFETCH_AHEAD];
            if (!ahead.object->empty())
                __builtin_prefetch(reinterpret_cast<const char*>(&*ahead.object->begin()) +
                                   std::min<std::size_t>(ahead.position, ahead.object->size() - 1) *
                                       sizeof(json::Member));
        }
        json::Object& object = *change->object;
        switch (change->kind) {
        case Kind::replaced:
            object.at(change->position).value = std::move(change->old);
            break;
        case Kind::added:
            object.remove(change->key);
            break;
        case Kind::removed:
            reinsert(*change);
            break;
        case Kind::swapped:
            json::swap_in_document(object.at(change->position).value,
                                   object.at(change->other_position).value);
            break;
        }
    }
    changes_.clear();
}

}  // namespace velkin::batchframe
