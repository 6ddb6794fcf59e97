// SPDX-License-Identifier: MIT
// The duration and transition tool without widgets: its three mode settings, how their texts are
// read, the change it makes to every selected cue, and the text of the cue overview.
#pragma once

#include "cues/change_record.h"
#include "cues/cue_selection.h"
#include "document_edit.h"
#include "json/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::timewright {

enum class DurationMode { keep, infinite, fixed };
enum class TransitionDurationMode { keep, zero, fixed };
enum class TransitionTypeMode { keep, set, remove };

// The settings as the window shows them: modes and the texts beside them.
struct SettingsInput {
    DurationMode duration_mode = DurationMode::keep;
    std::string duration_text = "60";
    TransitionDurationMode transition_duration_mode = TransitionDurationMode::keep;
    std::string transition_duration_text = "2";
    TransitionTypeMode type_mode = TransitionTypeMode::keep;
    std::string type_text = "NONE";
};

// What a save writes into every cue; an empty optional leaves that member alone.
struct CueSettings {
    std::optional<json::Value> duration;
    std::optional<json::Value> transition_duration;
    TransitionTypeMode type_mode = TransitionTypeMode::keep;
    std::string type_text;  // trimmed; used in the "set" mode
};

// The first settings check that failed, in the order they are made.
enum class SettingsError { none, duration_number, transition_duration_number, type_empty };

struct SettingsResult {
    SettingsError error = SettingsError::none;
    CueSettings settings;  // meaningful when error is none
};

// A decimal integer with blanks around it and an optional leading sign, kept exact at any
// length the document allows; nothing for any other text.
std::optional<json::Value> parse_integer(std::string_view text);

// Reads the settings: duration, then transition duration, then type; the first failing check is
// the result. A text is read only in the mode that uses it.
SettingsResult read_settings(const SettingsInput& input);

// Applies the settings to one cue and tells whether its compact text changed. Elements that are
// no objects are left alone and do not count. A transition object is created only when something
// is set in it; one that is no object is replaced in place when something is set.
bool apply_to_cue(json::Value& cue, const CueSettings& settings);
bool apply_to_cue(json::Value& cue, const CueSettings& settings, batchframe::DocumentEdit& edit);
// The same, noting into `records` (when not nullptr) what it changes in the cue at `index`: one
// record per member path (duration, transition.duration, transition.type), or one for a
// transition object it makes (transition), as the comparison of shows (show_compare.h) finds them.
bool apply_to_cue(json::Value& cue, const CueSettings& settings, batchframe::DocumentEdit& edit,
                  ChangeRecords* records, std::size_t index);

// Applies the settings to each element of the cue list the selection holds; returns how many
// changed. The other elements stay exactly as they are. `records`, when given, receives what
// changed, in cue order.
std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings,
                          const CueSelection& selection, batchframe::DocumentEdit& edit,
                          ChangeRecords* records = nullptr);
// The same on every element.
std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings);
std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings,
                          batchframe::DocumentEdit& edit);

// The overview shown with no cues (no show, or a show without cues).
inline constexpr std::string_view NO_CUES_LINE = "Keine Cues vorhanden.";

// The overview text: one line per cue, "[n] name | duration=D, transition.type=T,
// transition.duration=TD" with n counting from 1 (as the Cues row does), each ending in a line feed. Strings show without quotes, numbers as
// the file writes them, other values as their compact JSON text; an element that is no object is
// listed as its compact JSON text alone. Without cues (nullptr or an empty list) the single
// NO_CUES_LINE. `first_lines`, when given, receives the line each element's text starts on (a
// string holding line feeds makes a cue's text longer than one line), and the count of all lines
// as its last element.
std::string cue_overview_text(const json::Array* cues,
                              std::vector<std::size_t>* first_lines = nullptr);

// One overview value: strings as they are, everything else as its compact JSON text.
std::string overview_value_text(const json::Value& value);

}  // namespace velkin::timewright
