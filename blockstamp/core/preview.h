// SPDX-License-Identifier: MIT
// The preview text of the group settings tool, built by pure functions. The whole text is
// preview_head_text(...) followed by preview_cues_text(...), over the cues the cue selection
// holds (every cue by default); the window may keep the cue part (which depends only on the cues,
// the group, the selection and the language) and rebuild just the head on every row change.
#pragma once

#include "cues/cue_selection.h"
#include "cues/value_display.h"
#include "json/json.h"
#include "lang.h"
#include "operations.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace velkin::blockstamp {

// How a value shows in the operation lines (value_display.h).
using velkin::display_form;

// The text shown when no show is loaded.
std::string preview_no_show_text(const Lang& lang);

// Header line, blank line, the field list (or the no-fields text), two line feeds. The header
// counts the cues the selection holds; when it holds only part of them, it says how many of all.
std::string preview_head_text(const json::Array& cues, int group_number,
                              std::span<const RowState> rows, const Lang& lang,
                              const CueSelection& selection = {});

// The cues the selection holds whose member under the group's key is an object.
std::size_t preview_present_count(const json::Array& cues, int group_number,
                                  const CueSelection& selection = {});
// The same among the cues at these indexes.
std::size_t preview_present_count(const json::Array& cues, int group_number,
                                  std::span<const std::size_t> selected);

// What the header counts: the cues of the show, those the selection holds, and those of them
// with the group's block.
struct PreviewCounts {
    std::size_t total = 0;
    std::size_t selected = 0;
    std::size_t present = 0;
};

// The same head from the counts, for a caller that keeps them between changes of the rows.
std::string preview_head_text(const PreviewCounts& counts, int group_number,
                              std::span<const RowState> rows, const Lang& lang);

// The head while the selection's numbers cannot be read: the reason in place of the header, then
// the field list as above. No cue follows it.
std::string preview_invalid_selection_head_text(const CueSelectionError& error,
                                                std::span<const RowState> rows,
                                                const Lang& lang);

// The translated text of a selection error.
std::string selection_error_text(const CueSelectionError& error, const Lang& lang);

// Per cue the selection holds: label, line feed, the indented block or the missing text, two
// line feeds. Each cue keeps the label of its place in the whole list.
std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang,
                              const CueSelection& selection = {});

// The same for the cues from `first` up to (not including) `last`, numbered as in the whole list:
// consecutive ranges put together give the whole text.
std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang,
                              std::size_t first, std::size_t last);

// One cue's part of the text: the same as preview_cues_text over that cue alone, numbered `index`.
std::string preview_cue_entry_text(const json::Value& cue, std::size_t index, int group_number,
                                   const Lang& lang);

// Where each cue's lines start in the cue part, counted from the values without writing them:
// element i is the number of line feeds before cue i's label, the last element (one past the
// cues) the number of line feeds in the whole cue part. Lets a pane show any cue's lines without
// the whole text.
std::vector<std::size_t> preview_cue_first_lines(const json::Array& cues, int group_number,
                                                 const Lang& lang);

// The line feeds in one cue's part of the text.
std::size_t preview_cue_lines(const json::Value& cue, int group_number, const Lang& lang);

}  // namespace velkin::blockstamp
