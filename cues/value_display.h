// SPDX-License-Identifier: MIT
// How a JSON value shows to the user in one line: the preview's operation lines and the list of
// changes use the same form, so a value reads alike wherever it appears.
#pragma once

#include "json/json.h"

#include <string>

namespace velkin {

// 'text' (or "text" when it holds a single quote and no double quote) with backslash escapes,
// True/False, None, integers in decimal, floats as written to the file (inf, -inf and nan for
// the non-finite ones), objects and arrays as their compact JSON text.
std::string display_form(const json::Value& value);

// A copy that the writer accepts: strings and keys holding lone surrogates (which the file format
// cannot hold) get the replacement character in their place.
json::Value displayable_copy(const json::Value& value);

// Writes into a string.
class StringSink final : public json::Sink {
public:
    explicit StringSink(std::string& out) : out_(out) { }
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

}  // namespace velkin
