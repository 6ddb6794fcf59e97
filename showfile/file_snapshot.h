// SPDX-License-Identifier: MIT
// What a load read from disk, so a later save can tell whether another program changed the file
// in the meantime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkin {

struct FileSnapshot {
    bool valid = false;  // false: nothing was read (no show loaded)
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
    std::uint64_t hash = 0;     // content_hash of the bytes read
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Status change time: set by the kernel on every change, and no program can set it back.
    std::int64_t ctime_ns = 0;
    // When taken, the file's last change was so long ago that any later change gets other time
    // stamps, however coarse the file system's clock; a fresh file's snapshot needs its bytes
    // hashed to tell.
    bool settled = false;
};

// How old a file's last change must be before its time stamps alone tell a later change: on a
// file system with fractions of a second, a few of the kernel's clock ticks (which time stamps
// follow); else the coarsest granularity in use (two seconds).
inline constexpr std::int64_t SETTLED_AFTER_NS = 50'000'000;
inline constexpr std::int64_t SETTLED_AFTER_COARSE_NS = 2'000'000'000;

// A fast non-cryptographic 64-bit hash of bytes (8 bytes a step in four lanes), for noticing a
// change, never for security. Fed in pieces it gives the same value as in one piece.
class ContentHasher {
public:
    void update(std::string_view bytes);
    std::uint64_t digest() const;

private:
    std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL,
                               0xC2B2AE3D27D4EB4FULL, 0, 0 - 0x9E3779B185EBCA87ULL};
    std::uint64_t total_ = 0;
    char pending_[32] = {};
    std::size_t pending_size_ = 0;
};

std::uint64_t content_hash(std::string_view bytes);

enum class DiskState {
    unchanged,
    changed,
    unreadable,        // vanished, a folder now, or cannot be opened or read
    not_regular_file,  // a FIFO, socket or device has taken its name (never opened)
};

// Compares the file at the path with the snapshot by its content: a different size means
// changed; the same size and content hash mean unchanged, whatever the time stamps say (a touch,
// another program writing the same bytes, a change and a change back, a replacement by an equal
// file). The bytes are read only when the time stamps cannot tell: the same file, size and both
// times as a settled snapshot is unchanged without reading. One cut short, grown or rewritten
// while it is hashed counts as changed. Unchanged or changed, `current` (when given) receives the
// file as it is now, to remember from now on (hashed for it, if need be); otherwise `why`
// receives the reason.
DiskState disk_state(const std::filesystem::path& path, const FileSnapshot& snapshot,
                     std::string* why = nullptr, FileSnapshot* current = nullptr);

// Whether a file now described by `now` is, by its time stamps alone, still the one `snapshot`
// describes: the same file, size, modification and status change time, and `snapshot` settled.
bool same_by_time_stamps(const FileSnapshot& snapshot, const FileSnapshot& now);

// Hashes the open file from its offset to its end, in pieces; `bytes` receives how many were
// read. False (with errno) on a read error.
bool hash_descriptor(int fd, ContentHasher& hasher, std::uint64_t& bytes);

// The answer to "the show was changed on disk after it was loaded".
enum class ChangedOnDiskChoice {
    reload,     // load the show again, write nothing
    overwrite,  // write anyway
    cancel,     // write nothing (also Escape or closing the box)
};

// Whether both paths name the same existing file (same device and inode), whatever their texts.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Fills size, both times, device, inode and settled from an open file descriptor (the hash and
// `valid` are left as they are); false on failure.
bool stat_snapshot(int fd, FileSnapshot& snapshot);

}  // namespace velkin
