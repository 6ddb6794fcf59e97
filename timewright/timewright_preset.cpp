// SPDX-License-Identifier: MIT
#include "timewright_preset.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace velkin::timewright {

namespace {

using presets::Unapplied;

// Converts the three settings to a preset's JSON and back. Each setting becomes an object with a
// mode name and a text, and one name table per mode serves both directions, so whatever is written
// can be read again. Reading works on a copy of the current input and collects what it could not
// apply, leaving the caller to decide whether a partial result is acceptable.
template <typename Mode> using ModeNames = std::array<std::pair<Mode, std::string_view>, 3>;

// "keep" must stay the first entry of each table: the code below takes the front as its fallback
// mode.
constexpr ModeNames<DurationMode> DURATION_MODES = {{
    {DurationMode::keep, "keep"},
    {DurationMode::infinite, "infinite"},
    {DurationMode::fixed, "fixed"},
}};
constexpr ModeNames<TransitionDurationMode> TRANSITION_DURATION_MODES = {{
    {TransitionDurationMode::keep, "keep"},
    {TransitionDurationMode::zero, "zero"},
    {TransitionDurationMode::fixed, "fixed"},
}};
// The written name is "delete" although the mode is called remove. These names are stored in
// presets, so changing one makes presets already saved with it unreadable.
constexpr ModeNames<TransitionTypeMode> TYPE_MODES = {{
    {TransitionTypeMode::keep, "keep"},
    {TransitionTypeMode::set, "set"},
    {TransitionTypeMode::remove, "delete"},
}};

// The text is stored in every mode, so infinite with 60 beside it becomes {"mode": "infinite",
// "text": "60"} and the 60 returns on loading.
template <typename Mode>
json::Value setting_json(const ModeNames<Mode>& names, Mode mode, const std::string& text)
{
    std::string_view name = names.front().second;
    for (const auto& [value, written] : names)
        if (value == mode)
            name = written;
    json::Object object;
    object.set("mode", json::Value(name));
    object.set("text", json::Value(text));
    return json::Value(std::move(object));
}

// One setting of the preset: its mode and text when the preset gives them whole; "keep" with the
// text as it was when it leaves the setting out or gives something else, which is named.
template <typename Mode>
void apply_setting(const json::Object& settings, std::string_view name,
                   const ModeNames<Mode>& names, Mode& mode, std::string& text,
                   std::vector<Unapplied>& unapplied)
{
    const Mode keep = names.front().first;
    const json::Value* setting = settings.find(name);
    // A setting left out is no error: nothing is added to unapplied.
    if (setting == nullptr) {
        mode = keep;
        return;
    }
    const json::Value* mode_value = setting->is_object() ? setting->find("mode") : nullptr;
    const json::Value* text_value = setting->is_object() ? setting->find("text") : nullptr;
    std::optional<Mode> chosen;
    if (mode_value != nullptr && mode_value->is_string())
        for (const auto& [value, written] : names)
            if (written == mode_value->as_string())
                chosen = value;
    if (!chosen || (text_value != nullptr && !text_value->is_string())) {
        // Names the narrowest wrong part: the mode if it is present but unknown, the text if only
        // that is no string, else the whole setting. {"mode": "fixed", "text": 5} reports 5; a
        // bare 7 reports 7.
        const json::Value& named = !chosen && mode_value != nullptr ? *mode_value
                                   : chosen                         ? *text_value
                                                                    : *setting;
        unapplied.push_back({Unapplied::Why::value_not_held, std::string(name),
                             presets::value_text(named)});
        mode = keep;
        return;
    }
    mode = *chosen;
    // The text is optional: {"mode": "infinite"} applies and leaves the current text standing.
    if (text_value != nullptr)
        text = std::string(text_value->as_string());
}

}  // namespace

// The three keys must match those apply_preset_settings looks up; a key that differs would be
// taken as left out and silently become "keep".
json::Value preset_settings_json(const SettingsInput& input)
{
    json::Object object;
    object.set("duration", setting_json(DURATION_MODES, input.duration_mode, input.duration_text));
    object.set("transition_duration",
               setting_json(TRANSITION_DURATION_MODES, input.transition_duration_mode,
                            input.transition_duration_text));
    object.set("transition_type", setting_json(TYPE_MODES, input.type_mode, input.type_text));
    return json::Value(std::move(object));
}

PresetApplication apply_preset_settings(const json::Value& settings, const SettingsInput& current)
{
    PresetApplication out{current, {}};
    SettingsInput& input = out.input;
    // Without an object there is nothing to look up, so the current modes stay, unlike a single
    // bad setting, which falls back to "keep".
    if (!settings.is_object()) {
        out.unapplied.push_back(
            {Unapplied::Why::value_not_held, "settings", presets::value_text(settings)});
        return out;
    }
    const json::Object& object = settings.as_object();
    // The three are applied independently, so one bad setting does not hide the next and a single
    // pass reports them all.
    apply_setting(object, "duration", DURATION_MODES, input.duration_mode, input.duration_text,
                  out.unapplied);
    apply_setting(object, "transition_duration", TRANSITION_DURATION_MODES,
                  input.transition_duration_mode, input.transition_duration_text, out.unapplied);
    apply_setting(object, "transition_type", TYPE_MODES, input.type_mode, input.type_text,
                  out.unapplied);
    return out;
}

}  // namespace velkin::timewright
