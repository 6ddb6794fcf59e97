// SPDX-License-Identifier: MIT
// Hostile files through the load of every window: each ends in the matching error box or in a
// loaded show, never in a crash or a hang, and the window loads a good show afterwards.
#include "app.h"
#include "batch_frame.h"
#include "fake_desktop.h"
#include "lang.h"
#include "sandbox.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;

namespace {

// Source of the .cfg and lang files that SetUpTestSuite copies into a temporary program folder.
// The windows get that copy, so whatever they write beside their program stays out of the source
// tree.
const fs::path SHIPPED = fs::path(VELKIN_SOURCE_DIR) / "resources";

// Decimal megabytes: 200,000,000 bytes. It is both the least size of the generated show and,
// doubled, the free space that large_show asks for.
constexpr std::uint64_t LARGE_SHOW_BYTES = 200ull * 1000 * 1000;

// Under AddressSanitizer a 200 MB document needs several times its normal memory and time; the
// sanitized suite is there for memory errors, which the small hostile files exercise.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with the macro tested first, Clang answers through __has_feature.
// That test needs an #if of its own, because a preprocessor without __has_feature could not parse
// the call even behind a defined() check.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// One cue as a show file holds it: a name, timing, and four full group blocks (about 2.2 kB).
std::string cue_text(std::size_t index)
{
    // The same block fills all four groups, so cues differ only in the number in their name. The
    // umlaut in that name sends multi-byte UTF-8 through the loader as well.
    std::string block = R"({"patternId":"Beam","paletteId":"palette-7","fxPaletteId":"",)"
                        R"("brightness":0.8,"background":0.5,"intensity":0.46,"motion":1.0,)"
                        R"("speed":0.25,"energy":0.5,"variance":0.5,"attack":0.12,"decay":0.5,)"
                        R"("motionSpeed":0.5,"audioReactivity":true,"shape":"RADIAL",)"
                        R"("blackout":false,"blackoutOnSilence":false,"allowBlackout":true,)"
                        R"("allowBlinder":true,"allowStrobe":true,"allowFog":true,)"
                        R"("allowEffect":true,"layer":3})";
    return R"({"name":"Übergang )" + std::to_string(index) +
           R"(","duration":60,"transition":{"type":"FADE","duration":2},"params":)" + block +
           R"(,"secondaryParams":)" + block + R"(,"tertiaryParams":)" + block +
           R"(,"quaternaryParams":)" + block + "}";
}

// Writes a show of at least `bytes` bytes and returns its cue count.
std::size_t write_large_show(const fs::path& path, std::uint64_t bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    // The stream uses this buffer until fclose, so it has to live as long as the stream does.
    // setvbuf must also come before the first write.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    const std::string head = R"({"show":{"name":"Groß","ID":"L1","patternCue":[)";
    std::fwrite(head.data(), 1, head.size(), out);
    std::uint64_t written = head.size();
    std::size_t cues = 0;
    // The size is checked before each cue, so the file passes the requested size by less than one
    // cue plus the closing brackets, which are not counted.
    while (written < bytes) {
        std::string cue = cue_text(cues);
        // The comma goes in front of every cue but the first, which leaves none before the closing
        // bracket, where JSON does not allow one.
        if (cues > 0)
            cue.insert(cue.begin(), ',');
        std::fwrite(cue.data(), 1, cue.size(), out);
        written += cue.size();
        ++cues;
    }
    std::fputs("]}}", out);
    // The last buffered bytes are written by fclose, so its result counts towards success. On
    // failure the 0 returned makes large_show leave its count empty, and the test is skipped.
    const bool ok = std::fclose(out) == 0;
    return ok ? cues : 0;
}

const std::string GOOD_SHOW =
    R"({"show":{"name":"Gut","patternCue":[{"name":"A","params":{"brightness":0.5}}]}})";

// Loading through one kind of window.
struct LoadingWindow {
    const char* name;
    std::function<std::unique_ptr<QWidget>(FakeDesktop&, const fs::path& program)> make;
    // Loads the file as the user would.
    std::function<void(QWidget&, FakeDesktop&, const fs::path&)> load;
    // Whether a show is loaded.
    std::function<bool(QWidget&)> loaded;
    // The window's log text.
    std::function<QString(QWidget&)> log;
    // Start of the error box text for a file that does not load.
    std::function<std::string(QWidget&)> load_error_prefix;
};

bool batch_loaded(QWidget& w)
{
    // A cast to a reference throws std::bad_cast when a row is paired with the wrong kind of
    // window, so the mistake fails the test instead of being undefined behaviour.
    return dynamic_cast<batchframe::BatchToolFrame&>(w).show_loaded();
}

QString log_of(QWidget& w)
{
    // The log is looked up by its object name. If no such child exists the text is empty, and a
    // check for the cue count fails without a null pointer being followed.
    const auto* log = w.findChild<QPlainTextEdit*>(QStringLiteral("txt_log"));
    return log != nullptr ? log->toPlainText() : QString();
}

std::string prefix_of(const std::string& text)
{
    // Keeps the fixed text before the first placeholder: "Failed: {x}" gives "Failed: ". Without a
    // brace, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('{'));
}

// One row per window, so the tests need no knowledge of the concrete classes. The two batch tools
// share a base class and take the path directly; their error text is cut at its first placeholder,
// while blockstamp's is used whole.
const LoadingWindow WINDOWS[] = {
    {"blockstamp",
     [](FakeDesktop& d, const fs::path& p) -> std::unique_ptr<QWidget> {
         return std::make_unique<blockstamp::App>(blockstamp::load_lang(p, "en"), d, p,
                                                  std::vector<std::string>{"Still"});
     },
     [](QWidget& w, FakeDesktop& d, const fs::path& file) {
         // load_show takes no path here, so the answer to the file dialog has to be in place
         // before the call. Assigning the list also drops answers left from an earlier load.
         d.open_answers = {QString::fromStdString(file.string())};
         dynamic_cast<blockstamp::App&>(w).load_show();
     },
     [](QWidget& w) { return dynamic_cast<blockstamp::App&>(w).show_loaded(); },
     log_of,
     [](QWidget& w) { return dynamic_cast<blockstamp::App&>(w).lang().t("failed_load"); }},
    {"timewright",
     [](FakeDesktop& d, const fs::path& p) -> std::unique_ptr<QWidget> {
         return std::make_unique<timewright::VelkinDurationTransitionTool>(d, p);
     },
     [](QWidget& w, FakeDesktop&, const fs::path& file) {
         dynamic_cast<batchframe::BatchToolFrame&>(w).load_show(
             QString::fromStdString(file.string()));
     },
     batch_loaded,
     log_of,
     [](QWidget& w) {
         return prefix_of(dynamic_cast<batchframe::BatchToolFrame&>(w).t("msg_error_load_file"));
     }},
    {"slotshuffle",
     [](FakeDesktop& d, const fs::path& p) -> std::unique_ptr<QWidget> {
         return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(d, p);
     },
     [](QWidget& w, FakeDesktop&, const fs::path& file) {
         dynamic_cast<batchframe::BatchToolFrame&>(w).load_show(
             QString::fromStdString(file.string()));
     },
     batch_loaded,
     log_of,
     [](QWidget& w) {
         return prefix_of(dynamic_cast<batchframe::BatchToolFrame&>(w).t("msg_error_load_file"));
     }},
};

// The suite is set up once for all windows, so every test and every parameter works in the same
// folder. Files made by one case are still there for the next, and creating them must tolerate
// that.
class HostileLoads : public ::testing::TestWithParam<LoadingWindow> {
protected:
    static void SetUpTestSuite()
    {
        files_ = std::make_unique<TempDir>();
        const fs::path program = files_->file("program");
        fs::create_directories(program / "lang");
        for (const char* code : {"de", "en", "fr", "es"}) {
            fs::copy_file(SHIPPED / (std::string(code) + ".cfg"),
                          program / (std::string(code) + ".cfg"));
            fs::copy_file(SHIPPED / "lang" / (std::string(code) + ".json"),
                          program / "lang" / (std::string(code) + ".json"));
        }
        // The tests look for English words in the error texts, so the language is fixed here.
        write_bytes(program / "config.cfg", "language=en\n");
        write_bytes(files_->file("good.json"), GOOD_SHOW);
    }
    static void TearDownTestSuite() { files_.reset(); }

    static fs::path program() { return files_->file("program"); }
    static fs::path file(const char* name) { return files_->file(name); }

    // The 200 MB show, made once for all windows; nothing when the disk is short.
    static std::optional<std::size_t> large_show()
    {
        // The flag is set before the attempt, so a short disk or a failed write is not tried again
        // for the next window; each one then gets the same empty result and skips.
        if (!large_made_) {
            large_made_ = true;
            std::error_code ec;
            const fs::space_info space = fs::space(files_->path(), ec);
            // The error_code overload does not throw; a failed query counts as too little space.
            // Twice the show's size, 400,000,000 bytes, must be free.
            if (!ec && space.available > 2 * LARGE_SHOW_BYTES) {
                const std::size_t cues = write_large_show(file("large.json"), LARGE_SHOW_BYTES);
                if (cues > 0)
                    large_cues_ = cues;
            }
        }
        return large_cues_;
    }

    // Loads the file, then the good show: the window must be usable afterwards.
    void expect_usable_after(QWidget& window, FakeDesktop& desktop)
    {
        const LoadingWindow& w = GetParam();
        // The hostile load before this has usually left an error box on the same desktop, so the
        // check is that the count does not grow, not that it is zero.
        const std::size_t errors = desktop.of_kind("error").size();
        w.load(window, desktop, file("good.json"));
        EXPECT_EQ(desktop.of_kind("error").size(), errors);
        EXPECT_TRUE(w.loaded(window));
    }

private:
    static inline std::unique_ptr<TempDir> files_;
    static inline bool large_made_ = false;
    static inline std::optional<std::size_t> large_cues_;
};

}  // namespace

TEST_P(HostileLoads, FilesThatAreNoShowEndInTheLoadErrorBox)
{
    const LoadingWindow& w = GetParam();
    // The brackets balance, so the depth of 100,000 is the only thing to object to.
    write_bytes(file("deep_arrays.json"), std::string(100000, '[') + std::string(100000, ']'));
    {
        std::string deep;
        for (int i = 0; i < 100000; ++i)
            deep += R"({"show":)";
        // The innermost {} closes itself; the 100,000 braces after it close the objects opened in
        // the loop.
        deep += "{}" + std::string(100000, '}');
        write_bytes(file("deep_objects.json"), deep);
    }
    write_bytes(file("empty.json"), "");
    {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(20260314);
        std::string bytes(64 * 1024, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        // 0x89 is a continuation byte and cannot start a UTF-8 sequence, so the file is invalid
        // from its first byte whatever the generator produced. Eight bytes replace eight, and the
        // size stays 64 KiB.
        bytes.replace(0, 8, "\x89PNG\r\n\x1a\n");
        write_bytes(file("binary.json"), bytes);
    }
    fs::create_directories(file("folder.json"));

    const struct {
        const char* file;
        const char* reason;
    } rows[] = {
        {"deep_arrays.json", "Nesting deeper than"},
        {"deep_objects.json", "Nesting deeper than"},
        {"empty.json", "empty"},
        {"binary.json", "UTF-8"},
        {"folder.json", "folder"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // Declared before the window, which is given a reference to it, so that the window is
        // destroyed first.
        FakeDesktop desktop;
        std::unique_ptr<QWidget> window = w.make(desktop, program());
        window->show();
        w.load(*window, desktop, file(r.file));
        const auto errors = desktop.of_kind("error");
        // This has to be an ASSERT, since the next line reads errors[0].
        ASSERT_EQ(errors.size(), 1u);
        const std::string text = errors[0].text.toStdString();
        // rfind with position 0 can match only at the start, so this tests that the text begins
        // with the window's own prefix.
        EXPECT_EQ(text.rfind(w.load_error_prefix(*window), 0), 0u) << text;
        EXPECT_NE(text.find(r.reason), std::string::npos) << text;
        EXPECT_FALSE(w.loaded(*window));
        expect_usable_after(*window, desktop);
    }
}

// A FIFO or a device named as a show is refused at once with its own message: never waited on,
// never read. A load that waited would hang here, so an alarm ends the test program then.
TEST_P(HostileLoads, SpecialFilesAreRefusedWithoutWaitingOnThem)
{
    const LoadingWindow& w = GetParam();
    // EEXIST is accepted because an earlier parameter may have made the FIFO in the shared folder.
    ASSERT_EQ(::mkfifo(file("pipe.json").c_str(), 0644) == 0 || errno == EEXIST, true);
    // Creating a device node needs privileges, so this case is added only for root and when mknod
    // succeeds; otherwise the FIFO and the link are still tested.
    const bool device = is_root() && (fs::exists(file("null.json")) ||
                                      ::mknod(file("null.json").c_str(), S_IFCHR | 0666,
                                              makedev(1, 3)) == 0);
    // symlink_status looks at the link itself, not at its target. Creating a link that is already
    // there would throw.
    if (!fs::exists(fs::symlink_status(file("link.json"))))
        fs::create_symlink(file("pipe.json"), file("link.json"));
    std::vector<const char*> names = {"pipe.json", "link.json"};
    if (device)
        names.push_back("null.json");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FakeDesktop desktop;
        std::unique_ptr<QWidget> window = w.make(desktop, program());
        window->show();
        ::alarm(60);
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The
        // alarm is cleared right after the load, so it times nothing else.
        w.load(*window, desktop, file(name));
        ::alarm(0);
        const auto errors = desktop.of_kind("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.toStdString().find("is not a regular file"), std::string::npos)
            << errors[0].text.toStdString();
        EXPECT_FALSE(w.loaded(*window));
        expect_usable_after(*window, desktop);
    }
    // The refused loads must also leave the FIFO in place, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(file("pipe.json")));
}

TEST_P(HostileLoads, A200MegabyteShowLoads)
{
    const LoadingWindow& w = GetParam();
    if (SANITIZED)
        GTEST_SKIP() << "a 200 MB show is not loaded under AddressSanitizer";
    const std::optional<std::size_t> cues = large_show();
    if (!cues)
        GTEST_SKIP() << "not enough disk space for a 200 MB show";
    FakeDesktop desktop;
    std::unique_ptr<QWidget> window = w.make(desktop, program());
    window->show();
    w.load(*window, desktop, file("large.json"));
    EXPECT_TRUE(desktop.of_kind("error").empty());
    ASSERT_TRUE(w.loaded(*window));
    // The log line of the load names the cue count.
    EXPECT_TRUE(w.log(*window).contains(QString::number(*cues))) << w.log(*window).toStdString();
    expect_usable_after(*window, desktop);
}

// The window's name becomes the end of the test name, as in A200MegabyteShowLoads/timewright.
// GoogleTest requires these suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryWindow, HostileLoads, ::testing::ValuesIn(WINDOWS),
                         [](const ::testing::TestParamInfo<LoadingWindow>& info) {
                             return std::string(info.param.name);
                         });
