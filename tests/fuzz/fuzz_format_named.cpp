// SPDX-License-Identifier: MIT
// Named-field text formatting against a small reference written from the rules: "{name}" takes
// the named value, "{{" and "}}" stand for one brace, anything else with a brace fails. Also:
// a template without braces comes back unchanged, and any text with its braces doubled formats
// back to itself.
#include "cli/text_format.h"
#include "fuzz_support.h"

#include <optional>
#include <vector>

using namespace velkin;

namespace {

std::optional<std::string> reference(std::string_view t, const std::vector<NamedValue>& values)
{
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t.substr(i, 2) == "{{" || t.substr(i, 2) == "}}") {
            out += t[i];
            i += 2;
        } else if (t[i] == '}') {
            return std::nullopt;
        } else if (t[i] == '{') {
            const std::size_t end = t.find('}', i);
            if (end == std::string_view::npos)
                return std::nullopt;
            const std::string_view name = t.substr(i + 1, end - i - 1);
            if (name.empty())
                return std::nullopt;
            for (char c : name)
                if (c == '{' || c == ':' || c == '!' || c == '[' || c == '.')
                    return std::nullopt;
            const NamedValue* value = nullptr;
            for (const NamedValue& v : values)
                if (v.name == name)
                    value = &v;  // the last of equal names, as a keyword call would keep
            if (value == nullptr)
                return std::nullopt;
            out += value->text;
            i = end + 1;
        } else {
            out += t[i++];
        }
    }
    return out;
}

std::string doubled_braces(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '{' || c == '}')
            out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::string> names;
    std::vector<std::string> texts;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        names.push_back(input.ConsumeRandomLengthString(12));
        texts.push_back(input.ConsumeRandomLengthString(24));
    }
    const std::string templ = input.ConsumeRemainingBytesAsString();
    std::vector<NamedValue> values;
    for (int i = 0; i < count; ++i)
        values.emplace_back(names[static_cast<std::size_t>(i)], texts[static_cast<std::size_t>(i)]);

    const std::optional<std::string> result = format_named(templ, values);
    const std::optional<std::string> expected = reference(templ, values);
    FUZZ_CHECK(result.has_value() == expected.has_value());
    if (result)
        FUZZ_CHECK(*result == *expected);
    if (templ.find_first_of("{}") == std::string::npos)
        FUZZ_CHECK(result && *result == templ);

    const std::optional<std::string> escaped = format_named(doubled_braces(templ), values);
    FUZZ_CHECK(escaped && *escaped == templ);
    return 0;
}
