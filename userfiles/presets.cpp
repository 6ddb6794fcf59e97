// SPDX-License-Identifier: MIT
#include "userfiles/presets.h"

#include "cues/user_text.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "userfiles/settings.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <utility>

namespace velkin::presets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FILE_EXTENSION = ".json";
// Each try of a save looks at the folder afresh; only a folder that another program keeps
// changing under every one of them makes it give up.
constexpr int MAX_SAVE_ATTEMPTS = 32;

QString qtext(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The form two names are compared in.
QString folded(std::string_view name)
{
    return qtext(name).normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool is_control(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// The invisible marks that turn the direction of the text around (embeddings, overrides,
// isolates and the direction marks): a name holding one shows in a menu as another text.
bool is_direction_control(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Characters that some file system refuses in a name, besides the control characters.
bool refused_in_file_names(char32_t c)
{
    return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|' || is_control(c);
}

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
    const std::u8string text = path.filename().u8string();
    return drop_invalid_utf8(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// The name's file stem within `max_bytes` (see file_stem_for).
std::string stem_within(std::string_view name, std::size_t max_bytes)
{
    QString mapped;
    for (uint c : folded(name).toUcs4()) {
        if (refused_in_file_names(c))
            mapped += QLatin1Char('_');
        else {
            const char32_t character = c;
            mapped += QString::fromUcs4(&character, 1);
        }
    }
    // A reserved device name gains a byte after the cut: then the cut is made one byte shorter.
    for (std::size_t budget = max_bytes;; --budget) {
        QString stem = mapped;
        // Cut to the byte limit at a character's end.
        while (stem.toUtf8().size() > static_cast<qsizetype>(budget))
            stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        // Trailing dots and blanks vanish on some file systems, which would join two names.
        while (!stem.isEmpty() &&
               (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))))
            stem.chop(1);
        // A leading dot hides the file.
        if (stem.startsWith(QLatin1Char('.')))
            stem[0] = QLatin1Char('_');
        const qsizetype dot = stem.indexOf(QLatin1Char('.'));
        if (is_reserved_device_name((dot < 0 ? stem : stem.left(dot)).trimmed()))
            stem.insert(dot < 0 ? stem.size() : dot, QLatin1Char('_'));
        if (stem.isEmpty())
            return "preset";
        const std::string bytes = stem.toStdString();
        if (bytes.size() <= max_bytes)
            return bytes;
    }
}

// A file for a new preset of that name that no file in the folder has now: "<stem>.json", else
// "<stem>-2.json", "<stem>-3.json", ..., each stem with its suffix within MAX_STEM_BYTES. Damaged
// and foreign files keep their names too. Another program may take it before it is written.
fs::path free_file_for(const fs::path& folder, std::string_view name)
{
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
        const fs::path candidate =
            folder / (stem_within(name, MAX_STEM_BYTES - suffix.size()) + suffix +
                      std::string(FILE_EXTENSION));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

// Writes a preset file: a new one only under a name that is still free at that moment, an
// existing one only while it still holds what `expected` says. False when another program got
// there first (the name taken, the file changed or gone); the caller then looks again. Throws
// FileError for every other failure.
bool write_preset_file(const fs::path& file, SavePlan::Expect expect,
                       const FileSnapshot& expected, std::string_view bytes)
{
    SavePlan plan;
    plan.path = file;
    plan.expect = expect;
    plan.expected = expected;
    plan.content = SaveContent::bytes(bytes);
    const SaveOutcome outcome = save_show(plan);
    switch (outcome.status) {
    case SaveOutcome::Status::saved:
        return true;
    case SaveOutcome::Status::changed_on_disk:
    case SaveOutcome::Status::reload:
        return false;
    case SaveOutcome::Status::refused:
        if (outcome.refusal == SaveRefusal::vanished)
            return false;
        break;
    case SaveOutcome::Status::failed:
    case SaveOutcome::Status::damaged:
        break;
    }
    if (outcome.cause)
        std::rethrow_exception(outcome.cause);
    throw FileError(outcome.reason);
}

// A new preset file named after `name` that took a free name; the preset is then on disk.
fs::path write_new_preset_file(const fs::path& folder, std::string_view name,
                               std::string_view bytes)
{
    for (int attempt = 0; attempt < MAX_SAVE_ATTEMPTS; ++attempt) {
        const fs::path file = free_file_for(folder, name);
        if (write_preset_file(file, SavePlan::Expect::new_file, {}, bytes))
            return file;
    }
    throw FileError("Could not write the preset " + single_quoted(name) +
                    ": other programs kept taking its file names");
}

bool lower_extension_is_json(const fs::path& file)
{
    return to_lower_ascii(file.extension().string()) == FILE_EXTENSION;
}

}  // namespace

fs::path preset_folder(const fs::path& settings_dir, std::string_view tool)
{
    return settings_dir / std::string(PRESETS_FOLDER) / std::string(tool);
}

std::string clean_name(std::string_view typed)
{
    return std::string(trim_space(typed));
}

NameProblem check_name(std::string_view cleaned)
{
    if (cleaned.empty())
        return NameProblem::empty;
    if (invalid_utf8_at(cleaned) != std::string_view::npos)
        return NameProblem::not_utf8;
    const QList<uint> characters = qtext(cleaned).toUcs4();
    for (uint c : characters)
        if (is_control(c))
            return NameProblem::control_character;
    for (uint c : characters)
        if (is_direction_control(c))
            return NameProblem::direction_control;
    if (static_cast<std::size_t>(characters.size()) > MAX_NAME_LENGTH)
        return NameProblem::too_long;
    return NameProblem::none;
}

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
    case NameProblem::not_utf8:
        return "a preset name must be UTF-8 text";
    case NameProblem::direction_control:
        return "a preset name must not hold marks that turn the direction of the text around "
               "(U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)";
    }
    return {};
}

bool same_name(std::string_view a, std::string_view b)
{
    return folded(a) == folded(b);
}

std::string file_stem_for(std::string_view name)
{
    return stem_within(name, MAX_STEM_BYTES);
}

const json::Value& Preset::settings() const
{
    return *document.find("settings");
}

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

Preset parse_preset(std::string_view bytes, std::string_view tool)
{
    json::Value document;
    try {
        document = json::parse(bytes);
    } catch (const json::ParseError& failure) {
        throw PresetError(std::string("not JSON: ") + failure.what());
    }
    const json::Value* format = document.is_object() ? document.find("format") : nullptr;
    if (format == nullptr || !format->is_string() || format->as_string() != FORMAT_NAME)
        throw PresetError("not a preset file");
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
    return Preset{std::move(cleaned), std::move(document)};
}

Preset read_preset(const fs::path& file, std::string_view tool)
{
    std::string bytes;
    try {
        bytes = read_small_file(file, MAX_FILE_BYTES);
    } catch (const FileError& failure) {
        if (failure.kind() == FileError::Kind::too_large)
            throw PresetError("too big for a preset");
        throw PresetError(std::string("cannot be read: ") + failure.what());
    }
    return parse_preset(bytes, tool);
}

std::string preset_bytes(const Preset& preset)
{
    return json::to_indented(preset.document, "\n") + "\n";
}

Listing list_presets(const fs::path& folder, std::string_view tool)
{
    Listing listing;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string name = file.filename().string();
        // A folder is no file; whatever else has a preset's name (a FIFO, socket, device or
        // a link to nothing) is named as skipped too: reading refuses it without blocking.
        std::error_code type_ec;
        if (name.empty() || name.front() == '.' || !lower_extension_is_json(file) ||
            fs::is_directory(it->status(type_ec)))
            continue;
        files.push_back(file);
    }
    // Directory order varies; the first file by name keeps a name two files claim.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            Preset preset = read_preset(file, tool);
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

fs::path save_preset(const fs::path& folder, std::string_view tool, const Preset& preset)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string bytes;
    try {
        bytes = preset_bytes(preset);
    } catch (const json::WriteError& failure) {
        throw FileError("Could not write the preset " + single_quoted(preset.name) + ": " +
                        failure.what());
    }
    for (int attempt = 0; attempt < MAX_SAVE_ATTEMPTS; ++attempt) {
        const std::optional<Entry> existing = find_preset(list_presets(folder, tool), preset.name);
        if (!existing) {
            const fs::path file = free_file_for(folder, preset.name);
            if (write_preset_file(file, SavePlan::Expect::new_file, {}, bytes))
                return file;
            continue;  // taken meanwhile: perhaps by a preset of this very name
        }
        // Written over only while it still holds this preset: the snapshot of what was read
        // is what the save expects to find.
        FileSnapshot found;
        try {
            const Preset there =
                parse_preset(read_small_file(existing->file, MAX_FILE_BYTES, &found), tool);
            if (!same_name(there.name, preset.name))
                continue;
        } catch (const std::exception&) {
            continue;  // changed or gone meanwhile
        }
        if (write_preset_file(existing->file, SavePlan::Expect::snapshot, found, bytes))
            return existing->file;
    }
    throw FileError("Could not write the preset " + single_quoted(preset.name) +
                    ": other programs kept changing the presets folder");
}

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
    const std::optional<Entry> other = find_preset(listing, cleaned);
    if (other && other->file != entry->file)
        throw ManageError(Reason::name_taken,
                          "another preset is already named " + single_quoted(other->name));
    Preset preset;
    try {
        preset = read_preset(entry->file, tool);
    } catch (const PresetError& failure) {
        throw ManageError(Reason::file, path_text(entry->file) + ": " + failure.what());
    }
    preset.name = cleaned;
    preset.document.as_object().set("name", json::Value(cleaned));
    // The same name in another letter case stays in its file.
    fs::path target = entry->file;
    try {
        const std::string bytes = preset_bytes(preset);
        if (same_name(entry->name, cleaned))
            write_file_atomically(target, bytes);
        else
            target = write_new_preset_file(folder, cleaned, bytes);
    } catch (const std::exception& failure) {
        throw ManageError(Reason::file, failure.what());
    }
    if (target != entry->file) {
        std::error_code ec;
        if (!fs::remove(entry->file, ec) && ec)
            throw ManageError(Reason::file, "the preset was saved as " + single_quoted(cleaned) +
                                                ", but its old file " + path_text(entry->file) +
                                                " could not be removed: " + ec.message());
    }
    return target;
}

void delete_preset(const fs::path& folder, std::string_view tool, std::string_view name)
{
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
    std::string text;
    for (const Unapplied& part : parts)
        text += (text.empty() ? "" : "; ") + describe(part);
    return text;
}

}  // namespace velkin::presets
