// SPDX-License-Identifier: MIT
#include "document_edit.h"

#include <string>
#include <utility>

namespace velkin::batchframe {

void DocumentEdit::set(json::Object& object, std::string_view key, json::Value value)
{
    json::Value* slot = object.find(key);
    if (!recording_) {
        if (slot != nullptr)
            *slot = std::move(value);
        else
            object.set(key, std::move(value));
        return;
    }
    // Recorded first: a change that then fails is taken back like the others.
    if (slot != nullptr) {
        changes_.push_back({Kind::replaced, 0, &object, key, {}, json::Value(*slot)});
        *slot = std::move(value);
        return;
    }
    changes_.push_back({Kind::added, 0, &object, key, {}, {}});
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
    changes_.push_back({Kind::removed, static_cast<std::uint32_t>(position), &object, key, {},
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
    changes_.push_back({Kind::swapped, 0, &object, a, b, {}});
    try {
        json::swap_in_document(*object.find(a), *object.find(b));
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
        changes_.push_back({Kind::replaced, 0, &object, to, {}, json::Value(target)});
    target = *object.find(from);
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
        json::Object& object = *change->object;
        switch (change->kind) {
        case Kind::replaced:
            *object.find(change->key) = std::move(change->old);
            break;
        case Kind::added:
            object.remove(change->key);
            break;
        case Kind::removed:
            reinsert(*change);
            break;
        case Kind::swapped:
            json::swap_in_document(*object.find(change->key), *object.find(change->other));
            break;
        }
    }
    changes_.clear();
}

}  // namespace velkin::batchframe
