// SPDX-License-Identifier: MIT
// The preview text of the group settings tool, built by pure functions. The whole text is
// preview_head_text(...) followed by preview_cues_text(...); the window may keep the cue part
// (which depends only on the cues, the group and the language) and rebuild just the head on
// every row change.
#pragma once

#include "json.h"
#include "lang.h"
#include "operations.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace velkin::blockstamp {

// How a value shows in the operation lines: 'text' (or "text" when it holds a single quote and no
// double quote) with backslash escapes, True/False, integers in decimal, floats as written to the
// file (inf, -inf and nan for the non-finite ones).
std::string display_form(const json::Value& value);

// The text shown when no show is loaded.
std::string preview_no_show_text(const Lang& lang);

// Header line, blank line, the field list (or the no-fields text), two line feeds.
std::string preview_head_text(const json::Array& cues, int group_number,
                              std::span<const RowState> rows, const Lang& lang);

// The cues whose member under the group's key is an object.
std::size_t preview_present_count(const json::Array& cues, int group_number);

// The same head from the counts, for a caller that keeps them between changes of the rows.
std::string preview_head_text(std::size_t total, std::size_t present, int group_number,
                              std::span<const RowState> rows, const Lang& lang);

// Per cue: label, line feed, the indented block or the missing text, two line feeds.
std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang);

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
