// SPDX-License-Identifier: MIT
// The group remap over the cues of any document: new group n holds what old group mapping(n)
// held (or nothing), every other member keeps value and place, and a cue counts as changed
// exactly when some slot takes a block from another slot where not both were empty.
#include "fuzz_support.h"
#include "json/json.h"
#include "slotshuffle_core.h"

#include <algorithm>

using namespace velkin;
using namespace velkin::slotshuffle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::DocumentInput input(data, size);
    Mapping mapping = IDENTITY_MAPPING;
    if (input.choices.remaining_bytes() > 0)
        for (int& old : mapping)
            old = input.choices.ConsumeIntegralInRange(1, 4);
    else
        mapping = {2, 1, 3, 1};  // plain seeds: a swap and a copy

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
    const json::Array before = cues;

    const std::size_t changed = _apply_group_mapping_to_cues(cues, mapping);
    std::size_t expected_changed = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const json::Value& old_cue = before[i];
        const json::Value& new_cue = cues[i];
        if (!old_cue.is_object()) {
            FUZZ_CHECK(json::identical(old_cue, new_cue));
            continue;
        }
        auto empty = [&](std::size_t slot) {
            const json::Value* v = old_cue.find(GROUP_KEYS[slot]);
            return v == nullptr || v->is_null();
        };
        bool counts = false;
        for (std::size_t n = 0; n < 4; ++n) {
            const auto old = static_cast<std::size_t>(mapping[n] - 1);
            if (old != n && !(empty(n) && empty(old)))
                counts = true;
            const json::Value* now = new_cue.find(GROUP_KEYS[n]);
            if (empty(old))
                FUZZ_CHECK(now == nullptr);
            else
                FUZZ_CHECK(now != nullptr && json::identical(*now, *old_cue.find(GROUP_KEYS[old])));
        }
        if (counts)
            ++expected_changed;

        // Non-group members keep value and relative order; group members that stay keep their
        // place among them.
        const json::Object& o = old_cue.as_object();
        const json::Object& n = new_cue.as_object();
        std::size_t next = 0;
        for (const json::Member& member : o) {
            const json::Value* now = n.find(member.key());
            if (now == nullptr)
                continue;  // a group member whose slot ended up empty
            FUZZ_CHECK(n.index_of(member.key()) >= next);
            next = n.index_of(member.key()) + 1;
            bool group = false;
            for (std::string_view g : GROUP_KEYS)
                group = group || g == member.key();
            if (!group)
                FUZZ_CHECK(json::identical(*now, member.value));
        }
    }
    FUZZ_CHECK(changed == expected_changed);
    FUZZ_CHECK(is_permutation(mapping) ==
               (std::count(mapping.begin(), mapping.end(), 1) == 1 &&
                std::count(mapping.begin(), mapping.end(), 2) == 1 &&
                std::count(mapping.begin(), mapping.end(), 3) == 1));
    return 0;
}
