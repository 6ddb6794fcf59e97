// SPDX-License-Identifier: MIT
// Cue list discovery over any document, against a reference walk written from the search rules:
// the same array (the very one inside the document) and the same path, the document untouched,
// and a label for every cue.
#include "cue_list.h"
#include "fuzz_support.h"
#include "json/json.h"

#include <optional>
#include <utility>
#include <vector>

using namespace velkin;

namespace {

// Every input that parses is searched both by find_cue_list and by the local reference walk, and
// the two must agree on whether a list exists, on its address and on its path. candidate decides
// what counts as a cue list, using cue_like and these keys; reference tries it on fixed places
// first and then on the tree. Both results point into document, so it has to stay alive and
// unmodified until the label checks are done.
const char* const GROUPS[] = {"params", "secondaryParams", "tertiaryParams", "quaternaryParams"};

bool cue_like(const json::Value& v)
{
    if (!v.is_object())
        return false;
    for (const char* key : GROUPS)
        if (v.find(key) != nullptr)
            return true;
    return false;
}

// One element that is no object rejects the whole array, even after a cue-like one, so the loop
// cannot stop early: [{"params":1},{}] passes, [{"params":1},3] does not.
bool candidate(const json::Value* v)
{
    if (v == nullptr || !v->is_array() || v->as_array().empty())
        return false;
    bool any = false;
    for (const json::Value& e : v->as_array()) {
        if (!e.is_object())
            return false;
        any = any || cue_like(e);
    }
    return any;
}

std::optional<std::pair<const json::Array*, std::string>> reference(const json::Value& document)
{
    if (document.is_object()) {
        const json::Value* show = document.find("show");
        if (show != nullptr && show->is_object() && candidate(show->find("patternCue")))
            return std::make_pair(&show->find("patternCue")->as_array(), std::string("show.patternCue"));
        for (const char* key : {"cues", "cue", "patternCue"})
            if (candidate(document.find(key)))
                return std::make_pair(&document.find(key)->as_array(), std::string(key));
    }
    // Last in, first out: the container pushed last is visited first. This order decides which of
    // several lists wins, so it must not change.
    std::vector<std::pair<const json::Value*, std::string>> stack = {{&document, "root"}};
    std::size_t visits = 0;
    while (!stack.empty() && visits < 20000) {
        ++visits;
        // A copy, not a reference, because pop_back destroys the element.
        const auto [container, path] = stack.back();
        stack.pop_back();
        if (container->is_object()) {
            for (const json::Member& m : container->as_object()) {
                const std::string child = path + "." + std::string(m.key());
                // Only object members are tested, so a list sitting directly inside another array,
                // or as the root, is not found by this walk.
                if (candidate(&m.value))
                    return std::make_pair(&m.value.as_array(), child);
                if (m.value.is_object() || m.value.is_array())
                    stack.emplace_back(&m.value, child);
            }
        } else if (container->is_array()) {
            const json::Array& items = container->as_array();
            for (std::size_t i = 0; i < items.size() && i < 200; ++i)
                if (items[i].is_object() || items[i].is_array())
                    stack.emplace_back(&items[i], path + "[" + std::to_string(i) + "]");
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::DocumentInput input(data, size);
    json::Value document;
    try {
        document = json::parse(input.document);
    } catch (const json::ParseError&) {
        return 0;
    }
    const json::Value before = document;

    const std::optional<blockstamp::CueList> found = blockstamp::find_cue_list(document);
    const auto expected = reference(document);
    FUZZ_CHECK(found.has_value() == expected.has_value());
    FUZZ_CHECK(json::identical(document, before));
    if (!found)
        return 0;
    // Compares addresses, so an equal copy of the array would fail.
    FUZZ_CHECK(found->cues == expected->first);
    FUZZ_CHECK(found->cue_path == expected->second);

    // The same search again gives the same answer.
    const std::optional<blockstamp::CueList> again = blockstamp::find_cue_list(document);
    FUZZ_CHECK(again && again->cues == found->cues && again->cue_path == found->cue_path);

    for (std::size_t i = 0; i < found->cues->size() && i < 64; ++i) {
        const std::string label = blockstamp::cue_label((*found->cues)[i], i);
        const std::string number = std::to_string(i + 1);
        // Index 8 gives "009". The size test keeps the unsigned subtraction from wrapping on
        // longer numbers.
        const std::string padded = std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
        FUZZ_CHECK(label.rfind(padded + "  ", 0) == 0);
        FUZZ_CHECK(label.size() > padded.size() + 2);
    }
    return 0;
}
