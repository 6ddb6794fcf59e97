// SPDX-License-Identifier: MIT
#include "batch_show.h"

#include "cues/show_compare.h"
#include "cues/user_text.h"
#include "userfiles/settings.h"

#include <stdexcept>
#include <utility>

namespace velkin::batchframe {

namespace {

// Finds the show object and its cue list in a parsed document, reads the three metadata texts and
// writes them back together with a tool's change. Saving runs through change_for_save, which
// writes the metadata and then calls the change, both through one edit; prepare_save does this on
// a document it takes over. The records come from the same write-back applied to a small copy, so
// they follow the same rules as the save. Callers check for the show object first, since the save
// steps throw without it.
std::string string_or_empty(const json::Value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return std::string(value->as_string());
}

const json::Value* present_and_not_empty(const json::Value& show, std::string_view key)
{
    const json::Value* value = show.find(key);
    return value != nullptr && !value->is_empty_like() ? value : nullptr;
}

}  // namespace

void prefetch_cues_ahead(const json::Array& cues, std::size_t i) noexcept
{
    // Two steps: first a cue's object, and once that has arrived its member table.
    constexpr std::size_t AHEAD = 4;
    // At i = 0 this asks for the object of cue 8 and, below, for the members of cue 4; cue 8's
    // members follow at i = 4. Taking the object's address does not read the object. Near the end
    // of the list the bounds checks skip what is not there.
    if (i + 2 * AHEAD < cues.size() && cues[i + 2 * AHEAD].is_object())
        __builtin_prefetch(&cues[i + 2 * AHEAD].as_object());
    if (i + AHEAD < cues.size() && cues[i + AHEAD].is_object()) {
        const json::Object& object = cues[i + AHEAD].as_object();
        // An empty object has no first or last entry to take the address of.
        if (object.empty())
            return;
        const auto* first = reinterpret_cast<const char*>(&*object.begin());
        const auto* last = reinterpret_cast<const char*>(&*(object.end() - 1));
        // Steps run from the first entry to the start of the last: 160 bytes between them give
        // requests at 0, 64 and 128.
        for (const char* line = first; line <= last; line += 64)
            __builtin_prefetch(line);
    }
}

const json::Value* show_object_of(const json::Value& document)
{
    const json::Value* show = document.find("show");
    return show != nullptr && show->is_object() ? show : nullptr;
}

json::Value* show_object_of(json::Value& document)
{
    json::Value* show = document.find("show");
    return show != nullptr && show->is_object() ? show : nullptr;
}

const json::Array* cue_array_of(const json::Value& show)
{
    const json::Value* cues = show.find("patternCue");
    return cues != nullptr && cues->is_array() ? &cues->as_array() : nullptr;
}

json::Array* cue_array_of(json::Value& show)
{
    json::Value* cues = show.find("patternCue");
    return cues != nullptr && cues->is_array() ? &cues->as_array() : nullptr;
}

ShowMetadata metadata_of(const json::Value& show)
{
    const json::Value* id = present_and_not_empty(show, "ID");
    // With ID "" and id "A7" the field shows "A7". With ID 7 it shows nothing, because the number
    // is chosen and is no string, and id is not tried.
    if (id == nullptr)
        id = present_and_not_empty(show, "id");
    return {string_or_empty(show.find("name")), string_or_empty(id),
            string_or_empty(show.find("description"))};
}

void write_back_metadata(json::Value& show, const ShowMetadata& fields)
{
    DocumentEdit edit(false);
    write_back_metadata(show, fields, edit);
}

void write_back_metadata(json::Value& show, const ShowMetadata& fields, DocumentEdit& edit)
{
    json::Object& members = show.as_object();
    const std::string_view name = trim_space(fields.name);
    const std::string_view id = trim_space(fields.id);
    const std::string_view description = trim_space(fields.description);
    if (!name.empty())
        edit.set(members, "name", json::Value(name));
    if (!id.empty()) {
        // When both members exist, only ID is written. So a show with ID "" and id "A7", saved
        // with its own texts, gets "A7" under ID as well.
        const bool has_lower_only = !members.contains("ID") && members.contains("id");
        edit.set(members, has_lower_only ? "id" : "ID", json::Value(id));
    }
    if (!description.empty())
        edit.set(members, "description", json::Value(description));
}

ChangeRecords metadata_records(const json::Value& show, const ShowMetadata& fields)
{
    // Only the members the metadata touches are compared: the cues are none of them, and copying
    // them would cost a big show a deep copy for three texts.
    json::Value before = json::Value::object();
    // Both spellings of the identifier are copied, because the write-back looks at which of them
    // exist to choose its key; leaving one out could record the wrong member.
    for (const std::string_view key : {"name", "ID", "id", "description"})
        if (const json::Value* member = show.find(key))
            before.as_object().set(key, *member);
    json::Value after = before;
    write_back_metadata(after, fields);
    return compare_shows(json::Value(json::Object{{"show", std::move(before)}}),
                         json::Value(json::Object{{"show", std::move(after)}}));
}

json::Value copy_with_metadata(const json::Value& document, const ShowMetadata& fields)
{
    json::Value copy = document;
    json::Value* show = show_object_of(copy);
    if (show == nullptr)
        throw std::logic_error("the document holds no show object");
    write_back_metadata(*show, fields);
    return copy;
}

SaveCopy prepare_save(json::Value document, const ShowMetadata& fields, const CueChange& change)
{
    SaveCopy save{std::move(document), 0};
    DocumentEdit edit(false);
    save.changed = change_for_save(save.document, fields, change, edit);
    return save;
}

std::size_t change_for_save(json::Value& document, const ShowMetadata& fields,
                            const CueChange& change, DocumentEdit& edit)
{
    json::Value* show = show_object_of(document);
    if (show == nullptr)
        throw std::logic_error("the document holds no show object");
    // The metadata goes first and the cue list is looked up after it, since a new member may move
    // the show's entries.
    write_back_metadata(*show, fields, edit);
    json::Array* cues = cue_array_of(*show);
    // The metadata is already written at this point, so a count of 0 does not mean an unchanged
    // document.
    if (cues == nullptr)
        return 0;
    // Room for a few changes per cue; pages that no change needs are never touched.
    edit.reserve(4 * cues->size() + 8);
    return change(*cues, edit);
}

}  // namespace velkin::batchframe
