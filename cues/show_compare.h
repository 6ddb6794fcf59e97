// SPDX-License-Identifier: MIT
// The comparison of two show documents, as change records: the one rule of what differs between
// two versions of a show, used by the review lists' checks, the command line's --compare and
// --history and the windows' history and compare lists.
//
// Outside the cue list, objects are compared member by member and anything else as a whole; such
// records have cue 0, no label, and the member's path as their place ("show.name", "show.ID",
// "show.description", "head"). The cue lists are aligned (below) and each pair of cues compared:
//  - a group block (params, secondaryParams, ...) field by field when both are objects, its
//    place "params.intensity"; a block where there was none or a null is one record of kind
//    block_created, any other change of the member one record at the group key;
//  - the transition member by member when both are objects ("transition.duration"), else as one
//    record at "transition";
//  - every other member as a whole, at its key;
//  - a cue that is no object, or one added or removed, as one record with an empty place.
// Layout never counts: white space and the order of an object's members do not matter. Values
// compare as written: 1 and 1.0 differ, a NaN equals a NaN, -0.0 only equals -0.0, integers of any
// length exactly. No record has equal sides.
//
// Alignment: two cue lists of the same length pair position by position (the tools change cues
// where they stand and never add or remove any). Lists of different lengths are aligned by a diff
// over the cues' content (common head and tail, then the fewest cues added and removed); between
// two matched cues, cues left over on both sides pair as changed: all of them in order when the
// counts are equal, else those with the same name, in order. A cue is numbered in the new list
// (a removed one in the old list), labelled as every list labels it (cue_label).
#pragma once

#include "cues/change_record.h"
#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velkin {

// Equal content regardless of the order of object members; values as written (see above).
bool same_content(const json::Value& a, const json::Value& b);

// A hash of the content consistent with same_content (members in any order hash the same).
std::uint64_t content_hash(const json::Value& value);

// The cue list a comparison walks: the show's `patternCue` when it is an array (even an empty
// one), else the list find_cue_list finds; nullptr when there is none (the document is no show).
const json::Array* compared_cue_list(const json::Value& document);

// The records of one member of a cue (nullptr: absent) by the rules above, appended to `out`;
// `cue` is the cue number from 1 and `label` its label. The cores use this for what they move
// as a whole (a group block), so a block's records are made by one rule.
void compare_cue_member(std::string_view key, const json::Value* before, const json::Value* after,
                        std::size_t cue, const std::string& label, ChangeRecords& out);

// The records of one pair of cues; `index` counts from 0 in the new list.
void compare_cue(const json::Value& before, const json::Value& after, std::size_t index,
                 ChangeRecords& out);

// Which cues of the new document's list the records are made for (index from 0, the cue); the
// records outside the cue list and those of removed cues are then left out.
using CueFilter = std::function<bool(std::size_t index, const json::Value& cue)>;

// The records of everything that differs between the two documents, in the order of the new
// document (records outside the cue list first). Documents without a cue list compare as the
// rest of them.
ChangeRecords compare_shows(const json::Value& before, const json::Value& after,
                            const CueFilter& only = {});

// The number of different cues the records name (cue 0, outside the cue list, not counted).
std::size_t cues_named(const ChangeRecords& records);

}  // namespace velkin
