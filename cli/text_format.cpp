// SPDX-License-Identifier: MIT
#include "cli/text_format.h"

namespace velkin {

// Copies the template from left to right, putting the supplied text in place of each named field
// and one brace in place of a doubled one. A malformed field or unknown name gives nothing at all,
// not a partial text. Inserted values are not scanned again, so braces inside them come out as
// they are.
std::optional<std::string> format_named(std::string_view templ, std::span<const NamedValue> values)
{
    std::string out;
    out.reserve(templ.size() + 16);
    std::size_t i = 0;
    while (i < templ.size()) {
        const char c = templ[i];
        if (c == '}') {
            if (i + 1 < templ.size() && templ[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            return std::nullopt;  // a single closing brace
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        // Tested before the search for a closing brace, so "{{x}}" gives "{x}" and looks up no
        // field.
        if (i + 1 < templ.size() && templ[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const std::size_t close = templ.find('}', i + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = templ.substr(i + 1, close - i - 1);
        // Only plain names: no conversions, format specs, attributes, indexes or nesting.
        if (name.empty() || name.find_first_of("{:![.") != std::string_view::npos)
            return std::nullopt;
        const NamedValue* found = nullptr;
        // The loop runs to the end, so of two values with the same name the last one wins.
        for (const NamedValue& v : values)
            if (v.name == name)
                found = &v;
        if (!found)
            return std::nullopt;
        out += found->text;
        i = close + 1;
    }
    return out;
}

}  // namespace velkin
