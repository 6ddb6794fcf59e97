// SPDX-License-Identifier: MIT
// Release files: the changelog's newest section against the project version, the conversion of
// CHANGELOG.md to the package's Debian changelog, and the licence line in every source file.
#include "temp_dir.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// What a program left behind. The code stays -1 if the program did not end normally, which matches
// neither 0 nor 1, the codes the tests expect; err then holds the reason and not the program's own
// output.
struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

// Starts the program without a shell, so arguments with spaces arrive whole, and waits for its
// end. An empty folder leaves the program in the working directory of the test itself.
Finished run(const QString& program, const QStringList& arguments, const fs::path& folder = {})
{
    QProcess process;
    if (!folder.empty())
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(program, arguments);
    Finished result;
    // waitForFinished also gives false when the program could not be started, so a missing
    // program, one that runs longer than 60 seconds and a crash all take this way out.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = "did not finish: " + program.toStdString();
        return result;
    }
    result.code = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Runs the converter the package uses on `changelog`, writing to `output`.
Finished convert(const fs::path& changelog, const fs::path& output)
{
    // The order of the arguments is the converter's command line: changelog, package name,
    // contact, output. The paths and names are macros set by the build, so the test uses the
    // project's own converter and package data.
    return run(QStringLiteral(VELKIN_PYTHON3),
               {QStringLiteral(VELKIN_CHANGELOG_TOOL), qpath(changelog),
                QStringLiteral(VELKIN_PACKAGE_NAME), QStringLiteral(VELKIN_PACKAGE_CONTACT),
                qpath(output)});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline takes the line break away and gives no extra line for the last one: "a\n\nb\n"
    // becomes three lines, the middle one empty.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Runs the project's real changelog through the converter, so it fails when the version is raised
// without a new section, or when an entry is written in a form the converter refuses.
TEST(Changelog, NewestSectionIsTheProjectVersionAndConvertsCleanly)
{
    TempDir out;
    const Finished result = convert(VELKIN_CHANGELOG, out.file("changelog"));
    // Has to stop the test here, since a refused conversion leaves no output file to read below.
    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> lines = lines_of(read_bytes(out.file("changelog")));
    ASSERT_FALSE(lines.empty());
    // The first line of a Debian changelog names its newest release, so this one comparison ties
    // the top section to the project version.
    EXPECT_EQ(lines.front(), std::string(VELKIN_PACKAGE_NAME) + " (" + VELKIN_PROJECT_VERSION +
                                 ") unstable; urgency=medium");
    // The size counts bytes, so a line may have 79 of them, and a letter outside ASCII uses up
    // more than one.
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), 80U) << line;
}

TEST(Changelog, ConvertsSectionsToDebianEntriesNewestFirst)
{
    TempDir dir;
    // Holds what must be dropped next to what must be kept: the title, the introduction and the
    // unreleased section go, as do the backticks around the tool's name. One heading has a blank
    // line below it and the other has none. The times are the last and the first minute of a day,
    // one of them a leap day, so a shift by time zone would change the date.
    write_bytes(dir.file("CHANGELOG.md"),
                "# Changelog\n"
                "\n"
                "Some introduction that is not a release.\n"
                "\n"
                "## Unreleased\n"
                "\n"
                "- Not in any package yet.\n"
                "\n"
                "## 2.1.0 - 2024-02-29 23:59 UTC\n"
                "\n"
                "- `timewright` keeps every cue's transition type when told to, and a long entry\n"
                "  wraps at the width a Debian changelog wants.\n"
                "- Short one.\n"
                "\n"
                "## 2.0.0 - 2023-12-31 00:00 UTC\n"
                "- First.\n");
    // The two source lines of the long entry are joined before they are wrapped anew. The expected
    // first line has 73 characters; the next word, "entry", would have made it 79, and it goes to
    // the second line, indented under the text.
    const Finished result = convert(dir.file("CHANGELOG.md"), dir.file("changelog"));
    ASSERT_EQ(result.code, 0) << result.err;
    // Held as strings because the macros are literals, which plus cannot join to one another.
    const std::string maintainer = VELKIN_PACKAGE_CONTACT;
    const std::string package = VELKIN_PACKAGE_NAME;
    // 2024-02-29 was a Thursday, 2023-12-31 a Sunday.
    EXPECT_EQ(read_bytes(dir.file("changelog")),
              package + " (2.1.0) unstable; urgency=medium\n"
                        "\n"
                        "  * timewright keeps every cue's transition type when told to, and a long\n"
                        "    entry wraps at the width a Debian changelog wants.\n"
                        "  * Short one.\n"
                        "\n"
                        " -- " + maintainer + "  Thu, 29 Feb 2024 23:59:00 +0000\n"
                        "\n" +
                  package + " (2.0.0) unstable; urgency=medium\n"
                            "\n"
                            "  * First.\n"
                            "\n"
                            " -- " + maintainer + "  Sun, 31 Dec 2023 00:00:00 +0000\n");
}

// Changes not yet released stand in an "Unreleased" section at the top; the package's changelog
// holds the releases only.
TEST(Changelog, AnUnreleasedSectionAtTheTopIsLeftOut)
{
    TempDir dir;
    write_bytes(dir.file("CHANGELOG.md"), "# Changelog\n"
                                          "\n"
                                          "## Unreleased\n"
                                          "\n"
                                          "- Not yet released.\n"
                                          "\n"
                                          "## 2.0.0 - 2023-12-31 00:00 UTC\n"
                                          "- First.\n");
    const Finished result = convert(dir.file("CHANGELOG.md"), dir.file("changelog"));
    ASSERT_EQ(result.code, 0) << result.err;
    const std::string text = read_bytes(dir.file("changelog"));
    // Looks at the very start of the output, so an empty entry left over from the unreleased
    // section would fail here even if its text were gone.
    EXPECT_TRUE(text.starts_with(std::string(VELKIN_PACKAGE_NAME) + " (2.0.0) unstable;")) << text;
    EXPECT_EQ(text.find("Not yet released"), std::string::npos) << text;
}

// The converter stops with an error instead of guessing, so a mistake in the changelog is met
// before it reaches a package.
TEST(Changelog, RefusesWhatItCannotConvertFaithfully)
{
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"no time", "## 1.0.0 - 2026-01-02\n- A.\n", "line 1"},
        {"impossible date", "## 1.0.0 - 2026-02-30 10:00 UTC\n- A.\n", "line 1"},
        {"text outside an entry", "## 1.0.0 - 2026-01-02 10:00 UTC\n- A.\nLoose text.\n", "line 3"},
        {"subheading", "## 1.0.0 - 2026-01-02 10:00 UTC\n### Added\n- A.\n", "line 2"},
        {"empty release", "## 1.0.1 - 2026-01-03 10:00 UTC\n\n## 1.0.0 - 2026-01-02 10:00 UTC\n- A.\n",
         "1.0.1"},
        {"oldest first", "## 1.0.0 - 2026-01-02 10:00 UTC\n- A.\n## 1.0.1 - 2026-01-03 10:00 UTC\n- B.\n",
         "1.0.0"},
        {"same time", "## 1.0.1 - 2026-01-02 10:00 UTC\n- B.\n## 1.0.0 - 2026-01-02 10:00 UTC\n- A.\n",
         "1.0.1"},
        {"no release", "# Changelog\n\nNothing yet.\n", "no release"},
        {"unreleased only", "## Unreleased\n- A.\n", "no release"},
        {"unreleased below a release",
         "## 1.0.0 - 2026-01-02 10:00 UTC\n- A.\n## Unreleased\n- B.\n", "line 3"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new folder for each case, so an output written in one case cannot be taken for that of
        // the next.
        TempDir dir;
        write_bytes(dir.file("CHANGELOG.md"), test.text);
        const Finished result = convert(dir.file("CHANGELOG.md"), dir.file("changelog"));
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        // A refusal must leave nothing behind, not even the entries that came before the fault; a
        // build could pick up such a partial file.
        EXPECT_FALSE(fs::exists(dir.file("changelog")));
    }
}

Finished spdx(const QStringList& arguments)
{
    // Started through bash, so the script needs no execute permission in the source tree.
    return run(QStringLiteral("bash"), QStringList{QStringLiteral(VELKIN_SPDX_TOOL)} + arguments);
}

TEST(LicenceLine, EveryTrackedSourceFileOfTheProjectCarriesIt)
{
    // With --check the script reports and does not write, so the test leaves the source tree as it
    // is.
    const Finished result = spdx({QStringLiteral("--check"), QStringLiteral(VELKIN_SOURCE_DIR)});
    EXPECT_EQ(result.code, 0) << result.out << result.err;
}

// Builds a small git checkout, asks for a check first, then lets the script rewrite the files
// twice. The order matters: the check has to see the files as they were written, before the first
// run adds the lines.
TEST(LicenceLine, ScriptAddsItOnceAtTheTopOfSourceFilesOnly)
{
    struct File {
        const char* path;
        const char* before;
        const char* after;  // nullptr: left as it was
    };
    // The rows cover where the line goes and which files get it. It goes below a first line that
    // names an interpreter and otherwise at the top; an empty file becomes just that line, and
    // ci/run keeps its missing final line break. The rows without a result either carry the line
    // already, are of a kind that does not get one, or lie in the test corpus.
    const File files[] = {
        {"a.cpp", "#include <x>\n", "// SPDX-License-Identifier: MIT\n#include <x>\n"},
        {"sub/b.h", "#pragma once\n", "// SPDX-License-Identifier: MIT\n#pragma once\n"},
        {"cli/version.h.in", "#define V\n", "// SPDX-License-Identifier: MIT\n#define V\n"},
        {"CMakeLists.txt", "project(x)\n", "# SPDX-License-Identifier: MIT\nproject(x)\n"},
        {"sub/CMakeLists.txt", "", "# SPDX-License-Identifier: MIT\n"},
        {"tool.py", "#!/usr/bin/env python3\n\"\"\"Doc.\"\"\"\n",
         "#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n\"\"\"Doc.\"\"\"\n"},
        {"lib.py", "import os\n", "# SPDX-License-Identifier: MIT\nimport os\n"},
        {"ci/run", "#!/bin/sh\necho hi", "#!/bin/sh\n# SPDX-License-Identifier: MIT\necho hi"},
        {"done.cpp", "// SPDX-License-Identifier: MIT\nint x;\n", nullptr},
        {"done.sh", "#!/bin/sh\n# SPDX-License-Identifier: MIT\ntrue\n", nullptr},
        {"data.json", "{\"a\": 1}\n", nullptr},
        {"notes.md", "# Notes\n", nullptr},
        {"tests/data/corpus/x.cpp", "int x;\n", nullptr},
    };
    TempDir repo;
    // The script goes by the files git tracks, so the folder has to be a repository before
    // anything is added.
    ASSERT_EQ(run(QStringLiteral(VELKIN_GIT), {QStringLiteral("init"), QStringLiteral("-q")}, repo.path()).code, 0);
    for (const File& file : files) {
        fs::create_directories(repo.file(file.path).parent_path());
        write_bytes(repo.file(file.path), file.before);
    }
    // The script's own copy in that checkout, without its licence line: run from there, it works
    // on the checkout it lies in and rewrites itself while it runs.
    std::string script = read_bytes(VELKIN_SPDX_TOOL);
    const std::string line = "# SPDX-License-Identifier: MIT\n";
    // Cuts out the first occurrence only. If the tool has no such line, its text is used as it is.
    if (const auto at = script.find(line); at != std::string::npos)
        script.erase(at, line.size());
    // The first line including its line break, so the licence line can be put between it and the
    // rest.
    const std::string shebang = script.substr(0, script.find('\n') + 1);
    const std::string script_after = shebang + line + script.substr(shebang.size());
    fs::create_directories(repo.file("tools"));
    write_bytes(repo.file("tools/add_spdx_headers.sh"), script);
    // Adding to the index is enough to make the files tracked; no commit is needed, and so no user
    // name for git.
    ASSERT_EQ(run(QStringLiteral(VELKIN_GIT), {QStringLiteral("add"), QStringLiteral(".")}, repo.path()).code, 0);
    // Not tracked: not the script's business.
    write_bytes(repo.file("untracked.cpp"), "int y;\n");
    // Set so that the last checks can tell whether rewriting the file kept its permission.
    fs::permissions(repo.file("ci/run"), fs::perms::owner_exec, fs::perm_options::add);

    // This check runs the project's own script on the checkout, given as an argument; the runs
    // below use the copy inside the checkout, which gets no argument.
    const Finished check = spdx({QStringLiteral("--check"), qpath(repo.path())});
    EXPECT_EQ(check.code, 1);
    for (const File& file : files) {
        SCOPED_TRACE(file.path);
        // The check prints one path to a line, and the line break in the search ties the match to
        // the end of the path. A path that ends like another one, as the two CMakeLists.txt do,
        // needs the same expectation as that other.
        EXPECT_EQ(check.out.find(std::string(file.path) + "\n") != std::string::npos, file.after != nullptr)
            << check.out;
        EXPECT_EQ(read_bytes(repo.file(file.path)), file.before) << "--check changed the file";
    }

    // The second run finds the lines of the first and must add none, so both passes are compared
    // with the same expected texts.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass == 1 ? "first run" : "second run changes nothing");
        const Finished apply = run(QStringLiteral("bash"), {qpath(repo.file("tools/add_spdx_headers.sh"))});
        EXPECT_EQ(apply.code, 0) << apply.err;
        EXPECT_EQ(apply.err, "");
        // The script has rewritten the very file bash was reading, and must still finish with code
        // 0 and no error text.
        EXPECT_EQ(read_bytes(repo.file("tools/add_spdx_headers.sh")), script_after);
        for (const File& file : files) {
            SCOPED_TRACE(file.path);
            EXPECT_EQ(read_bytes(repo.file(file.path)), file.after ? file.after : file.before);
        }
        EXPECT_EQ(read_bytes(repo.file("untracked.cpp")), "int y;\n");
    }
    // Replacing a file by a newly written one can lose its permissions, which would leave a script
    // that no longer starts.
    EXPECT_NE(fs::status(repo.file("ci/run")).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The check that gave 1 before the runs now gives 0, so the two modes agree on what is
    // missing.
    EXPECT_EQ(spdx({QStringLiteral("--check"), qpath(repo.path())}).code, 0);
}

}  // namespace
}  // namespace velkin
