// SPDX-License-Identifier: MIT
#include "slotshuffle_core.h"

#include "batch_show.h"
#include "cues/cue_name.h"
#include "cues/show_compare.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>

namespace velkin::slotshuffle {

namespace {

constexpr std::size_t NO_SLOT = std::size_t(-1);

// Where each group's member stands in the cue (NO_SLOT when it has none), found in one pass over
// the members; most keys are told apart by their length alone.
using GroupSlots = std::array<std::size_t, 4>;

GroupSlots group_slots(const json::Object& members)
{
    GroupSlots slots{NO_SLOT, NO_SLOT, NO_SLOT, NO_SLOT};
    std::size_t position = 0;
    for (const json::Member& member : members) {
        const std::string_view key = member.key();
        for (std::size_t i = 0; i < GROUP_KEYS.size(); ++i) {
            if (key.size() == GROUP_KEYS[i].size() && slots[i] == NO_SLOT &&
                std::memcmp(key.data(), GROUP_KEYS[i].data(), key.size()) == 0) {
                slots[i] = position;
                break;
            }
        }
        ++position;
    }
    return slots;
}

// Keys too long to live inside their member are stored apart from the member table, and telling
// the group keys apart reads them: asked for early, for a cue whose members have arrived already,
// the walk does not wait on them.
void prefetch_keys(const json::Array& cues, std::size_t i) noexcept
{
    if (i >= cues.size() || !cues[i].is_object())
        return;
    for (const json::Member& member : cues[i].as_object())
        __builtin_prefetch(member.key().data());
}

}  // namespace

bool is_permutation(const Mapping& mapping)
{
    Mapping sorted = mapping;
    std::sort(sorted.begin(), sorted.end());
    return sorted == IDENTITY_MAPPING;
}

bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping)
{
    batchframe::DocumentEdit edit(false);
    return apply_group_mapping_to_cue(cue, mapping, edit);
}

bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping,
                                batchframe::DocumentEdit& edit)
{
    return apply_group_mapping_to_cue(cue, mapping, edit, nullptr, 0);
}

bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping,
                                batchframe::DocumentEdit& edit, ChangeRecords* records,
                                std::size_t index)
{
    if (!cue.is_object())
        return false;
    for (int old : mapping) {
        if (old < 1 || old > 4)
            throw std::out_of_range("group numbers run from 1 to 4");
    }
    json::Object& members = cue.as_object();
    const auto key = [](std::size_t i) { return GROUP_KEYS[i]; };

    GroupSlots slots = group_slots(members);
    std::array<bool, 4> present{};
    std::array<bool, 4> empty{};
    for (std::size_t i = 0; i < GROUP_KEYS.size(); ++i) {
        present[i] = slots[i] != NO_SLOT;
        empty[i] = !present[i] || members.at(slots[i]).value.is_null();
    }
    bool changed = false;
    // Whether a block goes to another slot, or a member goes because its slot ends up empty.
    bool moves = false;
    bool removes = false;
    // The last new group that uses an old block takes the block itself; earlier ones get copies.
    std::array<std::size_t, 4> taker{};
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        if (old != n && !(empty[n] && empty[old]))
            changed = true;
        moves |= old != n && !empty[old];
        removes |= present[n] && empty[old];
        if (!empty[old])
            taker[old] = n;
    }
    // The records: each group whose slot takes another's content or ends up empty, by the
    // comparison's rule for a group block (field by field between two blocks, nothing between
    // equal ones, a null that goes is removed); read before anything moves.
    if (records != nullptr) {
        std::optional<std::string> label;
        for (std::size_t n = 0; n < mapping.size(); ++n) {
            const auto old = static_cast<std::size_t>(mapping[n] - 1);
            const bool stays = old == n && !empty[n];
            if (stays || (!present[n] && empty[old]))
                continue;
            const json::Value* before = present[n] ? &members.at(slots[n]).value : nullptr;
            const json::Value* after = empty[old] ? nullptr : &members.at(slots[old]).value;
            if (!label)
                label = cue_label(cue, index);
            compare_cue_member(key(n), before, after, index + 1, *label, *records);
        }
    }
    // Most cues under the starting mapping: nothing moves and no null member is dropped.
    if (!moves && !removes)
        return changed;

    // A slot that receives a block exists first; a new one goes last, in the order of the groups.
    bool added = false;
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        if (!empty[old] && !present[n]) {
            edit.set(members, key(n), nullptr, json::Value());
            added = true;
        }
    }
    if (added)
        slots = group_slots(members);
    // Blocks that move change places with what their new slot holds: nothing is copied.
    // holder[s] is the old slot whose content slot s holds now, where[i] the slot holding old i.
    std::array<std::size_t, 4> holder{0, 1, 2, 3};
    std::array<std::size_t, 4> where{0, 1, 2, 3};
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        if (empty[old] || taker[old] != n || where[old] == n)
            continue;
        const std::size_t from = where[old];
        const std::size_t displaced = holder[n];
        edit.swap_at(members, slots[n], slots[from]);
        holder[n] = old;
        holder[from] = displaced;
        where[old] = n;
        where[displaced] = from;
    }
    // Every other use of a block is a copy of it; what the slot held is not used.
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        if (!empty[old] && taker[old] != n)
            edit.copy_at(members, slots[n], slots[taker[old]]);
    }
    // A slot whose old group is empty ends up empty: its member goes.
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        if (empty[static_cast<std::size_t>(mapping[n] - 1)] && present[n])
            edit.remove(members, key(n));
    }
    return changed;
}

std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping)
{
    batchframe::DocumentEdit edit(false);
    return _apply_group_mapping_to_cues(cues, mapping, edit);
}

std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping,
                                         batchframe::DocumentEdit& edit)
{
    return _apply_group_mapping_to_cues(cues, mapping, CueSelection(), edit);
}

std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping,
                                         const CueSelection& selection,
                                         batchframe::DocumentEdit& edit, ChangeRecords* records)
{
    // The cues' members are asked for further ahead than usual, so that their keys can be too.
    constexpr std::size_t KEYS_AHEAD = 4;
    const bool every_cue = selection.is_all();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        batchframe::prefetch_cues_ahead(cues, i + KEYS_AHEAD);
        prefetch_keys(cues, i + KEYS_AHEAD);
        if (!every_cue && !selection.selects(i, cues[i]))
            continue;
        if (apply_group_mapping_to_cue(cues[i], mapping, edit, records, i))
            ++changed;
    }
    return changed;
}

}  // namespace velkin::slotshuffle
