// SPDX-License-Identifier: MIT
#include "showfile/file_snapshot.h"

#include "showfile/io_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace velkin {

namespace {

// Tells whether a file on disk still holds the content recorded in a FileSnapshot. disk_state
// looks at the path, opens it and first compares identity, size and times, which costs no reading.
// Only when those cannot settle the matter does hash_descriptor feed the file in pieces to a
// ContentHasher, whose 64-bit digest is compared with the recorded one. content_hash gives the
// same digest for bytes already in memory, so both ways of hashing must stay in step.
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

// r must stay within 1 to 63: a rotation by 0 would shift by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

std::uint64_t read64(const char* p)
{
    std::uint64_t v;
    // The copy allows any alignment of p. The word has the machine's byte order, so digests do
    // too.
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input)
{
    acc += input * P2;
    acc = rotl(acc, 31);
    return acc * P1;
}

std::uint64_t merge(std::uint64_t acc, std::uint64_t lane)
{
    acc ^= round(0, lane);
    return acc * P1 + P4;
}

std::int64_t mtime_of(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Loads this far ahead of the hash: the bytes of a big file come from memory, not the cache.
constexpr std::size_t HASH_FETCH_AHEAD = 4096;

}  // namespace

// The digest does not depend on how the input is cut into calls. Between calls pending_ holds the
// fewer than 32 bytes that do not fill a block. With 10 pending and 100 arriving, 22 complete the
// block, 64 go through the loop and 14 are left pending.
void ContentHasher::update(std::string_view bytes)
{
    total_ += bytes.size();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (pending_size_ > 0) {
        const std::size_t take = std::min<std::size_t>(32 - pending_size_, bytes.size());
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        if (pending_size_ < 32)
            return;
        for (int i = 0; i < 4; ++i)
            lanes_[i] = round(lanes_[i], read64(pending_ + 8 * i));
        pending_size_ = 0;
    }
    for (; end - p >= 64; p += 64) {
        // A prefetch never faults, not even past the end.
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + HASH_FETCH_AHEAD));
        // Two blocks in one pass: words 0 to 3 and 4 to 7 go to the same four lanes, in the order
        // two single blocks would.
        for (int i = 0; i < 8; ++i)
            lanes_[i % 4] = round(lanes_[i % 4], read64(p + 8 * i));
    }
    if (end - p >= 32) {
        for (int i = 0; i < 4; ++i)
            lanes_[i] = round(lanes_[i], read64(p + 8 * i));
        p += 32;
    }
    pending_size_ = static_cast<std::size_t>(end - p);
    std::memcpy(pending_, p, pending_size_);
}

// Changes no state, so more bytes may be added after it.
std::uint64_t ContentHasher::digest() const
{
    std::uint64_t h;
    // Below 32 bytes no block has reached the lanes, and all the input is still in pending_.
    if (total_ >= 32) {
        const std::uint64_t* v = lanes_;
        h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
        for (int i = 0; i < 4; ++i)
            h = merge(h, v[i]);
    } else {
        h = P5;
    }
    h += total_;
    const char* p = pending_;
    const char* const end = pending_ + pending_size_;
    for (; end - p >= 8; p += 8)
        h = rotl(h ^ round(0, read64(p)), 27) * P1 + P4;
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
    for (; p < end; ++p)
        h = rotl(h ^ (static_cast<unsigned char>(*p) * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

std::uint64_t content_hash(std::string_view bytes)
{
    ContentHasher hasher;
    hasher.update(bytes);
    return hasher.digest();
}

namespace {

std::int64_t ctime_of(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

std::int64_t now_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Leaves hash and valid alone, since they depend on the content being read.
void fill_from_stat(const struct stat& st, FileSnapshot& snapshot)
{
    snapshot.size = static_cast<std::uint64_t>(st.st_size);
    snapshot.mtime_ns = mtime_of(st);
    snapshot.ctime_ns = ctime_of(st);
    snapshot.device = static_cast<std::uint64_t>(st.st_dev);
    snapshot.inode = static_cast<std::uint64_t>(st.st_ino);
    // A clock behind the file system's (a network server's) errs on the side of hashing. A time
    // stamp without fractions may come from a file system that keeps none.
    const std::int64_t settle =
        st.st_ctim.tv_nsec != 0 ? SETTLED_AFTER_NS : SETTLED_AFTER_COARSE_NS;
    // A change time too recent, or ahead of the clock, leaves the snapshot unsettled: a further
    // write could fall on the same time stamp and go unseen.
    snapshot.settled = now_ns() - snapshot.ctime_ns >= settle;
}

}  // namespace

bool stat_snapshot(int fd, FileSnapshot& snapshot)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    fill_from_stat(st, snapshot);
    return true;
}

// Only the older snapshot has to be valid and settled. The change time is compared as well because
// a program can set the modification time back after a write.
bool same_by_time_stamps(const FileSnapshot& snapshot, const FileSnapshot& now)
{
    return snapshot.valid && snapshot.settled && snapshot.device == now.device &&
           snapshot.inode == now.inode && snapshot.size == now.size &&
           snapshot.mtime_ns == now.mtime_ns && snapshot.ctime_ns == now.ctime_ns;
}

// Reads from the descriptor's current position to the end. On false, errno is that of the failed
// read and bytes counts what came before it.
bool hash_descriptor(int fd, ContentHasher& hasher, std::uint64_t& bytes)
{
    bytes = 0;
    // In pieces: a check must not hold a second copy of a big show in memory.
    std::vector<char> buffer(1024 * 1024);
    io_step("snapshot_hash_read");
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        bytes += static_cast<std::uint64_t>(n);
    }
}

// On unchanged or changed, current receives a snapshot of the file as found; on the other results
// it keeps its old contents.
DiskState disk_state(const std::filesystem::path& path, const FileSnapshot& snapshot,
                     std::string* why, FileSnapshot* current)
{
    const auto unreadable = [&](const char* reason) {
        if (why != nullptr)
            *why = reason;
        return DiskState::unreadable;
    };
    // Looked at before it is opened: opening a FIFO or a device may block or act.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return unreadable(std::strerror(errno));
    const auto not_regular = [&] {
        if (S_ISDIR(st.st_mode))
            return unreadable("it is a folder, not a file");
        if (why != nullptr)
            *why = "not a regular file";
        return DiskState::not_regular_file;
    };
    if (!S_ISREG(st.st_mode))
        return not_regular();
    // The path may have been replaced since stat: O_NONBLOCK keeps a FIFO from blocking the open,
    // and the type is checked again on the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return unreadable(std::strerror(errno));
    FileSnapshot now;
    DiskState state = DiskState::unchanged;
    if (::fstat(fd, &st) != 0) {
        state = unreadable(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        // not_regular holds st by reference, so it judges the fresh fstat result.
        state = not_regular();
    } else {
        fill_from_stat(st, now);
        if (same_by_time_stamps(snapshot, now)) {
            ::close(fd);
            if (current != nullptr)
                *current = snapshot;
            return DiskState::unchanged;
        }
        // A different size proves a change without reading; the hash is then computed only if the
        // caller wants the new snapshot.
        if (now.size != snapshot.size)
            state = DiskState::changed;
        if (state == DiskState::unchanged || current != nullptr) {
            ContentHasher hasher;
            std::uint64_t used = 0;
            if (!hash_descriptor(fd, hasher, used)) {
                state = unreadable(std::strerror(errno));
            } else if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != now.size ||
                       mtime_of(st) != now.mtime_ns || ctime_of(st) != now.ctime_ns ||
                       used != now.size) {
                // Rewritten while it was read: the size or a time tells, or a length other than
                // fstat's (a change in progress). What was read describes nothing.
                state = DiskState::changed;
                // Unsettled, so the next comparison with this snapshot hashes the file instead of
                // trusting its times.
                now.settled = false;
                now.size = used;
            } else if (hasher.digest() != snapshot.hash) {
                state = DiskState::changed;
            }
            now.hash = hasher.digest();
            now.valid = true;
        }
    }
    ::close(fd);
    if (state != DiskState::unreadable && state != DiskState::not_regular_file &&
        current != nullptr)
        *current = now;
    return state;
}

// Follows symbolic links, so a link and its target match, as do two hard links. False also when
// either path cannot be looked up.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace velkin
