// SPDX-License-Identifier: MIT
#include "blockstamp_preset.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace velkin::blockstamp {

namespace {

using presets::Unapplied;

// The longest text a line entry holds, in UTF-16 units.
constexpr qsizetype ENTRY_MAX_LENGTH = 32767;

// Finds a field by a linear search for its exact key. The index also serves for
// PresetSettings::rows, which initial_preset_settings fills in the order of COMMON_FIELDS.
std::optional<std::size_t> field_index(std::string_view key)
{
    for (std::size_t i = 0; i < COMMON_FIELDS.size(); ++i)
        if (COMMON_FIELDS[i].key == key)
            return i;
    return std::nullopt;
}

Unapplied not_held(std::string_view part, const json::Value& value)
{
    return {Unapplied::Why::value_not_held, std::string(part), presets::value_text(value)};
}

// A row value as text: strings as they are, numbers and truth values as written in JSON.
std::optional<std::string> text_of(const json::Value& value)
{
    if (value.is_string())
        return std::string(value.as_string());
    if (value.is_number() || value.is_bool())
        return presets::value_text(value);
    // Null, arrays and objects have no text a row could show; the caller reports them as not held.
    return std::nullopt;
}

// Overwrites the flag only with a real truth value. A missing name leaves it as it was without a
// report; a value of another type, such as the string "true", leaves it too but is reported.
void apply_flag(const json::Object& settings, std::string_view name, bool& flag,
                std::vector<Unapplied>& unapplied)
{
    const json::Value* value = settings.find(name);
    if (value == nullptr)
        return;
    if (value->is_bool())
        flag = value->as_bool();
    else
        unapplied.push_back(not_held(name, *value));
}

}  // namespace

// Builds one row for each entry of COMMON_FIELDS, in that order, which field_index and
// apply_preset_settings rely on. Group and flags keep the defaults of PresetSettings.
PresetSettings initial_preset_settings(std::span<const std::string> pattern_id_options)
{
    PresetSettings settings;
    settings.rows.reserve(COMMON_FIELDS.size());
    for (const FieldSpec& spec : COMMON_FIELDS) {
        RowState row;
        try {
            row = row_as_picked(spec, spec.initial_value_text, pattern_id_options);
        } catch (const OperationError&) {
            // A choice row whose initial value is not offered shows its fallback.
            const std::vector<std::string> choices = row_choices(spec, pattern_id_options);
            row = RowState{true, std::string(spec.key), std::string(spec.type_name),
                           spec.key == "shape"  ? std::string("RANDOM")
                           : choices.empty()    ? std::string()
                                                : choices.front()};
        }
        // Both paths above may leave the row enabled, the fallback certainly does, so it is
        // switched off after them.
        row.enabled = false;
        settings.rows.push_back(std::move(row));
    }
    return settings;
}

// Tells whether the field's control could show this text. apply_preset_settings asks this before
// row_as_picked, so that an unsuitable value becomes a report and not an exception.
bool row_holds(const FieldSpec& spec, std::string_view value_text,
               std::span<const std::string> pattern_id_options)
{
    switch (row_control(spec)) {
    case RowControl::slider:
        try {
            const double value = parse_value(spec.type_name, value_text).as_double();
            // Both ends are included: 0 and 1 pass, 1.01 does not. A NaN fails both comparisons
            // and is refused.
            return value >= 0.0 && value <= 1.0;
        } catch (const ValueError&) {
            return false;
        }
    case RowControl::toggle:
        try {
            // The parsed value is dropped; what counts is whether parsing throws.
            parse_value("bool", value_text);
            return true;
        } catch (const ValueError&) {
            return false;
        }
    case RowControl::choice: {
        const std::vector<std::string> choices = row_choices(spec, pattern_id_options);
        return std::find(choices.begin(), choices.end(), value_text) != choices.end();
    }
    case RowControl::entry:
        // The limit counts UTF-16 units, not UTF-8 bytes, so the text is converted first. An emoji
        // of four bytes counts as two units.
        return QString::fromUtf8(value_text.data(), static_cast<qsizetype>(value_text.size()))
                   .size() <= ENTRY_MAX_LENGTH;
    }
    return false;
}

// Writes the keys that apply_preset_settings reads, so the two must change together. Disabled rows
// are written as well, and each value goes out as a JSON string, even for numbers and truth
// values; text_of takes such strings back unchanged.
json::Value preset_settings_json(const PresetSettings& settings)
{
    json::Array rows;
    rows.reserve(settings.rows.size());
    for (const RowState& row : settings.rows) {
        json::Object entry;
        entry.set("key", json::Value(row.key));
        entry.set("enabled", json::Value(row.enabled));
        entry.set("value", json::Value(row.value_text));
        rows.push_back(json::Value(std::move(entry)));
    }
    json::Object object;
    object.set("group", json::Value(static_cast<std::int64_t>(settings.group)));
    object.set("make_backup", json::Value(settings.make_backup));
    object.set("create_missing_group", json::Value(settings.create_missing_group));
    object.set("rows", json::Value(std::move(rows)));
    return json::Value(std::move(object));
}

// Works on a copy of the current settings and takes over each part that fits. A part that does not
// fit is added to unapplied and skipped, without stopping the others.
PresetApplication apply_preset_settings(const json::Value& settings, const PresetSettings& current,
                                        std::span<const std::string> pattern_id_options)
{
    PresetApplication out{current, {}};
    std::vector<Unapplied>& unapplied = out.unapplied;
    // With no object to read, the current settings come back whole, including which rows are
    // enabled.
    if (!settings.is_object()) {
        unapplied.push_back(not_held("settings", settings));
        return out;
    }
    const json::Object& object = settings.as_object();

    if (const json::Value* group = object.find("group")) {
        // The type and size tests come before as_int64 so that it is called on a fitting integer
        // only. Groups 1 to 4 are accepted; 5 or the string "2" is reported and the current group
        // stays.
        if (group->is_integer() && group->fits_int64() && group->as_int64() >= 1 &&
            group->as_int64() <= 4)
            out.settings.group = static_cast<int>(group->as_int64());
        else
            unapplied.push_back(not_held("group", *group));
    }
    apply_flag(object, "make_backup", out.settings.make_backup, unapplied);
    apply_flag(object, "create_missing_group", out.settings.create_missing_group, unapplied);

    // A preset says which fields to change: the rows it does not name change nothing.
    for (RowState& row : out.settings.rows)
        row.enabled = false;
    // A preset without rows is not reported, but by now every row has been switched off.
    const json::Value* rows = object.find("rows");
    if (rows == nullptr)
        return out;
    if (!rows->is_array()) {
        unapplied.push_back(not_held("rows", *rows));
        return out;
    }
    for (const json::Value& entry : rows->as_array()) {
        // An entry that is no object, or has no string as its key, names no field, so it is
        // reported whole under "rows".
        const json::Value* key = entry.is_object() ? entry.find("key") : nullptr;
        if (key == nullptr || !key->is_string()) {
            unapplied.push_back(not_held("rows", entry));
            continue;
        }
        const std::string_view name = key->as_string();
        const std::optional<std::size_t> index = field_index(name);
        // The second test covers current settings that hold fewer rows than COMMON_FIELDS; the
        // index is used on both below.
        if (!index || *index >= out.settings.rows.size()) {
            unapplied.push_back({Unapplied::Why::unknown_field, std::string(name), {}});
            continue;
        }
        const FieldSpec& spec = COMMON_FIELDS[*index];
        RowState& row = out.settings.rows[*index];
        // An entry without "enabled" leaves its row off, though its value is still taken over.
        bool enabled = false;
        if (const json::Value* flag = entry.find("enabled")) {
            if (!flag->is_bool()) {
                unapplied.push_back(not_held(name, *flag));
                continue;
            }
            enabled = flag->as_bool();
        }
        // An entry without "value" keeps the text the row has now, which may come from an earlier
        // entry with the same key.
        std::string value_text = row.value_text;
        if (const json::Value* value = entry.find("value")) {
            const std::optional<std::string> text = text_of(*value);
            // row_as_picked can throw OperationError, which is not caught here, so row_holds has
            // to accept the text first.
            if (!text || !row_holds(spec, *text, pattern_id_options)) {
                unapplied.push_back(not_held(name, *value));
                continue;
            }
            // The text the control shows once set to the value, as the command line's --set.
            value_text = row_as_picked(spec, *text, pattern_id_options).value_text;
        }
        // The row is written only once both parts have passed, so a refused entry changes nothing
        // in it. When a key occurs twice, the last accepted entry wins.
        row.enabled = enabled;
        row.value_text = std::move(value_text);
    }
    return out;
}

}  // namespace velkin::blockstamp
