// SPDX-License-Identifier: MIT
#include "slotshuffle_headless.h"

#include "slotshuffle_preset.h"
#include "userfiles/qt_paths.h"

#include <QCommandLineParser>

namespace velkin::slotshuffle {

namespace {

using headless::UsageError;

const char* const DESCRIPTION =
    "Moves, swaps or copies the four group blocks of every cue of each show (or of the cues\n"
    "--cues and --cue-name select), and saves each result, indented, to a new file. Without\n"
    "options (or with one show file alone) the window opens.";

const char* const EXAMPLES =
    "  slotshuffle --map 2,1,3,4 -o swapped/ club.json hall.json\n"
    "  slotshuffle --map 1,1,3,4 --allow-copies --name \"Gala copy\" -o gala-new.json gala.json\n"
    "  slotshuffle --cues 40-55 --map 3,2,1,4 -o gala-new.json gala.json\n"
    "  slotshuffle --map 2,1,3,4 --dry-run --changes --json gala.json\n"
    "  slotshuffle --map 3,4,1,2 --save-preset \"swap wash and beam\"\n"
    "  slotshuffle --preset \"swap wash and beam\" -o out/ club.json hall.json\n"
    "  slotshuffle --compare club.json.bak.20260314-150926 club.json\n"
    "  slotshuffle --history club.json --json\n"
    "  slotshuffle --restore club.json.bak.20260314-150926 --dry-run\n";

}  // namespace

// Splits the text at commas and takes each part as one character from 1 to 4. "2,1,3,4" gives {2,
// 1, 3, 4}; an empty text, "2,1,3", "2,1,3,4," and "2, 1,3,4" with its space all throw. A repeated
// group such as "1,1,3,4" passes here, because parse_arguments decides about copies.
Mapping parse_mapping(const std::string& text)
{
    Mapping mapping{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The count is tested first: a fifth part throws before it could be written past the end
        // of the array.
        if (count == mapping.size() || part.size() != 1 || part[0] < '1' || part[0] > '4')
            throw UsageError("--map takes four old groups 1 to 4 separated by commas, e.g. "
                             "2,1,3,4, not '" + text + "'");
        mapping[count++] = part[0] - '0';
        if (comma == std::string::npos)
            break;
        // After a trailing comma, start equals the length of the text; substr accepts that
        // position and gives an empty part, which the length test refuses.
        start = comma + 1;
    }
    // The loop refuses a fifth part but ends quietly on too few, so "2,1,3" is caught here with
    // count at 3.
    if (count != mapping.size())
        throw UsageError("--map takes four old groups 1 to 4 separated by commas, e.g. 2,1,3,4, "
                         "not '" + text + "'");
    return mapping;
}

// Goes from the requests that stand alone to those that need the whole command line. A help or
// version message, a version command and a preset listing each return at once, with the mapping
// still the initial one and the shared options unread. The mapping is settled next, then a preset
// to save is built from it, and the shared options come last.
Job parse_arguments(const QStringList& arguments, const std::filesystem::path& settings_dir)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(DESCRIPTION));
    const headless::CommonOptions common = headless::add_common_options(parser, true);
    const QCommandLineOption map(
        QStringLiteral("map"),
        QStringLiteral("For new groups 1 to 4, the old group each takes (default 1,2,3,4)."),
        QStringLiteral("A,B,C,D"));
    const QCommandLineOption allow_copies(
        QStringLiteral("allow-copies"),
        QStringLiteral("Accept a mapping that takes an old group twice (and loses another)."));
    parser.addOption(map);
    parser.addOption(allow_copies);
    const headless::SelectionOptions selection = headless::add_selection_options(parser);
    const batchframe::MetadataOptions metadata = batchframe::add_metadata_options(parser);
    const presets::PresetOptions preset_options = presets::add_preset_options(parser);
    const headless::VersionOptions version_options = headless::add_version_options(parser);

    if (!parser.parse(arguments))
        throw UsageError(parser.errorText().toStdString());
    Job job;
    job.message = headless::help_or_version(parser, common, EXAMPLES);
    if (job.message)
        return job;
    job.versions = headless::read_version_command(parser, version_options, selection);
    if (job.versions)
        return job;
    job.presets = presets::read_preset_command(parser, preset_options, PRESET_TOOL, settings_dir);
    if (job.presets.list)
        return job;

    // The preset is read before --map, so that --map replaces its mapping as a whole. Settings
    // that could not be applied are handed to refuse_partial_preset before the mapping is taken
    // over.
    if (const std::optional<presets::Preset> preset =
            presets::requested_preset(parser, preset_options, job.presets)) {
        const PresetApplication applied = apply_preset_settings(preset->settings());
        if (!applied.unapplied.empty())
            presets::refuse_partial_preset(*preset, applied.unapplied);
        job.mapping = applied.mapping;
    }
    if (parser.isSet(map))
        job.mapping = parse_mapping(parser.value(map).toStdString());
    // Checked once the mapping is final, so a preset that repeats a group needs --allow-copies as
    // well. Both sources keep the numbers within 1 to 4, hence a mapping that is no permutation
    // must repeat one group and drop another: 1,1,3,4 loses group 2.
    if (!is_permutation(job.mapping) && !parser.isSet(allow_copies))
        throw UsageError("the mapping takes an old group twice and loses another; add "
                         "--allow-copies to accept that");
    if (const std::optional<std::string> name = presets::save_preset_name(parser, preset_options)) {
        // Holds the mapping as settled above: with --preset and --map together, the one from --map
        // is saved. The preset is just prepared here; run_job passes it on to be carried out.
        job.presets.save =
            presets::make_preset(PRESET_TOOL, *name, preset_settings_json(job.mapping));
        // Saving a preset needs no show.
        if (parser.positionalArguments().isEmpty())
            return job;
    }
    job.read_shared_options(parser, common, metadata, selection);
    return job;
}

// The preset command runs first, and a failure there keeps the shows from being touched. When it
// succeeds and shows were named too, the run over them gives the exit status instead.
int run_job(const Job& job, std::FILE* out, std::FILE* err)
{
    if (job.presets.asked()) {
        const int status = presets::run_preset_command(job.presets, "slotshuffle", out, err);
        if (status != headless::EXIT_ALL_DONE || job.shows.empty())
            return status;
    }
    return job.run("slotshuffle", false,
                   [&](json::Array& cues, batchframe::DocumentEdit& edit, ChangeRecords* records) {
                       // The count of changed cues goes back to the batch run; records may be
                       // nullptr, in which case no changes are noted.
                       return _apply_group_mapping_to_cues(cues, job.mapping, job.selection, edit,
                                                           records);
                   }, out, err);
}

}  // namespace velkin::slotshuffle
