// SPDX-License-Identifier: MIT
// Finding the cue list of any show document, and the label a cue is listed under (both shared
// with the other tools and the comparison of shows).
#pragma once

#include "cues/cue_list_search.h"
#include "cues/cue_name.h"

namespace velkin::blockstamp {

using velkin::CueList;
using velkin::MAX_ARRAY_ELEMENTS_DESCENDED;
using velkin::MAX_VISITED_CONTAINERS;
using velkin::cue_label;
using velkin::cue_name_source;
using velkin::find_cue_list;
using velkin::is_cue_like;

}  // namespace velkin::blockstamp
