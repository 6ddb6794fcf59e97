// SPDX-License-Identifier: MIT
#include "preview.h"

#include "cue_list.h"
#include "groups.h"
#include "show_file.h"

#include <QChar>

#include <algorithm>
#include <charconv>

namespace velkin::blockstamp {

namespace {

// Rough size of one cue's part of the preview, to reserve the text once for most shows.
constexpr std::size_t TYPICAL_CUE_PREVIEW_BYTES = 320;

class StringSink final : public json::Sink {
public:
    explicit StringSink(std::string& out) : out_(out) { }
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

// One code point of UTF-8 (a lone surrogate's three-byte form included); nothing for a byte that
// starts no sequence, which is then shown as a byte escape.
struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0 when the byte at the position starts no valid sequence
};

Decoded decode_at(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF)
        return {0, 0};
    return {code_point, length};
}

bool is_printable(char32_t code_point)
{
    if (code_point == U' ')
        return true;
    switch (QChar::category(code_point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return true;
    }
}

void append_hex_escape(std::string& out, char kind, char32_t value, int digits)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

std::string quoted(std::string_view text)
{
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (decoded.length == 0) {
            append_hex_escape(out, 'x', static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        const char32_t c = decoded.code_point;
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c < 0x7F || is_printable(c)) {
            out.append(text.substr(at, decoded.length));
        } else if (c <= 0xFF) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
            append_hex_escape(out, 'u', c, 4);
        } else {
            append_hex_escape(out, 'U', c, 8);
        }
        at += decoded.length;
    }
    out += quote;
    return out;
}

// Text with every lone surrogate (three bytes ED A0..BF xx) replaced by U+FFFD.
std::string without_lone_surrogates(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) == 0xED &&
            static_cast<unsigned char>(out[i + 1]) >= 0xA0) {
            out[i] = static_cast<char>(0xEF);
            out[i + 1] = static_cast<char>(0xBF);
            out[i + 2] = static_cast<char>(0xBD);
            i += 2;
        }
    }
    return out;
}

// A copy that the writer accepts: strings and keys holding lone surrogates (which the file format
// cannot hold) get the replacement character in their place.
json::Value displayable_copy(const json::Value& value)
{
    if (value.is_string())
        return json::Value(without_lone_surrogates(value.as_string()));
    if (value.is_array()) {
        json::Array copy;
        copy.reserve(value.as_array().size());
        for (const json::Value& element : value.as_array())
            copy.push_back(displayable_copy(element));
        return json::Value(std::move(copy));
    }
    if (value.is_object()) {
        json::Object copy;
        copy.reserve(value.as_object().size());
        for (const json::Member& member : value.as_object())
            copy.set(without_lone_surrogates(member.key()), displayable_copy(member.value));
        return json::Value(std::move(copy));
    }
    return value;
}

void append_indented(std::string& out, const json::Value& block)
{
    const std::size_t start = out.size();
    StringSink sink(out);
    try {
        json::write(block, json::Form::indented, "\n", sink);
    } catch (const json::WriteError&) {
        out.resize(start);
        json::write(displayable_copy(block), json::Form::indented, "\n", sink);
    }
}

void append_cue_entry(std::string& text, const json::Value& cue, std::size_t index,
                      std::string_view key, std::string_view missing_text)
{
    text += cue_label(cue, index);
    text += '\n';
    const json::Value* block = cue.find(key);
    if (block != nullptr && block->is_object())
        append_indented(text, *block);
    else
        text += missing_text;
    text += "\n\n";
}

std::string float_display(double number)
{
    const std::string text = json::format_double(number);
    if (text == "NaN")
        return "nan";
    if (text == "Infinity")
        return "inf";
    if (text == "-Infinity")
        return "-inf";
    return text;
}

// Lines of a value's indented text: a container with members opens and closes on lines of its own.
std::size_t indented_lines(const json::Value& value)
{
    std::size_t lines = 2;
    if (value.is_object() && !value.as_object().empty()) {
        for (const json::Member& member : value.as_object())
            lines += indented_lines(member.value);
        return lines;
    }
    if (value.is_array() && !value.as_array().empty()) {
        for (const json::Value& element : value.as_array())
            lines += indented_lines(element);
        return lines;
    }
    return 1;
}

std::size_t line_feeds(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

std::string display_form(const json::Value& value)
{
    if (value.is_string())
        return quoted(value.as_string());
    if (value.is_bool())
        return value.as_bool() ? "True" : "False";
    if (value.is_integer())
        return value.integer_text();
    if (value.is_float())
        return float_display(value.as_double());
    if (value.is_null())
        return "None";
    std::string text;
    StringSink sink(text);
    try {
        json::write(value, json::Form::compact, "\n", sink);
    } catch (const json::WriteError&) {
        text.clear();
        json::write(displayable_copy(value), json::Form::compact, "\n", sink);
    }
    return text;
}

std::string preview_no_show_text(const Lang& lang)
{
    return lang.t("preview_no_show");
}

std::size_t preview_present_count(const json::Array& cues, int group_number,
                                  const CueSelection& selection)
{
    const std::string_view key = group_key(group_number);
    std::size_t present = 0;
    if (selection.is_all()) {
        for (const json::Value& cue : cues) {
            const json::Value* block = cue.find(key);
            if (block != nullptr && block->is_object())
                ++present;
        }
        return present;
    }
    return preview_present_count(cues, group_number, selection.selected_indices(cues));
}

std::size_t preview_present_count(const json::Array& cues, int group_number,
                                  std::span<const std::size_t> selected)
{
    const std::string_view key = group_key(group_number);
    std::size_t present = 0;
    for (std::size_t index : selected) {
        const json::Value* block = cues[index].find(key);
        if (block != nullptr && block->is_object())
            ++present;
    }
    return present;
}

std::string preview_head_text(const json::Array& cues, int group_number,
                              std::span<const RowState> rows, const Lang& lang,
                              const CueSelection& selection)
{
    if (selection.is_all())
        return preview_head_text(PreviewCounts{cues.size(), cues.size(),
                                               preview_present_count(cues, group_number)},
                                 group_number, rows, lang);
    const std::vector<std::size_t> selected = selection.selected_indices(cues);
    return preview_head_text(PreviewCounts{cues.size(), selected.size(),
                                           preview_present_count(cues, group_number, selected)},
                             group_number, rows, lang);
}

namespace {

// The field list (or the no-fields text) and the two line feeds after it.
void append_operations(std::string& text, std::span<const RowState> rows, const Lang& lang)
{
    const std::vector<Operation> operations = get_selected_operations(rows, false, lang);
    if (operations.empty()) {
        text += lang.t("preview_no_fields");
    } else {
        text += lang.t("preview_selected_fields");
        text += '\n';
        for (const Operation& operation : operations) {
            text += "- ";
            text += operation.key;
            text += " (";
            text += operation.type_name;
            text += ") = ";
            text += display_form(operation.value);
            text += '\n';
        }
    }
    text += "\n\n";
}

}  // namespace

std::string preview_head_text(const PreviewCounts& counts, int group_number,
                              std::span<const RowState> rows, const Lang& lang)
{
    const std::string_view key = group_key(group_number);
    // Every cue selected: the header as it always read.
    const bool part = counts.selected < counts.total;
    NamedValues values = {{"group", group_number},
                          {"key", key},
                          {"total", counts.total},
                          {"present", counts.present},
                          {"missing", counts.selected - counts.present}};
    if (part)
        values.emplace_back("selected", counts.selected);
    std::string text = lang.t(part ? "preview_header_selection" : "preview_header", values);
    text += "\n\n";
    append_operations(text, rows, lang);
    return text;
}

std::string selection_error_text(const CueSelectionError& error, const Lang& lang)
{
    return lang.t(message_key(error.problem),
                  {{"entry", error.entry}, {"position", error.position}});
}

std::string preview_invalid_selection_head_text(const CueSelectionError& error,
                                                std::span<const RowState> rows,
                                                const Lang& lang)
{
    std::string text =
        lang.t("preview_selection_invalid", {{"error", selection_error_text(error, lang)}});
    text += "\n\n";
    append_operations(text, rows, lang);
    return text;
}

std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang,
                              const CueSelection& selection)
{
    if (selection.is_all())
        return preview_cues_text(cues, group_number, lang, 0, cues.size());
    const std::string_view key = group_key(group_number);
    const std::string missing_text = lang.t("preview_group_missing");
    std::string text;
    for (std::size_t index : selection.selected_indices(cues))
        append_cue_entry(text, cues[index], index, key, missing_text);
    return text;
}

std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang,
                              std::size_t first, std::size_t last)
{
    const std::string_view key = group_key(group_number);
    const std::string missing_text = lang.t("preview_group_missing");
    last = std::min(last, cues.size());
    std::string text;
    if (first >= last)
        return text;
    text.reserve((last - first) * TYPICAL_CUE_PREVIEW_BYTES);
    for (std::size_t index = first; index < last; ++index)
        append_cue_entry(text, cues[index], index, key, missing_text);
    return text;
}

std::string preview_cue_entry_text(const json::Value& cue, std::size_t index, int group_number,
                                   const Lang& lang)
{
    std::string text;
    append_cue_entry(text, cue, index, group_key(group_number), lang.t("preview_group_missing"));
    return text;
}

namespace {

std::size_t cue_lines(const json::Value& cue, std::string_view key, std::size_t missing_lines)
{
    // The label's line feeds come from its name alone; then its own line feed and the blank
    // line after the entry.
    std::size_t lines = 2;
    const json::Value* name = cue_name_source(cue);
    if (name != nullptr && name->is_string())
        lines += line_feeds(name->as_string());
    const json::Value* block = cue.find(key);
    return lines + (block != nullptr && block->is_object() ? indented_lines(*block) : missing_lines);
}

}  // namespace

std::vector<std::size_t> preview_cue_first_lines(const json::Array& cues, int group_number,
                                                 const Lang& lang)
{
    const std::string_view key = group_key(group_number);
    const std::size_t missing_lines = line_feeds(lang.t("preview_group_missing")) + 1;
    std::vector<std::size_t> first_lines;
    first_lines.reserve(cues.size() + 1);
    std::size_t line = 0;
    for (const json::Value& cue : cues) {
        first_lines.push_back(line);
        line += cue_lines(cue, key, missing_lines);
    }
    first_lines.push_back(line);
    return first_lines;
}

std::size_t preview_cue_lines(const json::Value& cue, int group_number, const Lang& lang)
{
    return cue_lines(cue, group_key(group_number),
                     line_feeds(lang.t("preview_group_missing")) + 1);
}

}  // namespace velkin::blockstamp
