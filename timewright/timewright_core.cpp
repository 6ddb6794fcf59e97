// SPDX-License-Identifier: MIT
#include "timewright_core.h"

#include "batch_show.h"
#include "cues/cue_name.h"
#include "cues/user_text.h"
#include "userfiles/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace velkin::timewright {

namespace {

// Notes the records of one cue's changes, when asked for them (records nullptr: nothing).
struct CueNotes {
    ChangeRecords* records = nullptr;
    std::size_t index = 0;
    const json::Value* cue = nullptr;
    std::string label;  // made once, at the cue's first record (the tool never changes it)

    void note(std::string_view where, const json::Value* before, const json::Value* after)
    {
        if (records == nullptr)
            return;
        if (label.empty() && cue != nullptr)
            label = cue_label(*cue, index);
        std::optional<json::Value> old_value;
        if (before != nullptr)
            old_value = *before;
        std::optional<json::Value> new_value;
        if (after != nullptr)
            new_value = *after;
        const ChangeKind kind = change_kind(old_value, new_value);
        records->push_back({index + 1, label, std::string(where), kind, std::move(old_value),
                            std::move(new_value)});
    }
};

// Sets the member, which stands at `old` (nullptr: the object lacks it), and tells whether the
// object's compact text changed by it; `where` names it in the records.
bool set_member(json::Object& object, std::string_view key, json::Value* old,
                const json::Value& value, batchframe::DocumentEdit& edit, CueNotes& notes,
                std::string_view where)
{
    if (old != nullptr && json::identical(*old, value))
        return false;
    notes.note(where, old, &value);
    edit.set(object, key, old, value);
    return true;
}

// The compact JSON text; a value holding an unpaired surrogate cannot be written, and the overview
// then only names its kind.
std::string compact_text(const json::Value& value)
{
    try {
        return json::to_compact(value);
    } catch (const json::WriteError&) {
        return value.is_array() ? "<array>" : value.is_object() ? "<object>" : "<string>";
    }
}

// One overview value appended as overview_value_text gives it, without a string of its own.
void append_value(std::string& out, const json::Value& value)
{
    if (value.is_string()) {
        out += value.as_string();
    } else if (value.fits_int64()) {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value.as_int64());
        out.append(digits, end);
    } else {
        out += overview_value_text(value);
    }
}

// The members of an object by key, in one pass over it (a key occurs once in an object).
template <typename ObjectType, std::size_t N>
auto members_of(ObjectType& object, const std::array<std::string_view, N>& keys)
{
    std::array<decltype(&object.begin()->value), N> found{};
    std::size_t missing = N;
    for (auto& member : object) {
        const std::string_view key = member.key();
        for (std::size_t i = 0; i < N; ++i) {
            if (found[i] == nullptr && key == keys[i]) {
                found[i] = &member.value;
                --missing;
                break;
            }
        }
        if (missing == 0)
            break;
    }
    return found;
}

// `number` counts from 1, as the Cues row and blockstamp's labels do.
void append_line(std::string& out, std::size_t number, const json::Value& cue)
{
    out += '[';
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
    out += "] ";
    if (!cue.is_object()) {
        // Not a cue: listed as it stands in the file.
        out += compact_text(cue);
        out += '\n';
        return;
    }
    static constexpr std::array<std::string_view, 3> CUE_KEYS = {"name", "duration",
                                                                  "transition"};
    const auto [name, duration, transition] = members_of(cue.as_object(), CUE_KEYS);
    if (name != nullptr)
        append_value(out, *name);
    else
        out += "<ohne Name>";
    out += " | duration=";
    if (duration != nullptr)
        append_value(out, *duration);
    static constexpr std::array<std::string_view, 2> TRANSITION_KEYS = {"type", "duration"};
    std::array<const json::Value*, 2> fields{};
    if (transition != nullptr && transition->is_object())
        fields = members_of(transition->as_object(), TRANSITION_KEYS);
    out += ", transition.type=";
    if (fields[0] != nullptr)
        append_value(out, *fields[0]);
    else
        out += "<kein type>";
    out += ", transition.duration=";
    if (fields[1] != nullptr)
        append_value(out, *fields[1]);
    else
        out += "<kein duration>";
    out += '\n';
}

}  // namespace

std::optional<json::Value> parse_integer(std::string_view text)
{
    text = trim_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Leading zeros are allowed in the field ("007"), not in the document's integer text.
    const std::size_t first = text.find_first_not_of('0');
    std::string digits =
        first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
    if (negative && digits != "0")
        digits.insert(digits.begin(), '-');
    json::Value value = json::Value::integer_from_text(digits);
    if (value.is_null())
        return std::nullopt;
    return value;
}

SettingsResult read_settings(const SettingsInput& input)
{
    SettingsResult result;
    CueSettings& settings = result.settings;

    if (input.duration_mode == DurationMode::fixed) {
        settings.duration = parse_integer(input.duration_text);
        if (!settings.duration) {
            result.error = SettingsError::duration_number;
            return result;
        }
    } else if (input.duration_mode == DurationMode::infinite) {
        settings.duration = json::Value(-1);
    }

    if (input.transition_duration_mode == TransitionDurationMode::fixed) {
        settings.transition_duration = parse_integer(input.transition_duration_text);
        if (!settings.transition_duration) {
            result.error = SettingsError::transition_duration_number;
            return result;
        }
    } else if (input.transition_duration_mode == TransitionDurationMode::zero) {
        settings.transition_duration = json::Value(0);
    }

    settings.type_mode = input.type_mode;
    if (input.type_mode == TransitionTypeMode::set) {
        settings.type_text = std::string(trim_space(input.type_text));
        if (settings.type_text.empty()) {
            result.error = SettingsError::type_empty;
            return result;
        }
    }
    return result;
}

bool apply_to_cue(json::Value& cue, const CueSettings& settings)
{
    batchframe::DocumentEdit edit(false);
    return apply_to_cue(cue, settings, edit);
}

bool apply_to_cue(json::Value& cue, const CueSettings& settings, batchframe::DocumentEdit& edit)
{
    return apply_to_cue(cue, settings, edit, nullptr, 0);
}

bool apply_to_cue(json::Value& cue, const CueSettings& settings, batchframe::DocumentEdit& edit,
                  ChangeRecords* records, std::size_t index)
{
    if (!cue.is_object())
        return false;
    CueNotes notes{records, index, &cue, {}};
    json::Object& members = cue.as_object();
    bool changed = false;

    static constexpr std::array<std::string_view, 2> CUE_KEYS = {"duration", "transition"};
    auto [duration, transition] = members_of(members, CUE_KEYS);
    if (settings.duration) {
        changed |= set_member(members, "duration", duration, *settings.duration, edit, notes,
                              "duration");
        // A member added may have moved the others.
        if (duration == nullptr)
            transition = members.find("transition");
    }

    if (transition != nullptr && transition->is_object()) {
        // The cue's own transition object is changed where it stands; emptied by "delete", it
        // stays as an empty object.
        json::Object& fields = transition->as_object();
        static constexpr std::array<std::string_view, 2> TRANSITION_KEYS = {"duration", "type"};
        auto [transition_duration, type] = members_of(fields, TRANSITION_KEYS);
        if (settings.transition_duration) {
            changed |= set_member(fields, "duration", transition_duration,
                                  *settings.transition_duration, edit, notes,
                                  "transition.duration");
            if (transition_duration == nullptr)
                type = fields.find("type");
        }
        if (settings.type_mode == TransitionTypeMode::set) {
            changed |= set_member(fields, "type", type, json::Value(settings.type_text), edit,
                                  notes, "transition.type");
        } else if (settings.type_mode == TransitionTypeMode::remove && type != nullptr) {
            notes.note("transition.type", type, nullptr);
            changed |= edit.remove(fields, "type");
        }
        return changed;
    }

    // No transition object yet: one is made only when something is set in it, and it replaces a
    // transition that is no object in the same place.
    json::Object fresh;
    if (settings.transition_duration)
        fresh.set("duration", *settings.transition_duration);
    if (settings.type_mode == TransitionTypeMode::set)
        fresh.set("type", json::Value(settings.type_text));
    if (fresh.empty())
        return changed;
    // The new object is one change of the member, as a created block is: added where there was
    // none, replacing whatever stood there otherwise.
    json::Value made(std::move(fresh));
    notes.note("transition", transition, &made);
    edit.set(members, "transition", std::move(made));
    return true;
}

std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings)
{
    batchframe::DocumentEdit edit(false);
    return apply_to_cues(cues, settings, edit);
}

std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings,
                          batchframe::DocumentEdit& edit)
{
    return apply_to_cues(cues, settings, CueSelection(), edit);
}

std::size_t apply_to_cues(json::Array& cues, const CueSettings& settings,
                          const CueSelection& selection, batchframe::DocumentEdit& edit,
                          ChangeRecords* records)
{
    // Settings that keep everything change no cue: no need to visit them.
    if (!settings.duration && !settings.transition_duration &&
        settings.type_mode == TransitionTypeMode::keep)
        return 0;
    const bool every_cue = selection.is_all();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        batchframe::prefetch_cues_ahead(cues, i);
        if (!every_cue && !selection.selects(i, cues[i]))
            continue;
        if (apply_to_cue(cues[i], settings, edit, records, i))
            ++changed;
    }
    return changed;
}

std::string overview_value_text(const json::Value& value)
{
    switch (value.type()) {
    case json::Type::string:
        return std::string(value.as_string());
    case json::Type::integer:
        return value.integer_text();
    case json::Type::floating:
        return json::format_double(value.as_double());
    default:
        return compact_text(value);
    }
}

std::string cue_overview_text(const json::Array* cues, std::vector<std::size_t>* first_lines)
{
    if (first_lines != nullptr)
        first_lines->clear();
    if (cues == nullptr || cues->empty()) {
        if (first_lines != nullptr)
            first_lines->push_back(1);
        return std::string(NO_CUES_LINE) + '\n';
    }
    std::string out;
    out.reserve(cues->size() * 96);
    if (first_lines != nullptr)
        first_lines->reserve(cues->size() + 1);
    std::size_t line = 0;
    for (std::size_t i = 0; i < cues->size(); ++i) {
        batchframe::prefetch_cues_ahead(*cues, i);
        const std::size_t start = out.size();
        append_line(out, i + 1, (*cues)[i]);
        if (first_lines != nullptr) {
            first_lines->push_back(line);
            const std::string_view added = std::string_view(out).substr(start);
            line += static_cast<std::size_t>(std::count(added.begin(), added.end(), '\n'));
        }
    }
    if (first_lines != nullptr)
        first_lines->push_back(line);
    return out;
}

}  // namespace velkin::timewright
