// SPDX-License-Identifier: MIT
#include "batch_run.h"

#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "userfiles/qt_paths.h"

#include <exception>
#include <utility>

namespace velkin::batchframe {

namespace {

// Runs the batch tools' work from a parsed command line. The job first collects the metadata
// texts, the cue selection, the switches and the paths; its run then passes a callback that calls
// run_batch_show for the show at a given index. That function reads, checks, changes and saves one
// show, and puts a failed read, check or write into the report. The options must be read before
// the run, because outputs and output_expect are indexed by the show's position. An option that
// was not given stays apart from one given with an empty text.
std::optional<std::string> value_of(const QCommandLineParser& parser,
                                    const QCommandLineOption& option)
{
    if (!parser.isSet(option))
        return std::nullopt;
    return headless::text_argument(parser.value(option));
}

}  // namespace

ShowMetadata MetadataInput::fields_for(const json::Value& show) const
{
    // The show's own texts come first and given options replace them. An empty --name does replace
    // the text here, but write_back_metadata skips empty texts, so the show's name stays.
    ShowMetadata fields = metadata_of(show);
    if (name)
        fields.name = *name;
    if (id)
        fields.id = *id;
    if (description)
        fields.description = *description;
    return fields;
}

MetadataOptions add_metadata_options(QCommandLineParser& parser)
{
    MetadataOptions options{
        QCommandLineOption(QStringLiteral("name"),
                           QStringLiteral("The show's name (an empty text keeps it)."),
                           QStringLiteral("TEXT")),
        QCommandLineOption(QStringLiteral("id"),
                           QStringLiteral("The show's identifier, under ID, or under id when the "
                                          "show has only that (an empty text keeps it)."),
                           QStringLiteral("TEXT")),
        QCommandLineOption(QStringLiteral("description"),
                           QStringLiteral("The show's description (an empty text keeps it)."),
                           QStringLiteral("TEXT")),
    };
    // The parser keeps copies of these options and finds them again by name, so the returned ones
    // serve later to look up their values.
    parser.addOption(options.name);
    parser.addOption(options.id);
    parser.addOption(options.description);
    return options;
}

MetadataInput MetadataOptions::values(const QCommandLineParser& parser) const
{
    // The order must follow the members of MetadataInput: all three have the same type, so a swap
    // would compile and put texts into the wrong fields.
    return {value_of(parser, name), value_of(parser, id), value_of(parser, description)};
}

headless::ShowReport run_batch_show(const std::filesystem::path& show,
                                    const std::filesystem::path& output, SavePlan::Expect expect,
                                    const MetadataInput& metadata, bool needs_cues, bool dry_run,
                                    const CueSelection& selection, const CueChange& change,
                                    ChangeRecords* records)
{
    headless::ShowReport report;
    report.dry_run = dry_run;
    json::Value document;
    try {
        document = read_json(show);
    } catch (const std::exception& failure) {
        report.error = std::string("cannot read the show: ") + failure.what();
        return report;
    }
    const json::Value* show_object = show_object_of(document);
    if (show_object == nullptr) {
        report.error = "not a show file: the \"show\" object is missing";
        return report;
    }
    const json::Array* cues = cue_array_of(*show_object);
    // A missing list, one that is no array and an empty one all count as 0, so needs_cues refuses
    // them alike.
    report.cues = cues != nullptr ? cues->size() : 0;
    if (needs_cues && report.cues == 0) {
        report.error = "the show has no cues (\"patternCue\")";
        return report;
    }
    report.selected = cues != nullptr ? selection.count(*cues) : 0;
    if (selection.finds_no_cue(cues)) {
        report.error = "the cue selection " + selection.description() +
                       " holds no cue of the show; nothing was written";
        return report;
    }

    // The document is read for this one save, so the save changes it instead of a copy.
    const ShowMetadata fields = metadata.fields_for(*show_object);
    // This assignment replaces whatever the records held, so it must come before the change, which
    // adds the cues' records to the same list. It also needs the show as it was loaded, before the
    // metadata is written.
    if (records != nullptr)
        *records = metadata_records(*show_object, fields);  // the cues' records follow
    // show_object and cues point into the document, so neither may be used after this move. The
    // counts, the fields and the metadata records are therefore taken above.
    SaveCopy save = prepare_save(std::move(document), fields, change);
    report.changed = save.changed;
    // A dry run stops only here, after the whole change was made in memory, so its count of
    // changed cues comes from the same steps as a real save. The report's output stays unset.
    if (dry_run)
        return report;
    // The output is never a show of the run (output_paths refused that), so nothing to compare
    // with: whatever is there is replaced, unless another program put it there meanwhile.
    SavePlan plan;
    plan.path = output;
    plan.expect = expect;
    plan.content = SaveContent::document(save.document, json::Form::indented);
    const SaveOutcome outcome = save_show(plan);
    if (!outcome.saved()) {
        report.error = "cannot write the output: " + outcome.reason;
        return report;
    }
    report.output = headless::path_text(output);
    return report;
}

void BatchJob::read_shared_options(const QCommandLineParser& parser,
                                   const headless::CommonOptions& common,
                                   const MetadataOptions& metadata_options,
                                   const headless::SelectionOptions& selection_options)
{
    metadata = metadata_options.values(parser);
    selection = selection_options.value(parser);
    dry_run = parser.isSet(common.dry_run);
    json = parser.isSet(common.json);
    changes = parser.isSet(common.changes);
    shows = headless::show_arguments(parser);
    std::vector<bool> exists;
    // With -o, a dry run still works out and checks its output paths. Without it, exists stays
    // empty, and so does output_expect. The dry run switch must already be read, since it decides
    // whether a missing -o is an error.
    if (parser.isSet(*common.output))
        outputs = headless::output_paths(
            shows, headless::path_argument(parser.value(*common.output)), &exists);
    else if (!dry_run)
        throw headless::UsageError("-o/--output is required");
    // An output that is not there now is a new file: one another program makes meanwhile is its.
    output_expect.clear();
    // One entry per output in the same order: flags true, false give any, new_file.
    for (const bool there : exists)
        output_expect.push_back(there ? SavePlan::Expect::any : SavePlan::Expect::new_file);
}

int BatchJob::run(const char* program, bool needs_cues, const RecordingChange& change,
                  std::FILE* out, std::FILE* err) const
{
    if (message) {
        std::fputs(message->c_str(), out);
        return headless::EXIT_ALL_DONE;
    }
    if (versions)
        return headless::run_version_command(program, *versions, out, err);
    return headless::run_shows(
        program, shows, json,
        [&](std::size_t i) {
            const std::filesystem::path output =
                outputs.empty() ? std::filesystem::path() : outputs[i];
            const SavePlan::Expect expect =
                outputs.empty() ? SavePlan::Expect::any : output_expect[i];
            // Each call has its own records. The one pointer goes both to run_batch_show and into
            // the change, so metadata and cue records land in one list; when it is null, neither
            // notes anything.
            ChangeRecords records;
            ChangeRecords* noted = changes ? &records : nullptr;
            headless::ShowReport report = run_batch_show(
                shows[i], output, expect, metadata, needs_cues, dry_run, selection,
                [&](json::Array& cues, DocumentEdit& edit) { return change(cues, edit, noted); },
                noted);
            // Moved only after the run is over, when nothing adds records any more. A show whose
            // write failed still reports the records noted before it.
            report.changes = std::move(records);
            return report;
        },
        out, err);
}

}  // namespace velkin::batchframe
