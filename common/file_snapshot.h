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
};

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
    unreadable,  // vanished, or cannot be opened or read
};

// Compares the file at the path with the snapshot: a different size or modification time means
// changed; when both are equal the bytes are hashed again, since a same-size edit within the
// time stamp's granularity hides otherwise. A file replaced by another (new inode) with equal
// bytes counts as unchanged; one cut short, grown or rewritten while it is hashed, as changed.
// When unreadable, `why` receives the system's reason.
DiskState disk_state(const std::filesystem::path& path, const FileSnapshot& snapshot,
                     std::string* why = nullptr);

// The answer to "the show was changed on disk after it was loaded".
enum class ChangedOnDiskChoice {
    reload,     // load the show again, write nothing
    overwrite,  // write anyway
    cancel,     // write nothing (also Escape or closing the box)
};

// Whether both paths name the same existing file (same device and inode), whatever their texts.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Fills size, modification time, device and inode from an open file descriptor; false on failure.
bool stat_snapshot(int fd, FileSnapshot& snapshot);

}  // namespace velkin
