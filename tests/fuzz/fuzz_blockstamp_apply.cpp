// SPDX-License-Identifier: MIT
// The group settings apply over any document with a cue list: the counts asked in the
// confirmation are the counts reported after the save, only the chosen group's block of each cue
// changes (and in it only the chosen fields), every other member stays where and as it was, and
// the saved file reads back as the document in memory.
//
// The core has no in-memory apply of its own, so the whole apply_changes runs with a scripted
// interaction, saving (without backup) into a file on tmpfs.
#include "cue_list.h"
#include "cues/groups.h"
#include "fields.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "operations.h"
#include "showfile/show_file.h"
#include "userfiles/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

using namespace velkin;
using namespace velkin::blockstamp;

namespace {

class Script final : public Interaction {
public:
    std::vector<std::pair<std::string, std::string>> calls;  // kind, text
    bool answer = true;

    void error(const std::string&, const std::string& text) override { calls.emplace_back("error", text); }
    bool ask_yes_no(const std::string&, const std::string& text) override
    {
        calls.emplace_back("question", text);
        return answer;
    }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string& text,
                                            const std::string&, const std::string&) override
    {
        calls.emplace_back("changed_on_disk", text);
        return ChangedOnDiskChoice::cancel;
    }
    void reload_show() override { calls.emplace_back("reload", ""); }
    void information(const std::string&, const std::string& text) override
    {
        calls.emplace_back("information", text);
    }
    void log(const std::string& text) override { calls.emplace_back("log", text); }
    void refresh_preview() override { calls.emplace_back("refresh", ""); }
    QDateTime now() override { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)); }
};

Lang counting_lang()
{
    Lang lang;
    lang.code = "en";
    lang.data = {{"confirm_text", "{changed}|{type_changes}|{skipped}"},
                 {"done_text", "{changed}|{skipped}"},
                 {"save_failed", "save_failed {error}"}};
    return lang;
}

std::array<std::size_t, 3> numbers(const std::string& text)
{
    std::array<std::size_t, 3> out{};
    std::size_t at = 0;
    for (std::size_t& n : out) {
        const char* begin = text.data() + at;
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
        at = static_cast<std::size_t>(end - text.data()) + 1;
        if (at > text.size())
            break;
    }
    return out;
}

// Texts as the field rows hand them over: the usual values and some odd ones.
std::string value_text(FuzzedDataProvider& choices)
{
    static const char* const TYPICAL[] = {"0.5", "1", "1.0", "0", "0,25", "true", "false", "ja",
                                          "nan", "inf", "-0", "1e-5", "Beam", "", " 0.8 ", "2"};
    if (choices.ConsumeBool())
        return TYPICAL[choices.ConsumeIntegralInRange<std::size_t>(0, std::size(TYPICAL) - 1)];
    // Texts from widgets are always valid UTF-8.
    return drop_invalid_utf8(choices.ConsumeRandomLengthString(12));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::DocumentInput input(data, size);
    FuzzedDataProvider& choices = input.choices;
    const int group = choices.ConsumeIntegralInRange(1, 4);
    const bool create_missing = choices.ConsumeBool();
    // One to four distinct catalogue fields, each with a value text.
    std::vector<std::size_t> fields(COMMON_FIELDS.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = i;
    std::vector<RowState> rows;
    const int wanted = choices.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < wanted; ++i) {
        const std::size_t pick = choices.ConsumeIntegralInRange<std::size_t>(0, fields.size() - 1);
        const FieldSpec& spec = COMMON_FIELDS[fields[pick]];
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(pick));
        rows.push_back({true, std::string(spec.key), std::string(spec.type_name), value_text(choices)});
    }

    LoadedShow show;
    try {
        show.document = json::parse(input.document);
    } catch (const json::ParseError&) {
        return 0;
    }
    std::optional<CueList> found = find_cue_list(show.document);
    if (!found)
        return 0;
    show.cues = found->cues;
    show.cue_path = found->cue_path;
    show.path = fuzz::scratch_dir() / "show.json";
    const json::Array before = *show.cues;
    const json::Value document_before = show.document;
    const std::string_view key = group_key(group);
    const Lang lang = counting_lang();

    std::vector<Operation> operations;
    bool valid = true;
    try {
        operations = get_selected_operations(rows, true, lang);
    } catch (const OperationError&) {
        valid = false;
    }

    Script ui;
    apply_changes(&show, rows, group, false, create_missing, lang, ui);
    if (!valid) {
        FUZZ_CHECK(ui.calls.size() == 1 && ui.calls[0].first == "error");
        FUZZ_CHECK(json::identical(show.document, document_before));
        return 0;
    }
    const ChangeCounts counts =
        preview_change_counts(before, key, operations, create_missing, velkin::CueSelection());
    FUZZ_CHECK(!ui.calls.empty() && ui.calls[0].first == "question");
    const auto asked = numbers(ui.calls[0].second);
    FUZZ_CHECK(asked[0] == counts.would_change && asked[1] == counts.type_changes &&
               asked[2] == counts.skipped);

    // Cue by cue: what may change, and whether it did.
    FUZZ_CHECK(show.cues->size() == before.size());
    std::size_t changed = 0;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const json::Value& old_cue = before[i];
        const json::Value& new_cue = (*show.cues)[i];
        if (!old_cue.is_object()) {
            FUZZ_CHECK(json::identical(old_cue, new_cue));
            ++skipped;
            continue;
        }
        const json::Object& o = old_cue.as_object();
        const json::Object& n = new_cue.as_object();
        const json::Value* old_block = o.find(key);
        const bool created = (old_block == nullptr || old_block->is_null()) && create_missing;
        if (!created && (old_block == nullptr || !old_block->is_object())) {
            FUZZ_CHECK(json::identical(old_cue, new_cue));
            ++skipped;
            continue;
        }
        // Members other than the group keep value and place; a created block goes last unless
        // a null stood there.
        FUZZ_CHECK(n.size() == o.size() + (old_block == nullptr ? 1 : 0));
        for (std::size_t m = 0; m < o.size(); ++m) {
            FUZZ_CHECK(n.at(m).key() == o.at(m).key());
            if (o.at(m).key() != key)
                FUZZ_CHECK(json::identical(n.at(m).value, o.at(m).value));
        }
        if (old_block == nullptr)
            FUZZ_CHECK(n.at(n.size() - 1).key() == key);
        const json::Object empty;
        const json::Object& ob = created ? empty : old_block->as_object();
        const json::Value* new_block = n.find(key);
        FUZZ_CHECK(new_block != nullptr && new_block->is_object());
        const json::Object& nb = new_block->as_object();
        // In the block: fields not chosen keep value and place; chosen ones hold the new value
        // unless the old one was already the same.
        std::size_t added = 0;
        for (const Operation& op : operations)
            if (ob.find(op.key) == nullptr)
                ++added;
        FUZZ_CHECK(nb.size() == ob.size() + added);
        for (std::size_t m = 0; m < ob.size(); ++m) {
            FUZZ_CHECK(nb.at(m).key() == ob.at(m).key());
            const auto op = std::find_if(operations.begin(), operations.end(),
                                         [&](const Operation& x) { return x.key == ob.at(m).key(); });
            if (op == operations.end() || same_json_value(ob.at(m).value, op->value))
                FUZZ_CHECK(json::identical(nb.at(m).value, ob.at(m).value));
            else
                FUZZ_CHECK(json::identical(nb.at(m).value, op->value));
        }
        for (const Operation& op : operations)
            if (ob.find(op.key) == nullptr)
                FUZZ_CHECK(json::identical(*nb.find(op.key), op.value));
        if (!json::identical(json::Value(json::Object(ob)), *new_block))
            ++changed;
    }
    FUZZ_CHECK(changed == counts.would_change);
    FUZZ_CHECK(skipped == counts.skipped);

    // The save: either the done box with the same counts, or (only for a document that cannot be
    // written) the failure, with nothing reported as success.
    const auto& last = ui.calls.back();
    if (last.first == "information") {
        const auto done = numbers(last.second);
        FUZZ_CHECK(done[0] == counts.would_change && done[1] == counts.skipped);
        FUZZ_CHECK(json::identical(read_json(show.path), show.document));
    } else {
        FUZZ_CHECK(last.first == "error");
        bool writable = true;
        try {
            json::to_compact(show.document);
        } catch (const json::WriteError&) {
            writable = false;
        }
        FUZZ_CHECK(!writable);
        for (const auto& call : ui.calls)
            FUZZ_CHECK(call.first != "information" && call.first != "refresh");
    }
    return 0;
}
