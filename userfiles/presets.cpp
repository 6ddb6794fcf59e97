// SPDX-License-Identifier: MIT
#include "userfiles/presets.h"

#include "cues/user_text.h"
#include "showfile/show_file.h"
#include "userfiles/settings.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace velkin::presets {

namespace fs = std::filesystem;

namespace {

// Counts UTF-8 bytes of the stem alone. The underscore for a reserved name, the number and the
// extension come on top: 100 + 1 + "-2" + ".json" makes 108 bytes.
constexpr std::size_t MAX_STEM_BYTES = 100;
// With its dot, as std::filesystem's extension() returns it; lower_extension_is_json compares the
// two directly.
constexpr std::string_view FILE_EXTENSION = ".json";

// Bytes that are not valid UTF-8 become replacement characters here, so the functions built on
// this get a usable string in any case.
QString qtext(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The form two names are compared in.
QString folded(std::string_view name)
{
    // Composing first makes a letter with a separate accent equal to the single accented
    // character; folding then removes the difference of case. So "Intro" and "INTRO" compare
    // equal.
    return qtext(name).normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The ranges cover the codes below the blank, 0x7F, and 0x80 to 0x9F. The categories add the
// Unicode line and paragraph separators, which lie far above them but would break a line all the
// same.
bool is_control(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Characters that some file system refuses in a name, besides the control characters.
bool refused_in_file_names(char32_t c)
{
    return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|' || is_control(c);
}

// Expects the part before the first dot. Names with a number match at exactly four characters:
// "com1" is reserved, "com10" is not.
bool is_reserved_device_name(const QString& base)
{
    static const std::array<const char*, 4> plain = {"con", "prn", "aux", "nul"};
    const QString lower = base.toLower();
    for (const char* name : plain)
        if (lower == QLatin1String(name))
            return true;
    if (lower.size() == 4 && (lower.startsWith(QLatin1String("com")) ||
                              lower.startsWith(QLatin1String("lpt"))))
        return lower.at(3).isDigit();
    return false;
}

std::string single_quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::string path_text(const fs::path& path)
{
    // For messages, so the folder is left out. Going through u8string gives UTF-8 on each
    // platform, and invalid sequences are dropped because a file name need not be valid text.
    const std::u8string text = path.filename().u8string();
    return drop_invalid_utf8(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// A file for a new preset of that name that no file in the folder has: "<stem>.json", else
// "<stem>-2.json", "<stem>-3.json", ... Damaged and foreign files keep their names too.
fs::path free_file_for(const fs::path& folder, std::string_view name)
{
    // Different names can share a stem, as "a/b" and "a:b" both give "a_b"; the number keeps their
    // files apart. With "a_b.json" and "a_b-2.json" taken, the result is "a_b-3.json".
    // symlink_status looks at a link itself, so a link whose target is gone still counts as taken.
    const std::string stem = file_stem_for(name);
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
        const fs::path candidate = folder / (stem + suffix + std::string(FILE_EXTENSION));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

bool lower_extension_is_json(const fs::path& file)
{
    return to_lower_ascii(file.extension().string()) == FILE_EXTENSION;
}

}  // namespace

// Builds the path without touching the disk; save_preset creates the folder when it is needed.
// Each tool has its own.
fs::path preset_folder(const fs::path& settings_dir, std::string_view tool)
{
    return settings_dir / std::string(PRESETS_FOLDER) / std::string(tool);
}

std::string clean_name(std::string_view typed)
{
    return std::string(trim_space(typed));
}

// Expects a name that clean_name has trimmed, since a name of blanks alone would otherwise not
// count as empty. Length is counted in Unicode code points, so a character that takes two UTF-16
// units counts once. A name that is both too long and holds a control character is reported for
// the latter.
NameProblem check_name(std::string_view cleaned)
{
    if (cleaned.empty())
        return NameProblem::empty;
    const QList<uint> characters = qtext(cleaned).toUcs4();
    for (uint c : characters)
        if (is_control(c))
            return NameProblem::control_character;
    if (static_cast<std::size_t>(characters.size()) > MAX_NAME_LENGTH)
        return NameProblem::too_long;
    return NameProblem::none;
}

// The texts are sentence parts without a full stop, as parse_preset puts one behind a colon. No
// problem gives an empty string.
std::string describe(NameProblem problem)
{
    switch (problem) {
    case NameProblem::none:
        break;
    case NameProblem::empty:
        return "a preset name must not be empty";
    case NameProblem::too_long:
        return "a preset name has at most " + std::to_string(MAX_NAME_LENGTH) + " characters";
    case NameProblem::control_character:
        return "a preset name must not hold line breaks, tabs or other control characters";
    }
    return {};
}

// Blanks at the ends count as part of the name here, as nothing is trimmed.
bool same_name(std::string_view a, std::string_view b)
{
    return folded(a) == folded(b);
}

// Turns a name into a file name's stem in steps whose order matters: the cut can leave a blank or
// dot at the end, so trimming follows it, and the test for an empty result comes last. "Act 1:
// Intro." becomes "act 1_ intro". The stem is not the preset's name and cannot be turned back into
// it; the name is kept inside the file.
std::string file_stem_for(std::string_view name)
{
    QString stem;
    for (uint c : folded(name).toUcs4()) {
        if (refused_in_file_names(c))
            stem += QLatin1Char('_');
        else {
            // The character is added as a whole code point, which may take two UTF-16 units; the
            // cut below removes such a pair together.
            const char32_t character = c;
            stem += QString::fromUcs4(&character, 1);
        }
    }
    // Cut to the byte limit at a character's end.
    while (stem.toUtf8().size() > static_cast<qsizetype>(MAX_STEM_BYTES))
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    // Trailing dots and blanks vanish on some file systems, which would join two names.
    while (!stem.isEmpty() &&
           (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))))
        stem.chop(1);
    // A leading dot hides the file.
    if (stem.startsWith(QLatin1Char('.')))
        stem[0] = QLatin1Char('_');
    // Windows reserves device names with an extension too, so the part before the first dot is
    // tested and the underscore goes right behind it: "con.old" becomes "con_.old", and "nul"
    // becomes "nul_".
    const qsizetype dot = stem.indexOf(QLatin1Char('.'));
    if (is_reserved_device_name((dot < 0 ? stem : stem.left(dot)).trimmed()))
        stem.insert(dot < 0 ? stem.size() : dot, QLatin1Char('_'));
    // A name such as "..." passes check_name but loses all its characters above.
    if (stem.isEmpty())
        return "preset";
    return stem.toStdString();
}

// Dereferences without a test: make_preset and parse_preset both see to it that the document holds
// "settings". A default-made Preset does not, so this must not be called on one.
const json::Value& Preset::settings() const
{
    return *document.find("settings");
}

// Does not check the name; that is up to the caller. The name is stored twice, as a member and in
// the document, and whoever changes one has to change the other, as rename_preset does.
Preset make_preset(std::string_view tool, std::string_view name, json::Value settings)
{
    json::Object object;
    object.set("format", json::Value(FORMAT_NAME));
    object.set("version", json::Value(FORMAT_VERSION));
    object.set("tool", json::Value(tool));
    object.set("name", json::Value(name));
    object.set("settings", std::move(settings));
    return Preset{std::string(name), json::Value(std::move(object))};
}

// Checks a file's contents from the general to the particular, so the message names the first
// thing that is wrong, and turns each failure into a PresetError.
Preset parse_preset(std::string_view bytes, std::string_view tool)
{
    json::Value document;
    try {
        document = json::parse(bytes);
    } catch (const json::ParseError& failure) {
        throw PresetError(std::string("not JSON: ") + failure.what());
    }
    // A document that is no object ends here as well, so the lookups further down need not test
    // for it again.
    const json::Value* format = document.is_object() ? document.find("format") : nullptr;
    if (format == nullptr || !format->is_string() || format->as_string() != FORMAT_NAME)
        throw PresetError("not a preset file");
    // Whole numbers from 1 up pass, even above FORMAT_VERSION. Those beyond 64 bits cannot be
    // compared as int64, so their sign is read from the text: 0 fails the comparison, and a minus
    // sign followed by thirty digits fails by its first character.
    const json::Value* version = document.find("version");
    if (version == nullptr || !version->is_integer() ||
        (version->fits_int64() && version->as_int64() < 1) || version->integer_text()[0] == '-')
        throw PresetError("no valid format version");
    const json::Value* owner = document.find("tool");
    if (owner == nullptr || !owner->is_string())
        throw PresetError("names no tool");
    if (owner->as_string() != tool)
        throw PresetError("a preset of " + std::string(owner->as_string()) + ", not of " +
                          std::string(tool));
    const json::Value* name = document.find("name");
    if (name == nullptr || !name->is_string())
        throw PresetError("has no name");
    std::string cleaned = clean_name(name->as_string());
    if (const NameProblem problem = check_name(cleaned); problem != NameProblem::none)
        throw PresetError("its name cannot be used: " + describe(problem));
    const json::Value* settings = document.find("settings");
    if (settings == nullptr || !settings->is_object())
        throw PresetError("holds no settings");
    // The whole document is kept, fields unknown to this code included, so rename_preset writes
    // them back. It is moved last because the pointers above refer into it.
    return Preset{std::move(cleaned), std::move(document)};
}

Preset read_preset(const fs::path& file, std::string_view tool)
{
    std::string bytes;
    try {
        std::error_code ec;
        // Asked before reading, so a huge file is not loaded first. If the size cannot be found
        // out, reading goes ahead and reports the trouble itself.
        const std::uintmax_t size = fs::file_size(file, ec);
        if (!ec && size > MAX_FILE_BYTES)
            throw PresetError("too big for a preset");
        bytes = read_file_bytes(file);
    } catch (const FileError& failure) {
        throw PresetError(std::string("cannot be read: ") + failure.what());
    }
    return parse_preset(bytes, tool);
}

std::string preset_bytes(const Preset& preset)
{
    return json::to_indented(preset.document, "\n") + "\n";
}

// Collects the files first and reads them in a fixed order afterwards. A file that cannot be used
// goes to the skipped list with its reason and does not stop the rest.
Listing list_presets(const fs::path& folder, std::string_view tool)
{
    Listing listing;
    std::vector<fs::path> files;
    std::error_code ec;
    // The forms with an error code do not throw for a failed file operation: a folder that does
    // not exist yet gives an empty listing, and an error on the way ends the loop with the files
    // found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string name = file.filename().string();
        std::error_code type_ec;
        // Hidden files, other extensions and anything but regular files are passed over silently;
        // they do not appear among the skipped ones.
        if (name.empty() || name.front() == '.' || !lower_extension_is_json(file) ||
            !fs::is_regular_file(it->status(type_ec)))
            continue;
        files.push_back(file);
    }
    // Directory order varies; the first file by name keeps a name two files claim.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            Preset preset = read_preset(file, tool);
            // Searches the presets accepted so far, which keeps the names in the listing distinct
            // in their folded form; find_preset can therefore stop at its first match.
            if (find_preset(listing, preset.name)) {
                listing.skipped.push_back(
                    {file, "another file already holds a preset named " +
                               single_quoted(preset.name)});
                continue;
            }
            listing.presets.push_back({std::move(preset.name), file});
        } catch (const PresetError& failure) {
            listing.skipped.push_back({file, failure.what()});
        } catch (const std::exception& failure) {
            listing.skipped.push_back({file, std::string("cannot be read: ") + failure.what()});
        }
    }
    // Sorted again, now by name for the reader. The comparison goes by character codes, not by a
    // language's rules, so an accented first letter comes after "z".
    std::stable_sort(listing.presets.begin(), listing.presets.end(),
                     [](const Entry& a, const Entry& b) {
                         return folded(a.name) < folded(b.name);
                     });
    return listing;
}

std::optional<Entry> find_preset(const Listing& listing, std::string_view name)
{
    for (const Entry& entry : listing.presets)
        if (same_name(entry.name, name))
            return entry;
    return std::nullopt;
}

// A preset of the same name is replaced in the file it already has, whatever that file is called:
// saving "intro" over an "Intro" kept in "old.json" writes "old.json". A damaged file is not in
// the listing, so it is not replaced and a new file is chosen beside it.
fs::path save_preset(const fs::path& folder, std::string_view tool, const Preset& preset)
{
    std::error_code ec;
    // The error code is not looked at, because writing into a folder that could not be created
    // fails below and is reported there.
    fs::create_directories(folder, ec);
    const std::optional<Entry> existing = find_preset(list_presets(folder, tool), preset.name);
    const fs::path file = existing ? existing->file : free_file_for(folder, preset.name);
    std::string bytes;
    try {
        // The bytes are complete before the file is touched, so a value that cannot be written as
        // JSON leaves the old preset as it was.
        bytes = preset_bytes(preset);
    } catch (const json::WriteError& failure) {
        throw FileError("Could not write the preset " + single_quoted(preset.name) + ": " +
                        failure.what());
    }
    write_file_atomically(file, bytes);
    return file;
}

// Checks the new name before looking at the folder; just the new name is trimmed, the old one is
// looked up as given.
fs::path rename_preset(const fs::path& folder, std::string_view tool, std::string_view old_name,
                       std::string_view new_name)
{
    using Reason = ManageError::Reason;
    const std::string cleaned = clean_name(new_name);
    if (const NameProblem problem = check_name(cleaned); problem != NameProblem::none)
        throw ManageError(Reason::invalid_name, describe(problem));
    const Listing listing = list_presets(folder, tool);
    const std::optional<Entry> entry = find_preset(listing, old_name);
    if (!entry)
        throw ManageError(Reason::missing, "there is no preset named " + single_quoted(old_name));
    // Finding the same file again means that the new name differs from the old at most in case or
    // composition, which is allowed.
    const std::optional<Entry> other = find_preset(listing, cleaned);
    if (other && other->file != entry->file)
        throw ManageError(Reason::name_taken,
                          "another preset is already named " + single_quoted(other->name));
    Preset preset;
    try {
        // The listing holds names and paths alone, so the contents are read anew.
        preset = read_preset(entry->file, tool);
    } catch (const PresetError& failure) {
        throw ManageError(Reason::file, path_text(entry->file) + ": " + failure.what());
    }
    preset.name = cleaned;
    preset.document.as_object().set("name", json::Value(cleaned));
    // The same name in another letter case stays in its file.
    const fs::path target =
        same_name(entry->name, cleaned) ? entry->file : free_file_for(folder, cleaned);
    try {
        write_file_atomically(target, preset_bytes(preset));
    } catch (const std::exception& failure) {
        throw ManageError(Reason::file, failure.what());
    }
    // The new file is written before the old one goes, so a failed write loses nothing. If the
    // removal fails, both files remain, which the message says.
    if (target != entry->file) {
        std::error_code ec;
        // remove also returns false, without an error, when the file is already gone; that counts
        // as success, as the aim is reached.
        if (!fs::remove(entry->file, ec) && ec)
            throw ManageError(Reason::file, "the preset was saved as " + single_quoted(cleaned) +
                                                ", but its old file " + path_text(entry->file) +
                                                " could not be removed: " + ec.message());
    }
    return target;
}

void delete_preset(const fs::path& folder, std::string_view tool, std::string_view name)
{
    // Deletes the file that the listing gives for the name, not one worked out from the name,
    // since numbered or hand-named files would be missed that way.
    const std::optional<Entry> entry = find_preset(list_presets(folder, tool), name);
    if (!entry)
        throw ManageError(ManageError::Reason::missing,
                          "there is no preset named " + single_quoted(name));
    std::error_code ec;
    if (!fs::remove(entry->file, ec) && ec)
        throw ManageError(ManageError::Reason::file,
                          path_text(entry->file) + " could not be removed: " + ec.message());
}

std::string value_text(const json::Value& value)
{
    try {
        return json::to_compact(value);
    } catch (const json::WriteError&) {
        return "?";
    }
}

std::string describe(const Unapplied& part)
{
    // An unknown field is named without its value; for a known one the value is what matters, as
    // in "duration: 5 cannot be set".
    switch (part.why) {
    case Unapplied::Why::unknown_field:
        return "unknown field " + single_quoted(part.part);
    case Unapplied::Why::value_not_held:
        break;
    }
    return part.part + ": " + part.value + " cannot be set";
}

std::string describe(const std::vector<Unapplied>& parts)
{
    // Joins the parts with "; " between them; an empty list gives an empty string.
    std::string text;
    for (const Unapplied& part : parts)
        text += (text.empty() ? "" : "; ") + describe(part);
    return text;
}

}  // namespace velkin::presets
