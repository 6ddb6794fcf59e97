// SPDX-License-Identifier: MIT
// Fault injection for the save and load tests: forked children with a file size limit or without
// root's rights, and small or read-only mounts that only this test process can see.
//
// The test processes are single-threaded (the offscreen platform starts no threads), so a forked
// child may go on using Qt, the cores and even a window before it reports back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin::testing {

// How a forked child ended.
struct ChildOutcome {
    bool finished = false;  // the body returned normally
    std::string report;     // what the body returned
    std::string failure;    // when it did not finish: signal, exit status or time-out
};

// Runs body in a forked child and hands back what it returned. A child that crashes, exits on its
// own or runs past the time-out is killed and described in `failure`.
ChildOutcome run_in_child(const std::function<std::string()>& body, int timeout_seconds = 120);

// In a child: writes beyond this many bytes into any file fail with EFBIG (SIGXFSZ is ignored, so
// the write reports the failure instead of killing the process).
void limit_file_size(std::uint64_t bytes);

// In a child: the reason the rights of uid/gid 65534 cannot be taken on, or empty once they are.
// A process that is not root already lacks root's rights and is left as it is.
std::string drop_to_nobody();

// Whether file permission bits bind this process (it is not root), or can be made to bind in a
// child through drop_to_nobody (it is root).
bool is_root();

// A tmpfs mounted over an existing folder, in a mount namespace of this process's own, so no other
// process ever sees it and it cannot outlive the test. Unmounted on destruction.
class PrivateMount {
public:
    PrivateMount(const std::filesystem::path& dir, std::size_t size_bytes);
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed (empty when mounted).
    const std::string& why_not() const { return why_not_; }
    // Remounts read-only; false (with why_not) when that fails.
    bool make_read_only();

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string why_not_;
};

// Fills the file system holding `dir` with a filler file until at most `leave` bytes are free.
void fill_until_free(const std::filesystem::path& filler, std::uint64_t leave);

// Whether the file holds exactly these bytes; a mismatch is described by sizes and the first
// differing offset rather than by dumping both contents.
::testing::AssertionResult holds_bytes(const std::filesystem::path& file, std::string_view expected);

// File names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Lists of texts through a child's pipe.
std::string pack(const std::vector<std::string>& items);
std::vector<std::string> unpack(std::string_view packed);

// Gives the file to uid and gid 65534 where this process is root (else it is the process's own
// already): the saver's own file, which a save as uid 65534 replaces by a new one.
void give_to_nobody(const std::filesystem::path& file);

// The temp folder opened up so uid 65534 can enter it (QTemporaryDir makes it 0700).
void open_for_everyone(const std::filesystem::path& dir);

// Makes a folder writable again when it goes out of scope, so a test that locked it can always
// be cleaned up.
class WritableAgain {
public:
    explicit WritableAgain(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~WritableAgain();
    WritableAgain(const WritableAgain&) = delete;
    WritableAgain& operator=(const WritableAgain&) = delete;

private:
    std::filesystem::path dir_;
};

}  // namespace velkin::testing
