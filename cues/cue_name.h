// SPDX-License-Identifier: MIT
// A cue's name as the tools show and select it: the first non-empty of its `name`, `title` and
// `label` members, spelled as the file would write it; and the label a cue is listed under.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velkin {

// The member a cue's name comes from (the first of name/title/label that is not empty-like), or
// nullptr when the cue has no name (or is no object).
const json::Value* cue_name_source(const json::Value& cue);

// The name as text: strings as they are, numbers and truth values in their JSON spelling (7, 1.5,
// true), arrays and objects as their compact JSON text. Nothing when the cue has no name, or the
// name holds a string the file format cannot write.
std::optional<std::string> cue_name_text(const json::Value& cue);

// "001  Intro": index + 1 with at least three digits, two spaces, the name, or "<cue>" without
// one. Every list of every tool labels a cue this way.
std::string cue_label(const json::Value& cue, std::size_t index);

}  // namespace velkin
