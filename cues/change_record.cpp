// SPDX-License-Identifier: MIT
#include "cues/change_record.h"

#include "cues/user_text.h"
#include "cues/value_display.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace velkin {

namespace {

// Classifies a change between two JSON values and writes a ChangeRecord out as a tab-separated
// line or a JSON object. change_kind() compares the kinds json_kind() gives, and the kind then
// reaches the output as a fixed word or, in a tab-separated line, as text the caller may supply.
// An absent value takes two forms: the tab-separated line shows ABSENT_VALUE, while the JSON
// object holds null, so there an absent value and a JSON null look alike. The functions share no
// state.
json::Value json_or_null(const std::optional<json::Value>& value)
{
    return value ? *value : json::Value();
}

}  // namespace

std::string_view json_kind(const json::Value& value)
{
    if (value.is_bool())
        return "bool";
    // Integers and floats share one kind, so 1 becoming 1.5 counts as changed, while 1 becoming
    // "1" counts as type changed.
    if (value.is_number())
        return "number";
    if (value.is_string())
        return "string";
    if (value.is_null())
        return "null";
    return value.is_object() ? "object" : "array";
}

ChangeKind change_kind(const std::optional<json::Value>& before,
                       const std::optional<json::Value>& after)
{
    // This test comes first, so with neither value present the answer is added. block_created is
    // not a result of this function.
    if (!before)
        return ChangeKind::added;
    if (!after)
        return ChangeKind::removed;
    return json_kind(*before) == json_kind(*after) ? ChangeKind::changed
                                                   : ChangeKind::type_changed;
}

std::string_view change_kind_word(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::changed:
        return "changed";
    case ChangeKind::added:
        return "added";
    case ChangeKind::removed:
        return "removed";
    case ChangeKind::block_created:
        return "block created";
    case ChangeKind::type_changed:
        return "type changed";
    }
    // Reached only by a value outside the enumeration.
    return "changed";
}

std::string_view change_kind_key(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::changed:
        return "change_kind_changed";
    case ChangeKind::added:
        return "change_kind_added";
    case ChangeKind::removed:
        return "change_kind_removed";
    case ChangeKind::block_created:
        return "change_kind_block_created";
    case ChangeKind::type_changed:
        return "change_kind_type_changed";
    }
    return "change_kind_changed";
}

std::string change_value_text(const std::optional<json::Value>& value)
{
    return value ? display_form(*value) : std::string(ABSENT_VALUE);
}

std::string tsv_field(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte suits UTF-8, whose multi-byte characters hold no byte below 0x80.
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        // Doubling the backslash keeps the text reversible: a tab gives \t, while a backslash
        // followed by the letter t gives \\t.
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string change_tsv_line(const ChangeRecord& record, std::string_view kind_text)
{
    // A 64-bit number has at most 20 digits, so to_chars() does not run out of room.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record.cue);
    std::string line(digits, end);
    line += '\t';
    line += tsv_field(record.label);
    line += '\t';
    line += tsv_field(record.where);
    line += '\t';
    line += tsv_field(kind_text);
    line += '\t';
    line += tsv_field(change_value_text(record.before));
    line += '\t';
    line += tsv_field(change_value_text(record.after));
    return line;
}

std::string change_tsv_line(const ChangeRecord& record)
{
    return change_tsv_line(record, change_kind_word(record.kind));
}

std::string change_json_line(std::string_view show, const ChangeRecord& record)
{
    json::Object object;
    object.reserve(7);
    object.set("show", json::Value(std::string(show)));
    object.set("cue", json::Value(static_cast<std::int64_t>(record.cue)));
    object.set("label", json::Value(record.label));
    object.set("where", json::Value(record.where));
    object.set("kind", json::Value(std::string(change_kind_word(record.kind))));
    object.set("before", json_or_null(record.before));
    object.set("after", json_or_null(record.after));
    json::Value value(std::move(object));
    try {
        return json::to_compact(value);
    } catch (const json::WriteError&) {
        // Text the writer refuses (a path that is no UTF-8, a lone surrogate read from the show):
        // the valid part of the texts, the values with the replacement character.
        json::Value cleaned = displayable_copy(value);
        // The loop relies on the copy still having these three members, set above. The kind is a
        // fixed ASCII word and needs no cleaning.
        for (const char* key : {"show", "label", "where"}) {
            json::Value* member = cleaned.find(key);
            *member = json::Value(drop_invalid_utf8(member->as_string()));
        }
        return json::to_compact(cleaned);
    }
}

}  // namespace velkin
