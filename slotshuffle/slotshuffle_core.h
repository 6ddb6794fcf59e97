// SPDX-License-Identifier: MIT
// The group remap tool without widgets: the mapping of new groups to old groups and how it
// rearranges the group blocks of every selected cue.
#pragma once

#include "cues/change_record.h"
#include "cues/cue_selection.h"
#include "cues/groups.h"
#include "document_edit.h"
#include "json/json.h"

#include <array>
#include <cstddef>

namespace velkin::slotshuffle {

using velkin::GROUP_KEYS;

// mapping[n - 1] is the old group (1-4) whose block new group n receives.
using Mapping = std::array<int, 4>;

inline constexpr Mapping IDENTITY_MAPPING = {1, 2, 3, 4};

// Whether the old groups chosen are exactly 1, 2, 3 and 4.
bool is_permutation(const Mapping& mapping);

// Rearranges the group blocks of one cue; tells whether it counts as changed: some new group takes
// a block from another slot where not both slots are empty (equal content still counts). A slot is
// empty when its member is missing or null; a member whose slot ends up empty is removed. Existing
// members keep their place, new ones go last. Elements that are no objects are left alone.
bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping);
// The same through an edit that can take it back. Blocks that move change places inside the
// document without being copied; a block that goes to more than one slot is copied.
bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping,
                                batchframe::DocumentEdit& edit);
// The same, noting into `records` (when not nullptr) what changes in each group slot of the cue
// at `index` that takes another's content or loses a null, as the comparison of shows
// (show_compare.h) finds it: field by field between two blocks, one record for a block that
// arrives in an empty slot or goes, nothing where a block meets its equal.
bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping,
                                batchframe::DocumentEdit& edit, ChangeRecords* records,
                                std::size_t index);

// Applies the mapping in place to each cue the selection holds; returns the number of changed
// cues. The other cues stay exactly as they are. `records`, when given, receives what changed,
// in cue order.
std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping,
                                         const CueSelection& selection,
                                         batchframe::DocumentEdit& edit,
                                         ChangeRecords* records = nullptr);
// The same on every cue.
std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping);
std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping,
                                         batchframe::DocumentEdit& edit);

}  // namespace velkin::slotshuffle
