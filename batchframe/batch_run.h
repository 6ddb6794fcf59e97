// SPDX-License-Identifier: MIT
// The batch tools without a window: the show data options and the run of one show, the same steps
// as the window's load and save (the show checks, the metadata write-back, the tool's change, the
// indented output).
#pragma once

#include "batch_show.h"
#include "cli/headless.h"
#include "cli/headless_versions.h"
#include "showfile/show_save.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkin::batchframe {

// What --name, --id and --description type into the show data fields; a field left out keeps
// what the window would show for the loaded show.
struct MetadataInput {
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::string> description;

    // The field texts for a loaded show.
    ShowMetadata fields_for(const json::Value& show) const;
};

struct MetadataOptions {
    QCommandLineOption name;
    QCommandLineOption id;
    QCommandLineOption description;

    MetadataInput values(const QCommandLineParser& parser) const;
};

MetadataOptions add_metadata_options(QCommandLineParser& parser);

// One show: read it, refuse a file without a `show` object (and, when `needs_cues`, a show
// without cues, whose save the window does not offer, and a show in which the selection holds no
// cue), prepare the save and, unless a dry run, save it in the indented form to `output`
// (expected there as `expect`). The change is the tool's, made on the cues `selection` holds
// (which the report counts). Failures are in the report's error. `records`, when given, gets
// the records of the metadata written back, then those the change notes.
headless::ShowReport run_batch_show(const std::filesystem::path& show,
                                    const std::filesystem::path& output, SavePlan::Expect expect,
                                    const MetadataInput& metadata, bool needs_cues, bool dry_run,
                                    const CueSelection& selection, const CueChange& change,
                                    ChangeRecords* records = nullptr);

// What the command lines of both batch tools share besides the tool's own settings.
struct BatchJob {
    std::optional<std::string> message;  // --help or --version: print this, run nothing
    MetadataInput metadata;
    CueSelection selection;  // --cues and --cue-name; the tool's change takes it
    std::vector<std::filesystem::path> shows;
    std::vector<std::filesystem::path> outputs;  // empty in a dry run without -o
    // Per output: a new file when nothing was there as the command line was read.
    std::vector<SavePlan::Expect> output_expect;
    bool dry_run = false;
    bool json = false;
    bool changes = false;  // --changes: each show's change records after its line
    // --compare, --history or --restore: nothing else runs.
    std::optional<headless::VersionCommand> versions;

    // Takes the show data fields, the cue selection, the switches, the shows and their outputs
    // from a parsed command line; -o is required unless in a dry run. Throws
    // headless::UsageError.
    void read_shared_options(const QCommandLineParser& parser,
                             const headless::CommonOptions& common,
                             const MetadataOptions& metadata_options,
                             const headless::SelectionOptions& selection_options);

    // Prints the message, or runs every show with the tool's change; returns the exit status.
    int run(const char* program, bool needs_cues, const RecordingChange& change, std::FILE* out,
            std::FILE* err) const;
};

}  // namespace velkin::batchframe
