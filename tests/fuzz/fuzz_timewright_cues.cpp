// SPDX-License-Identifier: MIT
// The duration and transition change over the cues of any document: the settings are read as the
// rules say, each cue changes only in `duration` and `transition` as set, the count is the number
// of cues whose compact text changed, and the result writes and reads back.
#include "fuzz_support.h"
#include "json/json.h"
#include "timewright_core.h"
#include "userfiles/settings.h"

#include <optional>

using namespace velkin;
using namespace velkin::timewright;

namespace {

// A boolean draw chooses between a fixed text and up to 24 random bytes. Once the choice bytes run
// out, each draw gives its lowest value, so a seed that is only a document gets the random branch
// with an empty string.
std::string text_of(FuzzedDataProvider& choices)
{
    static const char* const TYPICAL[] = {"60", " 45 ", "-1", "+7", "007", "-0", "4.5", "",
                                          "  ", "FADE", "NONE", " x ", "99999999999999999999999"};
    // The range includes both ends, hence the size minus one; the full size would read past the
    // array.
    if (choices.ConsumeBool())
        return TYPICAL[choices.ConsumeIntegralInRange<std::size_t>(0, std::size(TYPICAL) - 1)];
    return drop_invalid_utf8(choices.ConsumeRandomLengthString(24));
}

// The integer a field text stands for, by the rules: blanks around, an optional sign, digits.
std::optional<std::string> expected_integer(std::string_view text)
{
    // Builds the canonical spelling the parsed value must have: " 45 " gives "45", "+7" and "007"
    // give "7", and "4.5" gives nothing.
    text = trim(text);
    std::string sign;
    // Takes one sign at most, so "+-7" leaves "-7" and fails the digit test below.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        sign = text[0] == '-' ? "-" : "";
        text.remove_prefix(1);
    }
    // The empty test is needed for blank fields and a lone sign, because a search in an empty text
    // finds no wrong character either.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Stops at the last digit, so "000" ends as "0" and not as an empty text.
    while (text.size() > 1 && text[0] == '0')
        text.remove_prefix(1);
    if (text == "0")
        sign.clear();
    return sign + std::string(text);
}

// Whether the cue's compact text changed. A cue holding an unwritable string (an unpaired
// surrogate, which the save then refuses) has no text; its values are compared instead.
bool text_changed(const json::Value& before, const json::Value& after)
{
    try {
        // If either side cannot be written, both are compared by value, so a text is never set
        // against a missing one.
        return json::to_compact(before) != json::to_compact(after);
    } catch (const json::WriteError&) {
        return !json::identical(before, after);
    }
}

}  // namespace

// Draws the settings before it parses the document. Input that is refused on the way ends the run
// with 0, while a broken rule aborts in FUZZ_CHECK. The order of the draws gives the choice bytes
// their meaning, so reordering them makes stored inputs stand for other settings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::DocumentInput input(data, size);
    FuzzedDataProvider& choices = input.choices;
    SettingsInput settings_input;
    settings_input.duration_mode = static_cast<DurationMode>(choices.ConsumeIntegralInRange(0, 2));
    settings_input.duration_text = text_of(choices);
    settings_input.transition_duration_mode =
        static_cast<TransitionDurationMode>(choices.ConsumeIntegralInRange(0, 2));
    settings_input.transition_duration_text = text_of(choices);
    settings_input.type_mode = static_cast<TransitionTypeMode>(choices.ConsumeIntegralInRange(0, 2));
    settings_input.type_text = text_of(choices);

    // Both number texts are checked whatever modes were drawn, before read_settings can end the
    // run.
    for (const std::string* t : {&settings_input.duration_text, &settings_input.transition_duration_text}) {
        const std::optional<json::Value> parsed = parse_integer(*t);
        const std::optional<std::string> expected = expected_integer(*t);
        if (parsed)
            FUZZ_CHECK(expected && parsed->is_integer() && parsed->integer_text() == *expected);
        else  // refused: no integer text, or longer than the document allows
            FUZZ_CHECK(!expected || expected->size() > json::MAX_INTEGER_DIGITS);
    }

    const SettingsResult result = read_settings(settings_input);
    if (result.error != SettingsError::none)
        return 0;
    const CueSettings& settings = result.settings;

    json::Value document;
    try {
        document = json::parse(input.document);
    } catch (const json::ParseError&) {
        return 0;
    }
    json::Value* show = document.find("show");
    json::Value* list = show != nullptr ? show->find("patternCue") : nullptr;
    if (list == nullptr || !list->is_array())
        return 0;
    json::Array& cues = list->as_array();
    // The change works in place, so the old cues must be copied first.
    const json::Array before = cues;
    (void)cue_overview_text(&cues);

    const std::size_t changed = apply_to_cues(cues, settings);
    std::size_t expected_changed = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const json::Value& old_cue = before[i];
        const json::Value& new_cue = cues[i];
        if (!old_cue.is_object()) {
            FUZZ_CHECK(json::identical(old_cue, new_cue));
            continue;
        }
        // Setting a value the cue already has does not count: a duration of 60 set to 60 leaves
        // the text as it was.
        if (text_changed(old_cue, new_cue))
            ++expected_changed;
        // Members other than duration and transition keep value and place.
        const json::Object& o = old_cue.as_object();
        const json::Object& n = new_cue.as_object();
        // Position m must hold the same key in both objects, so no old member may vanish or move,
        // and new members can only follow the old ones.
        std::size_t m = 0;
        for (const json::Member& member : o) {
            FUZZ_CHECK(m < n.size() && n.at(m).key() == member.key());
            if (member.key() != "duration" && member.key() != "transition")
                FUZZ_CHECK(json::identical(n.at(m).value, member.value));
            ++m;
        }
        // A set duration must be in every object cue, even one that had none. In the other branch
        // the pointer cannot be null, since the loop above found each old key again.
        const json::Value* duration = n.find("duration");
        if (settings.duration)
            FUZZ_CHECK(duration != nullptr && json::identical(*duration, *settings.duration));
        else if (o.find("duration") != nullptr)
            FUZZ_CHECK(json::identical(*duration, *o.find("duration")));

        const json::Value* old_t = o.find("transition");
        const json::Value* new_t = n.find("transition");
        // Removing the type does not count here, so a cue without a transition object is not given
        // one for it.
        const bool sets_something =
            settings.transition_duration || settings.type_mode == TransitionTypeMode::set;
        if (old_t != nullptr && old_t->is_object()) {
            FUZZ_CHECK(new_t != nullptr && new_t->is_object());
            for (const json::Member& member : old_t->as_object()) {
                // A type to be removed is exempt too, because the lookup below needs the member to
                // be there.
                const bool set_here =
                    (member.key() == "duration" && settings.transition_duration) ||
                    (member.key() == "type" && settings.type_mode != TransitionTypeMode::keep);
                if (!set_here)
                    FUZZ_CHECK(json::identical(*new_t->find(member.key()), member.value));
            }
        } else if (!sets_something) {
            FUZZ_CHECK((old_t == nullptr) == (new_t == nullptr));
            if (old_t != nullptr)
                FUZZ_CHECK(json::identical(*old_t, *new_t));
        } else {
            FUZZ_CHECK(new_t != nullptr && new_t->is_object());
            // A transition built from nothing holds just what was set: one member for a duration
            // or a type alone, two for both.
            FUZZ_CHECK(new_t->as_object().size() ==
                       (settings.transition_duration ? 1u : 0u) +
                           (settings.type_mode == TransitionTypeMode::set ? 1u : 0u));
        }
        if (new_t != nullptr && new_t->is_object()) {
            const json::Value* type = new_t->find("type");
            if (settings.type_mode == TransitionTypeMode::set)
                FUZZ_CHECK(type != nullptr && type->is_string() && type->as_string() == settings.type_text);
            if (settings.type_mode == TransitionTypeMode::remove)
                FUZZ_CHECK(type == nullptr);
            if (settings.transition_duration)
                FUZZ_CHECK(json::identical(*new_t->find("duration"), *settings.transition_duration));
        }
    }
    FUZZ_CHECK(changed == expected_changed);

    // The result writes and reads back as itself.
    std::string written;
    // The cues were changed inside the document, so this writes the edited version. A string that
    // parses but cannot be written ends the run here.
    try {
        written = json::to_indented(document, "\n");
    } catch (const json::WriteError&) {
        return 0;
    }
    FUZZ_CHECK(json::identical(json::parse(written), document));
    return 0;
}
