// SPDX-License-Identifier: MIT
// The language files shipped in resources/: every language of a tool holds exactly the keys the
// tool looks up, and every template formats with the fields the tool fills in for that key.
//
// Two families: the JSON files of blockstamp (resources/lang/<code>.json), whose lookup always
// formats, and the key=value files shared by timewright and slotshuffle (resources/<code>.cfg),
// whose lookup turns backslash-n into a line break and formats only when it supplies fields.
#include "cli/text_format.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "userfiles/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One key the program looks up, with the named fields it supplies for it.
struct KeySpec {
    // A view of a literal in the tables below, so it stays valid for the whole run.
    std::string_view key;
    // The names a template may put in braces. A template need not use them all, but the languages
    // have to use the same ones.
    std::vector<std::string_view> fields;
};

// The order of the rows is free, since the tests look keys up by name. A new key has to be added
// here and to the JSON file of each language, or the key test fails on one side or the other. An
// empty list of fields does not mean that the template goes unformatted: here it is still
// formatted, with no values, so a field name in it is an error.
const std::vector<KeySpec> BLOCKSTAMP_KEYS = {
    // Labels of the main window.
    {"app_title", {}},
    {"language", {}},
    {"file_frame", {}},
    {"load_show_btn", {}},
    {"settings_frame", {}},
    {"target_group", {}},
    {"make_backup", {}},
    {"create_missing_group", {}},
    {"fields_frame", {}},
    {"enabled_col", {}},
    {"key_col", {}},
    {"type_col", {}},
    {"value_col", {}},
    {"select_none", {}},
    {"apply_btn", {}},
    {"apply_btn_selection", {"selected"}},
    {"apply_btn_selection_one", {"selected"}},
    {"preview_frame", {}},
    {"log_frame", {}},
    {"footer_author_duration", {}},
    {"help_link_label", {}},
    {"help_link_url", {}},
    // Messages.
    {"no_file_loaded", {}},
    {"load_show_title", {}},
    {"json_files", {}},
    {"all_files", {}},
    {"error", {}},
    {"no_cues_found", {}},
    {"file_loaded", {"path", "cuepath", "n"}},
    {"log_loaded_show", {"path", "n"}},
    {"failed_load", {}},
    {"preview_no_show", {}},
    {"preview_header", {"group", "key", "total", "present", "missing"}},
    {"preview_selected_fields", {}},
    {"preview_no_fields", {}},
    {"preview_group_missing", {}},
    {"range_error", {"key"}},
    {"invalid_value_error", {"error"}},
    {"no_fields_selected", {}},
    {"confirm_title", {}},
    {"confirm_text",
     {"path", "group", "key", "fields", "cues", "changed", "type_changes", "skipped"}},
    {"log_backup_created", {"path"}},
    {"save_failed", {"error"}},
    {"not_regular_file", {"path"}},
    {"show_not_writable", {"path"}},
    {"show_damaged", {"path", "backup", "error"}},
    {"log_saved", {"path", "changed", "skipped"}},
    {"done_title", {}},
    {"done_text", {"changed", "skipped"}},
    // The progress dialog of long actions.
    {"busy_reading", {}},
    {"busy_backup", {}},
    {"busy_writing", {}},
    {"busy_closing", {}},
    {"lang_no_file", {}},
    {"changed_on_disk_title", {}},
    {"changed_on_disk_text", {"path"}},
    {"changed_on_disk_reload", {}},
    {"changed_on_disk_overwrite", {}},
    {"hard_links_need_backup", {"path"}},
    {"folder_not_writable", {"folder"}},
    // The cue selection: its row, the preview's header, the refusals, the question and the log.
    {"cue_selection_label", {}},
    {"cue_selection_tooltip", {}},
    {"cue_name_label", {}},
    {"cue_name_tooltip", {}},
    {"preview_header_selection", {"group", "key", "selected", "total", "present", "missing"}},
    {"preview_selection_invalid", {"error"}},
    {"cue_selection_error_empty", {"entry", "position"}},
    {"cue_selection_error_not_a_number", {"entry", "position"}},
    {"cue_selection_error_zero", {"entry", "position"}},
    {"cue_selection_error_reversed", {"entry", "position"}},
    {"cue_selection_error_not_a_range", {"entry", "position"}},
    {"cue_selection_error_too_large", {"entry", "position"}},
    {"cue_selection_error_pattern_not_utf8", {"position"}},
    {"selection_invalid", {"error"}},
    {"selection_no_cue", {"selection"}},
    {"confirm_text_selection",
     {"path", "group", "key", "fields", "cues", "selected", "selection", "changed", "type_changes",
      "skipped"}},
    {"log_saved_selection", {"path", "selection", "selected", "cues", "changed", "skipped"}},
    // The menu bar of all three tools: File with the recent shows, Presets.
    {"menu_file", {}},
    {"menu_open_show", {}},
    {"menu_recent_shows", {}},
    {"menu_recent_none", {}},
    {"menu_recent_missing", {"path"}},
    {"menu_recent_clear", {}},
    {"menu_compare_with", {}},
    {"compare_no_show", {}},
    {"compare_all_files", {}},
    {"compare_not_a_show", {"reason"}},
    {"compare_title", {"old", "new"}},
    {"compare_equal", {"old", "new"}},
    {"menu_quit", {}},
    {"settings_notice_title", {}},
    {"settings_hard_links", {"path"}},
    {"settings_too_large", {"path"}},
    {"menu_presets", {}},
    {"menu_preset_save_as", {}},
    {"menu_preset_none", {}},
    {"menu_preset_skipped", {"file"}},
    {"menu_preset_manage", {}},
    {"menu_preset_rename", {}},
    {"menu_preset_delete", {}},
    {"preset_save_title", {}},
    {"preset_name_label", {}},
    {"preset_rename_title", {}},
    {"preset_rename_label", {"name"}},
    {"preset_error_title", {}},
    {"preset_name_invalid", {"max"}},
    {"preset_name_taken", {"name"}},
    {"preset_replace_title", {}},
    {"preset_replace_text", {"name"}},
    {"preset_delete_title", {}},
    {"preset_delete_text", {"name"}},
    {"preset_file_failed", {"error"}},
    {"preset_read_failed", {"name", "error"}},
    {"preset_partly_applied_title", {}},
    {"preset_partly_applied_text", {"name", "parts"}},
    {"preset_part_unknown_field", {"field"}},
    {"preset_part_value", {"part", "value"}},
    // The undo of the last apply: its button, menu entry, question, failure and log line.
    {"undo_btn", {}},
    {"menu_edit", {}},
    {"menu_undo_apply", {}},
    {"undo_title", {}},
    {"undo_text", {"path", "time", "backup"}},
    {"undo_text_no_backup", {"path", "time"}},
    {"undo_backup_unreadable", {"backup", "error"}},
    {"log_undone", {"path", "time"}},
    // The list of changes: the confirmation's details, the done box, the File menu.
    {"changes_title", {}},
    {"changes_col_cue", {}},
    {"changes_col_label", {}},
    {"changes_col_where", {}},
    {"changes_col_kind", {}},
    {"changes_col_before", {}},
    {"changes_col_after", {}},
    {"change_kind_changed", {}},
    {"change_kind_added", {}},
    {"change_kind_removed", {}},
    {"change_kind_block_created", {}},
    {"change_kind_type_changed", {}},
    {"changes_filter", {}},
    {"changes_all_fields", {}},
    {"changes_none", {}},
    {"changes_details_btn", {}},
    {"show_changes_btn", {}},
    {"show_changes_menu", {}},
    {"changes_title_apply", {"show", "time"}},
};

// Some keys stand in both tables because each family has files of its own; adding a key to one
// table does nothing for the other. In this family a row with an empty list must have no brace at
// all in its text, since the program shows such a text as it stands.
const std::vector<KeySpec> BATCH_KEYS = {
    // The shared frame.
    {"show_name_label", {}},
    {"show_id_label", {}},
    {"show_desc_label", {}},
    {"frame_log_title", {}},
    {"button_quit", {}},
    {"help_link_label", {}},
    {"help_link_url", {}},
    {"filedialog_open_title", {}},
    {"filedialog_save_title", {}},
    {"log_loading_show", {"path"}},
    {"busy_reading", {}},
    {"busy_writing", {}},
    {"busy_closing", {}},
    {"msg_error_load_title", {}},
    {"msg_error_load_file", {"error"}},
    {"msg_error_structure", {}},
    {"msg_warn_no_cues_title", {}},
    {"msg_warn_no_cues", {}},
    {"log_show_loaded", {"name", "id", "count"}},
    {"msg_warn_no_show_title", {}},
    {"msg_warn_no_show", {}},
    {"msg_error_save_title", {}},
    {"msg_error_save_body", {"error"}},
    {"msg_error_not_regular_file", {"path"}},
    {"msg_error_file_not_writable", {"path"}},
    {"msg_info_done_title", {}},
    {"msg_changed_on_disk_title", {}},
    {"msg_changed_on_disk_body", {"path"}},
    {"button_reload", {}},
    {"button_overwrite", {}},
    {"msg_error_hard_links", {"path"}},
    {"msg_error_folder_not_writable", {"folder"}},
    // timewright.
    {"app_title_duration", {}},
    {"label_source_show_json_duration", {}},
    {"hint_duration_info", {}},
    {"hint_duration_info_selection", {"selected"}},
    {"hint_duration_info_selection_one", {"selected"}},
    {"frame_meta_title_duration", {}},
    {"frame_settings_title", {}},
    {"frame_settings_title_selection", {"selected"}},
    {"frame_settings_title_selection_one", {"selected"}},
    {"frame_dur_title", {}},
    {"dur_keep", {}},
    {"dur_infinite", {}},
    {"dur_fixed_label", {}},
    {"dur_hint", {}},
    {"frame_trans_dur_title", {}},
    {"trans_dur_keep", {}},
    {"trans_dur_zero", {}},
    {"trans_dur_fixed_label", {}},
    {"frame_trans_type_title", {}},
    {"trans_type_keep", {}},
    {"trans_type_set_label", {}},
    {"trans_type_delete", {}},
    {"trans_type_hint", {}},
    {"frame_overview_title", {}},
    {"button_apply_save", {}},
    {"footer_author_duration", {}},
    {"msg_error_type_title", {}},
    {"msg_error_type_empty", {}},
    {"msg_error_number_title", {}},
    {"msg_error_number_body", {}},
    {"log_save_done_duration", {"path", "changed"}},
    {"msg_info_done_body_duration", {"changed"}},
    // slotshuffle.
    {"app_title_groups", {}},
    {"label_source_show_json_groups", {}},
    {"hint_groups_info", {}},
    {"hint_groups_info_selection", {"selected"}},
    {"hint_groups_info_selection_one", {"selected"}},
    {"frame_meta_title_groups", {}},
    {"frame_map_title_groups", {}},
    {"map_info_text", {}},
    {"map_group_line", {"new"}},
    {"map_hint_text", {}},
    {"button_save_as", {}},
    {"footer_author_groups", {}},
    {"msg_confirm_mapping_title", {}},
    {"msg_confirm_mapping_body", {}},
    {"msg_confirm_mapping_body_selection", {"selected"}},
    {"msg_confirm_mapping_body_selection_one", {"selected"}},
    {"log_mapping_header", {}},
    {"log_mapping_line", {"new", "old"}},
    {"log_save_done", {"path", "changed"}},
    {"msg_info_done_body", {"changed"}},
    // The cue selection of both tools: its row and status, its refusals.
    {"cue_selection_label", {}},
    {"cue_selection_tooltip", {}},
    {"cue_name_label", {}},
    {"cue_name_tooltip", {}},
    {"cue_selection_error_empty", {"entry", "position"}},
    {"cue_selection_error_not_a_number", {"entry", "position"}},
    {"cue_selection_error_zero", {"entry", "position"}},
    {"cue_selection_error_reversed", {"entry", "position"}},
    {"cue_selection_error_not_a_range", {"entry", "position"}},
    {"cue_selection_error_too_large", {"entry", "position"}},
    {"cue_selection_error_pattern_not_utf8", {"position"}},
    {"cue_selection_status", {"selected", "total"}},
    {"cue_selection_invalid_status", {"error"}},
    {"msg_error_selection_title", {}},
    {"msg_error_selection_body", {"error"}},
    {"msg_error_selection_no_cue", {"selection"}},
    // The menu bar of all three tools: File with the recent shows, Presets.
    {"menu_file", {}},
    {"menu_open_show", {}},
    {"menu_recent_shows", {}},
    {"menu_recent_none", {}},
    {"menu_recent_missing", {"path"}},
    {"menu_recent_clear", {}},
    {"menu_compare_with", {}},
    {"compare_no_show", {}},
    {"compare_all_files", {}},
    {"compare_not_a_show", {"reason"}},
    {"compare_title", {"old", "new"}},
    {"compare_equal", {"old", "new"}},
    {"menu_quit", {}},
    {"settings_notice_title", {}},
    {"settings_hard_links", {"path"}},
    {"settings_too_large", {"path"}},
    {"menu_presets", {}},
    {"menu_preset_save_as", {}},
    {"menu_preset_none", {}},
    {"menu_preset_skipped", {"file"}},
    {"menu_preset_manage", {}},
    {"menu_preset_rename", {}},
    {"menu_preset_delete", {}},
    {"preset_save_title", {}},
    {"preset_name_label", {}},
    {"preset_rename_title", {}},
    {"preset_rename_label", {"name"}},
    {"preset_error_title", {}},
    {"preset_name_invalid", {"max"}},
    {"preset_name_taken", {"name"}},
    {"preset_replace_title", {}},
    {"preset_replace_text", {"name"}},
    {"preset_delete_title", {}},
    {"preset_delete_text", {"name"}},
    {"preset_file_failed", {"error"}},
    {"preset_read_failed", {"name", "error"}},
    {"preset_partly_applied_title", {}},
    {"preset_partly_applied_text", {"name", "parts"}},
    {"preset_part_unknown_field", {"field"}},
    {"preset_part_value", {"part", "value"}},
    // The list of changes behind "Review changes".
    {"changes_title", {}},
    {"changes_col_cue", {}},
    {"changes_col_label", {}},
    {"changes_col_where", {}},
    {"changes_col_kind", {}},
    {"changes_col_before", {}},
    {"changes_col_after", {}},
    {"change_kind_changed", {}},
    {"change_kind_added", {}},
    {"change_kind_removed", {}},
    {"change_kind_block_created", {}},
    {"change_kind_type_changed", {}},
    {"changes_filter", {}},
    {"changes_all_fields", {}},
    {"changes_none", {}},
    {"review_changes_btn", {}},
};

// Each code becomes a file name in both families: "de" stands for resources/lang/de.json and
// resources/de.cfg. The first code matters, as the first usable template is the one the other
// languages are compared with. A new language needs its code here and a file in each of the two
// places.
constexpr std::array<std::string_view, 4> LANGUAGE_CODES = {"de", "en", "fr", "es"};

// The entries of one language file in file order: key and template as the program sees it.
using Entries = std::vector<std::pair<std::string, std::string>>;

// What sets the two families apart, so that one set of tests can serve both: where a file lies,
// how it is read and when a template is formatted. GoogleTest copies its parameters; the keys are
// held by pointer so that the copies share one table.
struct Family {
    const char* name;
    const std::vector<KeySpec>* keys;
    fs::path (*path_of)(std::string_view code);
    Entries (*read)(const fs::path& path);
    // The key=value lookup shows a template without fields as it stands, braces and all.
    bool formats_only_with_fields;
};

fs::path blockstamp_path(std::string_view code)
{
    return fs::path(VELKIN_SOURCE_DIR) / "resources" / "lang" / (std::string(code) + ".json");
}

fs::path batch_path(std::string_view code)
{
    return fs::path(VELKIN_SOURCE_DIR) / "resources" / (std::string(code) + ".cfg");
}

// Non-string members are reported here and left out, so the key checks still name them as missing.
Entries read_json_entries(const fs::path& path)
{
    // Filled in file order and returned as far as it got, so a fault in one member does not hide
    // the others.
    Entries entries;
    const velkin::json::Value document = velkin::read_json(path);
    if (!document.is_object()) {
        ADD_FAILURE() << path << ": the top level is not an object";
        // With nothing in the list the key test goes on to name each key as missing, next to the
        // failure reported here.
        return entries;
    }
    for (const velkin::json::Member& member : document.as_object()) {
        if (!member.value.is_string()) {
            ADD_FAILURE() << path << ": the value of " << member.key() << " is not a string";
            continue;
        }
        // Copied into strings, because the document ends with this function and the entries
        // outlive it.
        entries.emplace_back(std::string(member.key()), std::string(member.value.as_string()));
    }
    return entries;
}

// Repeats the program's own treatment of the key=value files, so the tests see the text a user
// would see. Only the pair of backslash and n is changed: the four characters `a\nb` become a, a
// line break and b. There is no way to escape a backslash; in `\\n` the first one stays and the
// second makes the line break.
std::string with_line_breaks(std::string_view value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The test of the length comes before the look at the next character, so a backslash at
        // the very end is kept and nothing past the text is read.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            text += '\n';
            // Steps over the n, which would otherwise be added behind the line break.
            ++i;
        } else {
            text += value[i];
        }
    }
    return text;
}

Entries read_cfg_entries(const fs::path& path)
{
    const std::string bytes = velkin::read_file_bytes(path);
    // If dropping invalid bytes changes nothing, there were none. Comparing the bytes with
    // themselves this way uses the program's own idea of valid text.
    EXPECT_EQ(velkin::drop_invalid_utf8(bytes), bytes) << path << " is not clean UTF-8";
    Entries entries;
    // The search for backslashes works on the raw value and goes on two characters after each
    // find, so the n of a good pair is passed over with it. A backslash as the last character
    // fails the length test and is reported like one before another letter.
    for (auto& [key, value] : velkin::parse_key_value_lines(bytes)) {
        // A lone backslash would be shown as it stands; only the line-break pair is meant.
        for (std::size_t i = value.find('\\'); i != std::string::npos;
             i = value.find('\\', i + 2))
            EXPECT_TRUE(i + 1 < value.size() && value[i + 1] == 'n')
                << path << ": " << key << " holds a backslash that is not a line break";
        // The conversion has to come after the check above, because it takes away the good pairs
        // that the check needs to see.
        entries.emplace_back(key, with_line_breaks(value));
    }
    return entries;
}

// False, because this tool's lookup formats each template, with or without fields.
const Family BLOCKSTAMP_FAMILY{"Blockstamp", &BLOCKSTAMP_KEYS, blockstamp_path, read_json_entries,
                               false};
const Family BATCH_FAMILY{"BatchTools", &BATCH_KEYS, batch_path, read_cfg_entries, true};

// GoogleTest finds this by the namespace of its argument, so it has to stand in the same one as
// Family. Without it a failure would print the raw bytes of the parameter.
void PrintTo(const Family& family, std::ostream* os)
{
    *os << family.name;
}

// One file after reading, under the code it was read for. The code is a view of a literal, so it
// may outlive the list it was taken from.
struct LanguageFile {
    std::string_view code;
    Entries entries;
};

// Reads the files of a family and gives back one item for each code, in the order of the list of
// codes, even for a file that could not be read. Tests can therefore count on the German one being
// first.
std::vector<LanguageFile> read_family(const Family& family)
{
    std::vector<LanguageFile> files;
    for (std::string_view code : LANGUAGE_CODES) {
        const fs::path path = family.path_of(code);
        SCOPED_TRACE(path.string());
        // An exception that left this function would end the whole test; caught here, it costs one
        // language and the others are still checked.
        try {
            files.push_back({code, family.read(path)});
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot read: " << e.what();
            // An empty item in place of the unreadable file, so its keys are reported as missing
            // and the order of the languages stays the same.
            files.push_back({code, {}});
        }
    }
    return files;
}

// Gives a pointer into the entries, valid only while the file they belong to is there, or null if
// the key is missing. A key defined twice gives its first template here; the key test reports the
// doubling.
const std::string* find_template(const Entries& entries, std::string_view key)
{
    for (const auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

// A value for each field that cannot occur in any template, so the output tells which fields
// the template used.
std::string marker_for(std::string_view field)
{
    // The two control characters close the name off on both sides. Without them the marker of
    // "path" would be found inside that of "cuepath", and that of "n" in almost any text, although
    // the template for file_loaded did not use them.
    return "\x01" + std::string(field) + "\x02";
}

// Stands in for the values the program would supply: exactly the fields of the row, so a template
// that names another field fails to format.
velkin::NamedValues markers_for(const KeySpec& spec)
{
    velkin::NamedValues values;
    for (std::string_view field : spec.fields)
        values.emplace_back(field, marker_for(field));
    return values;
}

class LanguageFiles : public ::testing::TestWithParam<Family> {
protected:
    // Valid as long as the test runs, since the parameter belongs to GoogleTest.
    const Family& family() const { return GetParam(); }
};

TEST_P(LanguageFiles, EachLanguageHoldsExactlyTheKeysTheToolLooksUp)
{
    // A set of the keys in the table, used in both directions below: keys in the file that are not
    // in the table, and keys in the table that are not in the file.
    std::set<std::string_view> expected;
    // insert reports whether the key was new, so a row written twice in the table fails here and
    // is not silently merged.
    for (const KeySpec& spec : *family().keys)
        EXPECT_TRUE(expected.insert(spec.key).second) << "key listed twice: " << spec.key;

    // Each language matches the table exactly, so the four files also agree with each other.
    for (const LanguageFile& file : read_family(family())) {
        SCOPED_TRACE(std::string(file.code));
        // Counts the definitions before judging them, so a key defined three times gives one
        // message with the number and not three messages.
        std::map<std::string, int> seen;
        for (const auto& entry : file.entries)
            ++seen[entry.first];
        for (const auto& [key, count] : seen) {
            // The JSON reader keeps one member for a repeated key, so a count above 1 can come
            // only from the key=value files.
            EXPECT_EQ(count, 1) << "defined " << count << " times (the last one wins): " << key;
            // Catches a misspelt key from the other side: the right name is reported as missing
            // and the wrong one as not looked up.
            EXPECT_TRUE(expected.count(key)) << "key the tool never looks up: " << key;
        }
        for (std::string_view key : expected)
            EXPECT_TRUE(seen.count(std::string(key))) << "missing key: " << key;
    }
}

TEST_P(LanguageFiles, EveryTemplateFormatsWithTheFieldsOfItsKey)
{
    for (const LanguageFile& file : read_family(family())) {
        for (const KeySpec& spec : *family().keys) {
            SCOPED_TRACE(std::string(file.code) + " " + std::string(spec.key));
            // The template is already in the form the program uses, with line breaks put in for
            // the key=value files.
            const std::string* templ = find_template(file.entries, spec.key);
            if (templ == nullptr)
                continue;  // reported by the key test
            // White space alone counts as empty too, since a label made of blanks would show
            // nothing.
            EXPECT_FALSE(velkin::trim(*templ).empty()) << "empty text";

            // Only the key=value family turns off here. For the JSON family a row without fields
            // goes on to be formatted, where a stray brace makes the formatting fail.
            if (spec.fields.empty() && family().formats_only_with_fields) {
                EXPECT_EQ(templ->find_first_of("{}"), std::string::npos)
                    << "shown unformatted, so braces would appear as typed: " << *templ;
                // Skips the formatting because the program would not format this text either.
                continue;
            }
            const velkin::NamedValues values = markers_for(spec);
            // Gives no text if the template does not fit the values, which is what the next check
            // reports. Fields that are supplied but not used are no error here; the test of equal
            // fields deals with those.
            const auto text = velkin::format_named(*templ, values);
            EXPECT_TRUE(text.has_value())
                << "names a field the tool does not supply, or braces do not pair: " << *templ;
        }
    }
}

// A translation that drops or adds a field against the German one loses information the user
// sees in the other languages (a path, a count).
TEST_P(LanguageFiles, AllLanguagesUseTheSameFieldsPerKey)
{
    // Read once and kept, as the loop below goes through the files again for each key.
    const std::vector<LanguageFile> files = read_family(family());
    for (const KeySpec& spec : *family().keys) {
        // Without fields there is nothing to compare, and the check for unused fields below would
        // fail for no reason.
        if (spec.fields.empty())
            continue;
        SCOPED_TRACE(std::string(spec.key));
        const velkin::NamedValues values = markers_for(spec);
        // Optional, to tell "no language seen yet" from "a language that uses no field"; an empty
        // set could mean either.
        std::optional<std::set<std::string_view>> reference;
        for (const LanguageFile& file : files) {
            SCOPED_TRACE(std::string(file.code));
            const std::string* templ = find_template(file.entries, spec.key);
            // A missing template is left to the key test, so that one mistake is not reported
            // twice.
            if (templ == nullptr)
                continue;
            const auto text = velkin::format_named(*templ, values);
            if (!text)
                continue;  // reported by the formatting test
            // Worked out from the formatted text and not by searching the template for braces, so
            // the program's own rules decide what counts as a field.
            std::set<std::string_view> used;
            for (std::string_view field : spec.fields)
                if (text->find(marker_for(field)) != std::string::npos)
                    used.insert(field);
            // The tool supplies fields for this key because the text depends on them; a template
            // that shows none has most likely lost them in translation.
            EXPECT_FALSE(used.empty()) << "uses none of its fields: " << *templ;
            // The first template that can be used sets the standard, German unless that one is
            // missing or does not format. If it shows path and changed, an English one that also
            // shows skipped fails, and so does a French one without path.
            if (!reference)
                reference = used;
            else
                EXPECT_EQ(used, *reference) << *templ;
        }
    }
}

TEST_P(LanguageFiles, HelpLinkOpensASecureAddress)
{
    for (const LanguageFile& file : read_family(family())) {
        SCOPED_TRACE(std::string(file.code));
        const std::string* url = find_template(file.entries, "help_link_url");
        // Ends the test for the family, because the pointer is used on the next line.
        ASSERT_NE(url, nullptr);
        EXPECT_TRUE(url->starts_with("https://")) << *url;
        // A blank or a line break inside the address would spoil the link. In the key=value files
        // a line break can also come from a backslash and n in the value, which has been turned
        // into one by now.
        EXPECT_EQ(url->find_first_of(" \t\r\n"), std::string::npos) << *url;
    }
}

// Runs each TEST_P above once for each of the two families. A further family needs only a Family
// object and a place in this list.
INSTANTIATE_TEST_SUITE_P(Families, LanguageFiles,
                         ::testing::Values(BLOCKSTAMP_FAMILY, BATCH_FAMILY),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             // GoogleTest makes this a part of the test's name, so it has to be
                             // different for each family and consist of letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

// blockstamp never turns backslash-n into a line break; a JSON text holding the two characters
// (copied from a .cfg file) would show them.
TEST(BlockstampLanguageFiles, TemplatesHoldNoBackslash)
{
    for (const LanguageFile& file : read_family(BLOCKSTAMP_FAMILY)) {
        for (const auto& [key, templ] : file.entries) {
            SCOPED_TRACE(std::string(file.code) + " " + key);
            // Looks at the text after the JSON reader has resolved its escapes. A line break
            // written as `\n` in the file is a real line break by now and passes; only `\\n`, a
            // backslash meant as text, is left to be found.
            EXPECT_EQ(templ.find('\\'), std::string::npos) << templ;
        }
    }
}

// The two batch tools share the language files; each footer names its own tool.
TEST(BatchLanguageFiles, ToolsHaveDistinctAuthorLines)
{
    for (const LanguageFile& file : read_family(BATCH_FAMILY)) {
        SCOPED_TRACE(std::string(file.code));
        const std::string* duration = find_template(file.entries, "footer_author_duration");
        const std::string* groups = find_template(file.entries, "footer_author_groups");
        // Both have to be there before they are compared, as the comparison follows the pointers.
        ASSERT_NE(duration, nullptr);
        ASSERT_NE(groups, nullptr);
        // Compares within one language: the likely slip is a footer copied from the other tool and
        // left unchanged.
        EXPECT_NE(*duration, *groups);
    }
}

}  // namespace
