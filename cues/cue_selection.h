// SPDX-License-Identifier: MIT
// Which cues of a show a change is for: the one selection type of all three tools, their windows
// and their command lines.
//
// A selection is made from two texts as the user typed them. The cue numbers are a list of numbers
// and ranges separated by commas, with white space allowed around each ("1-40, 55, 60-"); numbers
// count from 1 and an open range runs to the last cue. The name pattern holds * (any run of
// characters) and ? (one character) and is matched, without regard to case, against the whole of
// the cue's name (cue_name.h): both sides are case folded the Unicode way and compared in their
// composed form, so "STRASSE" matches "Straße" and a decomposed "é" matches a composed one. A cue
// without a name has the empty name: only an empty pattern or * matches it. A cue is selected when
// it matches both texts; an empty text matches everything. The numbers count every element of the
// cue list, objects or not, so an element that is no cue still keeps its place in the numbering.
//
// Parsing gives the selection or an error naming what is wrong and where; the windows translate
// the error by its key, the command lines spell it in English. The default selection (both texts
// empty) is every element: a tool given it does exactly what it did before selections existed.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

enum class CueSelectionProblem {
    empty_entry,   // nothing between two commas, or a comma at the start or the end
    not_a_number,  // "x", "1a", "1.5"
    zero,          // "0": cue numbers count from 1
    reversed,      // "5-2"
    not_a_range,   // "1--3", "-5", "1-2-3"
    too_large,     // more digits than any count of cues
};

struct CueSelectionError {
    CueSelectionProblem problem = CueSelectionProblem::empty_entry;
    std::string entry;         // the entry as typed, without white space around it
    std::size_t position = 0;  // where it starts in the numbers text: characters, from 1

    bool operator==(const CueSelectionError&) const = default;
};

// The error's text for the command line, without the option's name: "'5-2' at position 7 runs
// backwards: write the smaller number first".
std::string english_message(const CueSelectionError& error);

// The translation key of the error's text, in both language-file sets; its placeholders are
// `entry` and `position`.
std::string_view message_key(CueSelectionProblem problem);

struct ParsedCueSelection;

// Reads the two texts of a selection. Errors concern the numbers only: any pattern is valid.
ParsedCueSelection parse_cue_selection(std::string_view numbers, std::string_view name_pattern);

class CueSelection {
public:
    // Every cue.
    CueSelection() = default;

    // Every element is selected, whatever it is: no numbers, and no pattern (or stars alone).
    bool is_all() const { return all_numbers_ && any_name_; }

    // Whether the element at `index` (from 0) of the cue list is selected.
    bool selects(std::size_t index, const json::Value& element) const;

    // The indexes of the selected elements, in order.
    std::vector<std::size_t> selected_indices(const json::Array& cues) const;

    // How many cues (elements that are objects) are selected.
    std::size_t count(const json::Array& cues) const;

    // Whether this selection leaves a show without a single cue to change: never for the default
    // selection (a tool then works on the show as it always did); for any other, when no selected
    // element is a cue, or the show has no cue list (nullptr).
    bool finds_no_cue(const json::Array* cues) const;

    // The two texts as they were parsed, trimmed.
    const std::string& numbers_text() const { return numbers_text_; }
    const std::string& name_pattern() const { return name_pattern_; }

    // For log lines and reports: the numbers with their entries joined by ", " and the pattern in
    // double quotes, separated by " · " when both are given ("1-40, 55 · \"Chorus*\""); empty
    // for the default selection.
    std::string description() const;

private:
    friend ParsedCueSelection parse_cue_selection(std::string_view numbers,
                                                  std::string_view name_pattern);

    struct Range {
        std::size_t first = 1;  // cue numbers, from 1; last is inclusive
        std::size_t last = 0;
    };

    bool selects_number(std::size_t number) const;
    bool name_matches(const json::Value& element) const;

    bool all_numbers_ = true;
    bool any_name_ = true;
    std::vector<Range> ranges_;      // sorted and merged; an open range ends at the largest size_t
    std::u32string folded_pattern_;  // folded and composed
    std::string numbers_text_;
    std::string name_pattern_;
};

struct ParsedCueSelection {
    CueSelection selection;  // the default selection when there is an error
    std::optional<CueSelectionError> error;

    bool ok() const { return !error.has_value(); }
};

}  // namespace velkin
