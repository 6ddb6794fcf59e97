// SPDX-License-Identifier: MIT
#include "preview.h"

#include "cue_list.h"
#include "cues/groups.h"
#include "cues/value_display.h"
#include "showfile/show_file.h"

#include <algorithm>
#include <charconv>

namespace velkin::blockstamp {

namespace {

// Rough size of one cue's part of the preview, to reserve the text once for most shows.
constexpr std::size_t TYPICAL_CUE_PREVIEW_BYTES = 320;

// Writes straight into `out`, so a write that throws can leave half a block behind. The length
// noted beforehand lets the fallback cut the text back to where the block began, keeping what
// earlier cues added.
void append_indented(std::string& out, const json::Value& block)
{
    const std::size_t start = out.size();
    StringSink sink(out);
    try {
        json::write(block, json::Form::indented, "\n", sink);
    } catch (const json::WriteError&) {
        out.resize(start);
        // A second WriteError, from the displayable copy, is not caught here and reaches the
        // caller.
        json::write(displayable_copy(block), json::Form::indented, "\n", sink);
    }
}

// One entry is the label, a line feed, the block or the missing text, then two line feeds: one
// ends the last line, the other makes the blank line between entries. cue_lines counts this same
// layout without building the text, so a change here needs the matching change there.
void append_cue_entry(std::string& text, const json::Value& cue, std::size_t index,
                      std::string_view key, std::string_view missing_text)
{
    text += cue_label(cue, index);
    text += '\n';
    const json::Value* block = cue.find(key);
    // A group that is null, an array or any other non-object is shown as missing, the same test
    // the present counts and cue_lines use.
    if (block != nullptr && block->is_object())
        append_indented(text, *block);
    else
        text += missing_text;
    text += "\n\n";
}


// Lines of a value's indented text: a container with members opens and closes on lines of its own.
std::size_t indented_lines(const json::Value& value)
{
    // The two lines are the opening and the closing bracket. For {"a": 1, "b": [2, 3]} that is 2,
    // plus 1 for a, plus 4 for b (its brackets and two elements), 7 in all. A key shares the line
    // of its value and adds none.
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
    // Scalars and empty containers take one line. A line feed inside a string does not count,
    // since JSON writes it escaped.
    return 1;
}

std::size_t line_feeds(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace


std::string preview_no_show_text(const Lang& lang)
{
    return lang.t("preview_no_show");
}

std::size_t preview_present_count(const json::Array& cues, int group_number,
                                  const CueSelection& selection)
{
    const std::string_view key = group_key(group_number);
    std::size_t present = 0;
    // With every cue selected the array is walked directly, without building a list of indices.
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

// Each index must be below cues.size(), as the access is not checked. An index given twice is
// counted twice.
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
    // Resolved once, so the selected count and the present count come from the same list.
    const std::vector<std::size_t> selected = selection.selected_indices(cues);
    return preview_head_text(PreviewCounts{cues.size(), selected.size(),
                                           preview_present_count(cues, group_number, selected)},
                             group_number, rows, lang);
}

namespace {

// The field list (or the no-fields text) and the two line feeds after it.
void append_operations(std::string& text, std::span<const RowState> rows, const Lang& lang)
{
    // Without validation a bad value is listed as its raw text; with it, the first bad row would
    // throw and there would be no head text at all.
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
    // Each listed field already ends its own line, so the list is followed by two blank lines and
    // the no-fields text by one.
    text += "\n\n";
}

}  // namespace

std::string preview_head_text(const PreviewCounts& counts, int group_number,
                              std::span<const RowState> rows, const Lang& lang)
{
    const std::string_view key = group_key(group_number);
    // Every cue selected: the header as it always read.
    const bool part = counts.selected < counts.total;
    // Missing is taken from the selected cues, not from the total: 10 cues, 4 selected and 3
    // present give 1 missing. The counts are unsigned, so present must not exceed selected or the
    // difference wraps round.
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

// This head carries no counts and names no group; the selection's error stands in place of the
// header, and the field list follows as usual.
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
    // The index passed on is the cue's place in the whole show, so the label gets the same index
    // as when every cue is listed.
    for (std::size_t index : selection.selected_indices(cues))
        append_cue_entry(text, cues[index], index, key, missing_text);
    return text;
}

// Covers the cues from first up to but not including last. Each entry ends with its own blank
// line, so the texts of neighbouring ranges joined together equal the text of the whole range.
std::string preview_cues_text(const json::Array& cues, int group_number, const Lang& lang,
                              std::size_t first, std::size_t last)
{
    const std::string_view key = group_key(group_number);
    const std::string missing_text = lang.t("preview_group_missing");
    last = std::min(last, cues.size());
    std::string text;
    // Catches an empty show and a first past the end, and keeps the subtraction below from
    // wrapping round.
    if (first >= last)
        return text;
    // Only an estimate, 32000 bytes for 100 cues; longer text still fits, at the price of growing
    // the string.
    text.reserve((last - first) * TYPICAL_CUE_PREVIEW_BYTES);
    for (std::size_t index = first; index < last; ++index)
        append_cue_entry(text, cues[index], index, key, missing_text);
    return text;
}

// Gives the same text as a range holding just this cue; `index` serves only the label and is not
// checked against the cue.
std::string preview_cue_entry_text(const json::Value& cue, std::size_t index, int group_number,
                                   const Lang& lang)
{
    std::string text;
    append_cue_entry(text, cue, index, group_key(group_number), lang.t("preview_group_missing"));
    return text;
}

namespace {

// A one-field block takes 3 lines, so its cue takes 5 when the name has no line feed.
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

// Line numbers start at 0 at the first cue's label, so the head text is not included, and every
// cue counts whatever the selection. The result has one element more than there are cues, the last
// being the total: cues of 5 and 3 lines give 0, 5, 8. A cue's lines thus run from its element up
// to the next.
std::vector<std::size_t> preview_cue_first_lines(const json::Array& cues, int group_number,
                                                 const Lang& lang)
{
    const std::string_view key = group_key(group_number);
    // Line feeds separate lines, so a text without any still takes one.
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

// Equals the difference between the cue's two neighbouring elements in preview_cue_first_lines,
// for the same group and language.
std::size_t preview_cue_lines(const json::Value& cue, int group_number, const Lang& lang)
{
    return cue_lines(cue, group_key(group_number),
                     line_feeds(lang.t("preview_group_missing")) + 1);
}

}  // namespace velkin::blockstamp
