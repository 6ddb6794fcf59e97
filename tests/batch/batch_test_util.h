// SPDX-License-Identifier: MIT
// Set-up shared by the batch tool tests: a program folder with small language files, show files
// in it, and widget look-ups.
#pragma once

#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace velkin::testing {

// Language texts of the tests: each key of the frame and both tools, with every placeholder,
// marked by language so a switch can be seen.
inline std::string language_file_text(std::string_view code)
{
    // The mark put in front of the texts: for "de" it is "[de] ", so a test can tell from a label
    // which language it came from.
    const std::string tag = "[" + std::string(code) + "] ";
    std::string text = "# test texts\n";
    // Keys whose text takes no placeholder. Their value is the tag and the key itself, so a wrong
    // label in a failed test names the key it was filled from. A new key with a placeholder
    // belongs with the lines below the loop.
    const char* const plain_keys[] = {"show_name_label",
                                      "show_id_label",
                                      "show_desc_label",
                                      "frame_log_title",
                                      "button_quit",
                                      "help_link_label",
                                      "filedialog_open_title",
                                      "filedialog_save_title",
                                      "msg_error_load_title",
                                      "msg_error_structure",
                                      "msg_warn_no_cues_title",
                                      "msg_warn_no_cues",
                                      "msg_warn_no_show_title",
                                      "msg_warn_no_show",
                                      "msg_error_save_title",
                                      "msg_info_done_title",
                                      "app_title_duration",
                                      "label_source_show_json_duration",
                                      "hint_duration_info",
                                      "frame_meta_title_duration",
                                      "frame_settings_title",
                                      "frame_dur_title",
                                      "dur_keep",
                                      "dur_infinite",
                                      "dur_fixed_label",
                                      "dur_hint",
                                      "frame_trans_dur_title",
                                      "trans_dur_keep",
                                      "trans_dur_zero",
                                      "trans_dur_fixed_label",
                                      "frame_trans_type_title",
                                      "trans_type_keep",
                                      "trans_type_set_label",
                                      "trans_type_delete",
                                      "trans_type_hint",
                                      "frame_overview_title",
                                      "button_apply_save",
                                      "footer_author_duration",
                                      "msg_error_type_title",
                                      "msg_error_type_empty",
                                      "msg_error_number_title",
                                      "msg_error_number_body",
                                      "app_title_groups",
                                      "label_source_show_json_groups",
                                      "hint_groups_info",
                                      "frame_meta_title_groups",
                                      "frame_map_title_groups",
                                      "map_info_text",
                                      "map_hint_text",
                                      "button_save_as",
                                      "footer_author_groups",
                                      "msg_confirm_mapping_title",
                                      "msg_confirm_mapping_body",
                                      "log_mapping_header",
                                      "busy_reading",
                                      "busy_writing",
                                      "busy_closing",
                                      "cue_selection_label",
                                      "cue_selection_tooltip",
                                      "cue_name_label",
                                      "cue_name_tooltip",
                                      "msg_error_selection_title"};
    // For "de" and button_quit this adds the line "button_quit = [de] button_quit".
    for (const char* key : plain_keys)
        text += std::string(key) + " = " + tag + key + "\n";
    // The one value without the tag: the help link opens an address when it begins with http, and
    // a tag in front would stop that.
    text += "help_link_url = https://example.org/help/" + std::string(code) + "\n";
    // From here on the names in braces are filled in by the program. Loading a show named Gala
    // with the ID A1 and two cues logs "[de] loaded name=Gala id=A1 count=2", which the frame
    // tests compare word for word.
    text += "log_loading_show = " + tag + "loading {path}\n";
    text += "msg_error_load_file = " + tag + "cannot load: {error}\n";
    text += "log_show_loaded = " + tag + "loaded name={name} id={id} count={count}\n";
    text += "msg_error_save_body = " + tag + "cannot save: {error}\n";
    text += "log_save_done_duration = " + tag + "saved {path} changed={changed}\n";
    text += "msg_info_done_body_duration = " + tag + "done changed={changed}\n";
    text += "map_group_line = " + tag + "new group {new} from\n";
    text += "log_mapping_line = " + tag + "new {new} <- old {old}\n";
    text += "log_save_done = " + tag + "saved {path} changed={changed}\n";
    text += "msg_info_done_body = " + tag + "done changed={changed}\n";
    text += "cue_selection_status = " + tag + "{selected} of {total} selected\n";
    text += "cue_selection_invalid_status = " + tag + "bad selection: {error}\n";
    text += "cue_selection_error_zero = " + tag + "{entry} at {position} is zero\n";
    text += "msg_error_selection_body = " + tag + "selection: {error}\n";
    text += "msg_error_selection_no_cue = " + tag + "no cue in {selection}\n";
    return text;
}

// A program folder with the four language files.
inline void write_language_files(const std::filesystem::path& dir)
{
    // The file name is the language code plus .cfg. Tests that need other texts write their own
    // de.cfg over this one before they build the window.
    for (std::string_view code : {"de", "en", "fr", "es"})
        write_bytes(dir / (std::string(code) + ".cfg"), language_file_text(code));
}

inline json::Value parse_file(const std::filesystem::path& path)
{
    return read_json(path);
}

inline QString qpath(const std::filesystem::path& path)
{
    // Goes through a byte string that fromStdString reads as UTF-8, so the path has to be valid
    // UTF-8 in that form, as plain ASCII file names are.
    return QString::fromStdString(path.string());
}

// A caption as the user reads it: the mnemonic marker gone, a doubled '&' shown once.
inline QString shown(const QString& caption)
{
    // Copies the caption character by character and leaves out the first '&' of a pair or of a
    // mnemonic. "&Quit" becomes "Quit", and "Log && Co" becomes "Log & Co".
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Steps over the marker and lets the line below copy what follows it without another look,
        // which is why the second '&' of a pair survives. An '&' at the very end has nothing to
        // mark and is kept.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption.at(i);
    }
    return out;
}

// The named child widget; fails the test when it is missing.
template <typename W> W* child(const QWidget& window, const char* name)
{
    // Searches the whole tree below the window by object name, so the look-up does not depend on
    // the layout. The widget must also be a W or derived from it; a matching name on another type
    // counts as missing.
    W* widget = window.findChild<W*>(QString::fromLatin1(name));
    // ASSERT_NE would not compile in a function that returns a value. The failure is recorded with
    // the name and the null pointer still goes back, so a caller that may meet a missing widget
    // has to check it before use.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

}  // namespace velkin::testing
