// SPDX-License-Identifier: MIT
// Presets: what the user set up in a tool, saved under a name and applied again later, by the
// window or on the command line.
//
// Data flow: each tool's core turns its settings into a preset's "settings" object and back (the
// tool's preset model); this file keeps the objects on disk. One small JSON file per preset, in
// "presets/<tool>/" below the settings folder (beside "config.cfg"), written atomically by our own
// writer. A file holds the format's name and version, the tool, the name as the user typed it
// and the settings; the file name is only derived from the name (see file_stem_for), so any name
// is safe on any file system. The folder may be shared between machines: a file of a newer
// version is read with the members this version knows, and a file that is no preset of the tool
// is named and skipped, never fatal. A save never touches another preset's file; a rename that
// would take another preset's name is refused.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::presets {

inline constexpr std::string_view FORMAT_NAME = "velkin-tools preset";
inline constexpr std::int64_t FORMAT_VERSION = 1;
inline constexpr std::string_view PRESETS_FOLDER = "presets";
// Longest name, in characters: a preset name stands in a menu.
inline constexpr std::size_t MAX_NAME_LENGTH = 80;
// A bigger file is no preset of ours; the menus never read more than this per file.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 1 << 20;

// One tool's presets: "presets/<tool>" below the settings folder.
std::filesystem::path preset_folder(const std::filesystem::path& settings_dir,
                                    std::string_view tool);

// A name as typed, trimmed (Unicode white space), and whether it can name a preset.
enum class NameProblem { none, empty, too_long, control_character };
std::string clean_name(std::string_view typed);
NameProblem check_name(std::string_view cleaned);
// English, for the command line: why the name cannot be used.
std::string describe(NameProblem problem);

// Whether two names are one preset's: equal after Unicode normalisation and case folding.
bool same_name(std::string_view a, std::string_view b);

// The file name stem for a preset name: its case-folded text with path separators, control and
// other characters some file systems refuse turned into '_', no leading dot, no trailing dots or
// blanks, a reserved device name (CON, NUL, COM1, ...) followed by '_', at most 100 bytes;
// "preset" when nothing is left.
std::string file_stem_for(std::string_view name);

// A file that is no usable preset of the tool; what() says why (English).
class PresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Preset {
    std::string name;
    // The whole file's object, members this version does not know included, so a rename keeps
    // them; its "settings" member is an object.
    json::Value document;

    const json::Value& settings() const;
};

// A new preset of the tool holding these settings (an object).
Preset make_preset(std::string_view tool, std::string_view name, json::Value settings);

// The preset in a file's text. Throws PresetError.
Preset parse_preset(std::string_view bytes, std::string_view tool);
// Reads and parses a preset file. Throws PresetError (an unreadable file included).
Preset read_preset(const std::filesystem::path& file, std::string_view tool);
// The file's text: indented, line feeds, a final line feed.
std::string preset_bytes(const Preset& preset);

struct Entry {
    std::string name;
    std::filesystem::path file;
};

// A file in the folder that was skipped, and why (English).
struct Skipped {
    std::filesystem::path file;
    std::string reason;
};

struct Listing {
    std::vector<Entry> presets;  // by name, letter case aside
    std::vector<Skipped> skipped;  // by file name
};

// The presets in the folder (a missing folder has none). Every "*.json" file that does not start
// with a dot is read; one that is no preset of the tool, or repeats an earlier file's name, is
// skipped and named. Never throws for a file's sake.
Listing list_presets(const std::filesystem::path& folder, std::string_view tool);

// The listed preset of that name, if any.
std::optional<Entry> find_preset(const Listing& listing, std::string_view name);

// Saves the preset: over the file of the preset of the same name where there is one, else into
// a new file named after it that no file in the folder has yet. Returns the file. Throws
// FileError.
std::filesystem::path save_preset(const std::filesystem::path& folder, std::string_view tool,
                                  const Preset& preset);

// A rename or delete that cannot be done; what() says why (English).
class ManageError : public std::runtime_error {
public:
    enum class Reason { missing, invalid_name, name_taken, file };
    ManageError(Reason reason, const std::string& what)
        : std::runtime_error(what), reason(reason)
    {
    }
    Reason reason;
};

// Gives the preset a new name, keeping everything else in its file (unknown members too). The
// new file is written before the old one goes, so a failure never loses it. Throws ManageError
// (name_taken when another preset has the new name).
std::filesystem::path rename_preset(const std::filesystem::path& folder, std::string_view tool,
                                    std::string_view old_name, std::string_view new_name);

// Removes the preset's file. Throws ManageError.
void delete_preset(const std::filesystem::path& folder, std::string_view tool,
                   std::string_view name);

// A part of a preset that could not be applied: a field the tool does not have, or a value the
// control cannot hold. The rest of the preset is applied; this part changes nothing.
struct Unapplied {
    enum class Why { unknown_field, value_not_held };
    Why why = Why::value_not_held;
    std::string part;   // the field or setting, as the file names it
    std::string value;  // the value asked for, as its compact JSON text (empty for unknown fields)
};

// The value as an Unapplied names it.
std::string value_text(const json::Value& value);

// English, for the command line: "brightness: 1.5 cannot be set", "unknown field 'x'".
std::string describe(const Unapplied& part);
std::string describe(const std::vector<Unapplied>& parts);

}  // namespace velkin::presets
