// SPDX-License-Identifier: MIT
#include "sandbox.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace velkin::testing {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it has to run before anything else that may change
// errno. After a failed fork, for instance, the text is built first and the pipe is closed
// afterwards.
std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Keeps writing until all bytes are out, because a pipe may take only part of a large report per
// call. An interrupted write is repeated; on any other error the rest is dropped without a word.
void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

ChildOutcome run_in_child(const std::function<std::string()>& body, int timeout_seconds)
{
    ChildOutcome outcome;
    int fds[2];
    // The pipe carries the report from child to parent. It must exist before the fork so that both
    // sides inherit its two ends.
    if (::pipe(fds) != 0) {
        outcome.failure = errno_text("pipe");
        return outcome;
    }
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.failure = errno_text("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int status = 0;
        std::string report;
        // An exception must not travel up into the child's copy of the test runner. It becomes
        // report text plus exit status 3, which the parent turns into a failure such as "the child
        // exited with status 3: exception: ...".
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
            status = 3;
        } catch (...) {
            report = "unknown exception";
            status = 3;
        }
        write_all(fds[1], report);
        ::close(fds[1]);
        // No exit handlers: the child shares the parent's test state and must not report it.
        ::_exit(status);
    }

    ::close(fds[1]);
    // One deadline covers the whole run. Waiting the full time-out before each read would let a
    // child that keeps sending small pieces run on without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool timed_out = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than one millisecond left counts as over. Leaving here
        // also keeps a negative value from poll, which would take it as waiting forever.
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // A result of 0 means the time ran out, a negative one that poll itself failed; only the
        // first is reported as a time-out.
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file. It arrives only once every write end is closed, which is why the
        // parent closed its own copy before the loop.
        if (n <= 0)
            break;
        outcome.report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (timed_out)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child, also after SIGKILL, so no zombie remains. This comes after the reading: a
    // child with a report larger than the pipe's buffer blocks in write until the parent drains
    // it, and waiting first would lock both.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        outcome.failure = "the child ran longer than " + std::to_string(timeout_seconds) + " s";
    else if (WIFSIGNALED(status))
        outcome.failure = std::string("the child died of signal ") + strsignal(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        outcome.failure = "the child exited with status " + std::to_string(WEXITSTATUS(status)) +
                          ": " + outcome.report;
    else
        outcome.finished = true;
    return outcome;
}

void limit_file_size(std::uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are read first so that only the soft limit changes and the hard limit is
    // passed back as it was.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool is_root()
{
    return ::geteuid() == 0;
}

std::string drop_to_nobody()
{
    if (!is_root())
        return {};
    constexpr uid_t NOBODY = 65534;
    // The order matters: groups first, then gid, then uid. Once the user id is no longer root's,
    // the process may not change its groups any more. All three ids (real, effective, saved) are
    // set, so root's rights cannot be taken back later.
    if (::setgroups(0, nullptr) != 0)
        return errno_text("setgroups");
    if (::setresgid(NOBODY, NOBODY, NOBODY) != 0)
        return errno_text("setresgid");
    if (::setresuid(NOBODY, NOBODY, NOBODY) != 0)
        return errno_text("setresuid");
    if (::geteuid() != NOBODY)
        return "the user id did not change";
    return {};
}

PrivateMount::PrivateMount(const fs::path& dir, std::size_t size_bytes) : dir_(dir)
{
    // Runs once per process, at the first PrivateMount. Later objects share the namespace made
    // then, or the stored reason why there is none.
    static std::string namespace_failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return errno_text("unshare(CLONE_NEWNS)");
        // Nothing mounted from here on may reach the host's mount table.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno_text("making / private");
        return std::string();
    }();
    if (!namespace_failure.empty()) {
        why_not_ = namespace_failure;
        return;
    }
    const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = errno_text("mount -t tmpfs");
        return;
    }
    mounted_ = true;
}

PrivateMount::~PrivateMount()
{
    if (mounted_)
        ::umount2(dir_.c_str(), MNT_DETACH);
}

bool PrivateMount::make_read_only()
{
    if (!mounted_)
        return false;
    // A remount replaces the mount's flags, so nosuid and nodev have to be named again or they
    // would be lost.
    if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
        why_not_ = errno_text("remounting read-only");
        return false;
    }
    return true;
}

// Writes until the file system takes no more, then cuts the filler back by `leave` bytes. A filler
// that grew to 61440 bytes with a `leave` of 4096 is cut to 57344.
void fill_until_free(const fs::path& filler, std::uint64_t leave)
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    const std::string chunk(4096, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0)
            break;
        // Adds what was really written, since the last write before the disk is full may be a
        // short one.
        size += n;
    }
    // A filler no larger than `leave` is cut to nothing instead of to a negative length, which
    // ftruncate would refuse.
    const off_t keep = size > static_cast<off_t>(leave) ? size - static_cast<off_t>(leave) : 0;
    if (::ftruncate(fd, keep) != 0) {
        // Leaves the file system full; the test then fails even earlier, which it reports.
    }
    ::close(fd);
}

::testing::AssertionResult holds_bytes(const fs::path& file, std::string_view expected)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return ::testing::AssertionFailure() << file << " is missing or no regular file";
    const std::string actual = read_bytes(file);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // Taking both end iterators stops at the shorter content. Where one text is the beginning of
    // the other, the offset is the shorter length: "abc" against "abcd" gives 3.
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << file << " holds " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at offset " << (diff.first - actual.begin());
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Each item is written as its length in bytes, a colon and the text, so texts may hold colons or
// line breaks: {"ab", "c:d"} becomes "2:ab3:c:d". An empty item is "0:", and an empty list is an
// empty string.
std::string pack(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        out += std::to_string(item.size());
        out += ':';
        out += item;
    }
    return out;
}

std::vector<std::string> unpack(std::string_view packed)
{
    std::vector<std::string> items;
    while (!packed.empty()) {
        const std::size_t colon = packed.find(':');
        if (colon == std::string_view::npos)
            break;
        std::size_t length = 0;
        for (char c : packed.substr(0, colon))
            length = length * 10 + static_cast<std::size_t>(c - '0');
        packed.remove_prefix(colon + 1);
        // A length beyond the end is cut to what is left, so a report that broke off yields a
        // shortened last item instead of reading past the view. The item is copied before the view
        // moves on.
        items.emplace_back(packed.substr(0, std::min(length, packed.size())));
        packed.remove_prefix(std::min(length, packed.size()));
    }
    return items;
}

void give_to_nobody(const fs::path& file)
{
    if (is_root()) {
        EXPECT_EQ(::chown(file.c_str(), 65534, 65534), 0) << file;
    }
}

void open_for_everyone(const fs::path& dir)
{
    ::chmod(dir.c_str(), 0755);
}

WritableAgain::~WritableAgain()
{
    ::chmod(dir_.c_str(), 0755);
}

}  // namespace velkin::testing
