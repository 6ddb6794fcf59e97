// SPDX-License-Identifier: MIT
// Named-field text formatting for translated templates: "{name}" takes the named value and a
// doubled brace stands for one brace. Fields carry plain names only.
#pragma once

#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkin {

struct NamedValue {
    NamedValue(std::string_view name, std::string_view text) : name(name), text(text) {}
    NamedValue(std::string_view name, const std::string& text) : name(name), text(text) {}
    NamedValue(std::string_view name, const char* text) : name(name), text(text) {}
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    NamedValue(std::string_view name, I number) : name(name)
    {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
        text.assign(buf, end);
    }

    std::string_view name;
    std::string text;
};

using NamedValues = std::vector<NamedValue>;

// The formatted text, or nothing when the template names a field that was not supplied, holds a
// field without a plain name, or its braces do not pair.
std::optional<std::string> format_named(std::string_view templ, std::span<const NamedValue> values);

}  // namespace velkin
