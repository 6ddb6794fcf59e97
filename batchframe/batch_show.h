// SPDX-License-Identifier: MIT
// The show checks and the metadata steps that both batch tools share: which document is usable,
// what the name, identifier and description fields show, and how their texts go back into the
// copy that is saved.
#pragma once

#include "cues/change_record.h"
#include "document_edit.h"
#include "json/json.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velkin::batchframe {

// Walks over the cue list follow pointers from cue to cue; called before the walk reads cue i,
// this asks for the memory of the cues some steps ahead, so the walk does not wait on each cue
// in turn. Changes nothing.
void prefetch_cues_ahead(const json::Array& cues, std::size_t i) noexcept;

// The texts of the three metadata fields.
struct ShowMetadata {
    std::string name;
    std::string id;
    std::string description;
};

// The document's `show` object, or nullptr when the top level or its `show` is no object.
const json::Value* show_object_of(const json::Value& document);
json::Value* show_object_of(json::Value& document);

// The show's `patternCue` when it is an array, else nullptr.
const json::Array* cue_array_of(const json::Value& show);
json::Array* cue_array_of(json::Value& show);

// What the fields show for a loaded show: `name` and `description` when they are strings; the
// identifier from `ID` unless that is missing or empty-like (null, false, zero, "", [], {}), then
// from `id` likewise; a chosen value that is no string shows as the empty text.
ShowMetadata metadata_of(const json::Value& show);

// Writes the field texts, trimmed, into the show object. An empty text leaves its member alone;
// the identifier goes under `ID` when the show has that member, else under `id` when it has that
// one, else under a new `ID`. New members go last, existing ones keep their place.
void write_back_metadata(json::Value& show, const ShowMetadata& fields);
// The same through an edit that can take it back.
void write_back_metadata(json::Value& show, const ShowMetadata& fields, DocumentEdit& edit);

// The records of what write_back_metadata writes into `show` for `fields` (show.name, show.ID or
// show.id, show.description), made by the one comparison of two shows; empty when it writes
// nothing new.
ChangeRecords metadata_records(const json::Value& show, const ShowMetadata& fields);
// The copy that a save writes: a deep copy of the loaded document with the metadata written back.
// The document must hold a `show` object (the load refuses any other).
json::Value copy_with_metadata(const json::Value& document, const ShowMetadata& fields);

// A tool's change to the cue list, made through the edit; returns how many cues changed.
using CueChange = std::function<std::size_t(json::Array& cues, DocumentEdit& edit)>;
// The same, noting its change records into the last argument unless it is nullptr.
using RecordingChange =
    std::function<std::size_t(json::Array& cues, DocumentEdit& edit, ChangeRecords* records)>;

// What a save writes, and the tool's count of changed cues.
struct SaveCopy {
    json::Value document;
    std::size_t changed = 0;
};

// The whole save of a batch tool short of writing: the document with the metadata written back,
// then the tool's change on its `patternCue` when that is an array (0 changed otherwise). The
// document must hold a `show` object.
SaveCopy prepare_save(json::Value document, const ShowMetadata& fields, const CueChange& change);

// The same changes made to the document itself through the edit, which can take them back;
// returns the count of changed cues.
std::size_t change_for_save(json::Value& document, const ShowMetadata& fields,
                            const CueChange& change, DocumentEdit& edit);

}  // namespace velkin::batchframe
