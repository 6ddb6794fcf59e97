// SPDX-License-Identifier: MIT
// One changed place of a show, as the tools' cores note it while they make the change: the cue
// (numbered from 1, with its label), where in it (a field key, a group key or a member path), the
// kind of change and the values before and after (none: absent). The cores fill a vector of these
// only when a caller hands them one; without, they note nothing and it costs nothing.
//
// A record is formatted in this one place for every reader: the list's columns (the preview's
// display form of the values), the tab-separated line (the command line and the list's copy) and
// the JSON object of the command line's --json.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

enum class ChangeKind { changed, added, removed, block_created, type_changed };

struct ChangeRecord {
    std::size_t cue = 0;  // from 1
    std::string label;
    std::string where;
    ChangeKind kind = ChangeKind::changed;
    std::optional<json::Value> before;
    std::optional<json::Value> after;
};

using ChangeRecords = std::vector<ChangeRecord>;

// The kind of a change of one member: added (nothing before), removed (nothing after), type
// changed (both there, of different JSON types: a number stays a number, integer or not), else
// changed.
ChangeKind change_kind(const std::optional<json::Value>& before,
                       const std::optional<json::Value>& after);

// The JSON type's name, as the type-changed rule tells them apart: "bool", "number", "string",
// "null", "object" or "array".
std::string_view json_kind(const json::Value& value);

// The kind in fixed English words, as the command line prints it: "changed", "added", "removed",
// "block created", "type changed".
std::string_view change_kind_word(ChangeKind kind);

// The key of the kind's text in the windows' language tables (the same in both sets).
std::string_view change_kind_key(ChangeKind kind);

// How an absent value shows in the list and in the tab-separated line.
inline constexpr std::string_view ABSENT_VALUE = "<absent>";

// A value in the preview's display form, ABSENT_VALUE for none.
std::string change_value_text(const std::optional<json::Value>& value);

// Text fit for one tab-separated field: tab, line feed and carriage return as \t, \n and \r,
// a backslash doubled.
std::string tsv_field(std::string_view text);

// cue, label, where, kind, before, after, separated by tabs; `kind_text` names the kind (the
// command line's word, or the window's translated text). No line break.
std::string change_tsv_line(const ChangeRecord& record, std::string_view kind_text);
std::string change_tsv_line(const ChangeRecord& record);

// One JSON object with the members show, cue, label, where, kind, before and after; the values
// as JSON, null where absent. No line break.
std::string change_json_line(std::string_view show, const ChangeRecord& record);

}  // namespace velkin
