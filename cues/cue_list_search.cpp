// SPDX-License-Identifier: MIT
#include "cues/cue_list_search.h"

#include "cues/cue_name.h"
#include "cues/groups.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace velkin {

namespace {

constexpr std::string_view ROOT_PATH = "root";
constexpr std::string_view SHOW_PATTERN_CUE_PATH = "show.patternCue";
constexpr std::string_view TOP_LEVEL_CUE_KEYS[] = {"cues", "cue", "patternCue"};

// A non-empty array of objects, at least one of them cue-like. Every element is looked at, not
// only the ones the walk would descend into.
bool is_candidate(const json::Value& value)
{
    if (!value.is_array())
        return false;
    const json::Array& elements = value.as_array();
    if (elements.empty())
        return false;
    bool any_cue_like = false;
    for (const json::Value& element : elements) {
        if (!element.is_object())
            return false;
        any_cue_like = any_cue_like || is_cue_like(element);
    }
    return any_cue_like;
}

// Paths are kept as a tree of steps and spelled out only for the result, so a deep or wide
// document never costs a copy of its path per container.
struct PathStep {
    std::size_t parent;    // index into the step list; NO_PARENT for the root
    std::string_view key;  // member key, or empty for an array element
    std::size_t index;     // array index when key is empty
    bool is_member;
};
constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

std::string spell_path(const std::vector<PathStep>& steps, std::size_t last)
{
    std::vector<std::size_t> chain;
    for (std::size_t at = last; at != NO_PARENT; at = steps[at].parent)
        chain.push_back(at);
    std::string path(ROOT_PATH);
    // chain.back() is the root step itself.
    for (std::size_t i = chain.size() - 1; i-- > 0;) {
        const PathStep& step = steps[chain[i]];
        if (step.is_member) {
            path += '.';
            path += step.key;
        } else {
            char digits[24];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, step.index);
            path += '[';
            path.append(digits, end);
            path += ']';
        }
    }
    return path;
}

std::optional<CueList> search(json::Value& document)
{
    if (document.is_object()) {
        json::Value* show = document.find("show");
        if (show != nullptr && show->is_object()) {
            json::Value* pattern_cue = show->find("patternCue");
            if (pattern_cue != nullptr && is_candidate(*pattern_cue))
                return CueList{&pattern_cue->as_array(), std::string(SHOW_PATTERN_CUE_PATH)};
        }
        for (std::string_view key : TOP_LEVEL_CUE_KEYS) {
            json::Value* member = document.find(key);
            if (member != nullptr && is_candidate(*member))
                return CueList{&member->as_array(), std::string(key)};
        }
    }

    struct Pending {
        json::Value* container;
        std::size_t step;
    };
    std::vector<PathStep> steps{{NO_PARENT, {}, 0, false}};
    std::vector<Pending> stack{{&document, 0}};
    std::size_t visited = 0;
    while (!stack.empty() && visited < MAX_VISITED_CONTAINERS) {
        ++visited;
        const Pending top = stack.back();
        stack.pop_back();
        if (top.container->is_object()) {
            for (json::Member& member : top.container->as_object()) {
                const bool nested = member.value.is_object() || member.value.is_array();
                if (!nested)
                    continue;
                steps.push_back({top.step, member.key(), 0, true});
                if (is_candidate(member.value))
                    return CueList{&member.value.as_array(), spell_path(steps, steps.size() - 1)};
                stack.push_back({&member.value, steps.size() - 1});
            }
        } else if (top.container->is_array()) {
            json::Array& elements = top.container->as_array();
            const std::size_t limit = std::min(elements.size(), MAX_ARRAY_ELEMENTS_DESCENDED);
            for (std::size_t i = 0; i < limit; ++i) {
                json::Value& element = elements[i];
                if (!element.is_object() && !element.is_array())
                    continue;
                steps.push_back({top.step, {}, i, false});
                stack.push_back({&element, steps.size() - 1});
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_cue_like(const json::Value& value)
{
    if (!value.is_object())
        return false;
    for (std::string_view key : GROUP_KEYS)
        if (value.find(key) != nullptr)
            return true;
    return false;
}

std::optional<CueList> find_cue_list(json::Value& document)
{
    try {
        return search(document);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velkin
