// SPDX-License-Identifier: MIT
#include "file_snapshot.h"

#include "io_steps.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velkin {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

std::uint64_t read64(const char* p)
{
    std::uint64_t v;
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

// Files from this size on are hashed through a mapping, which spares copying every byte into a
// buffer first; smaller ones are read.
constexpr std::uint64_t MAP_FROM_SIZE = 1024 * 1024;

// A mapped file that another program cuts short while it is hashed raises SIGBUS on the pages
// past its new end. The hashing thread notes the range it reads; the handler jumps out of a
// fault inside that range and hands every other SIGBUS to the handling it replaced.
struct MappedRange {
    const char* begin = nullptr;
    const char* end = nullptr;
    sigjmp_buf cut_short;
};

// Initial-exec: read in a signal handler, so it must never be allocated lazily.
thread_local MappedRange* mapped_range __attribute__((tls_model("initial-exec"))) = nullptr;
struct sigaction earlier_sigbus {};

void on_sigbus(int signal, siginfo_t* info, void* context)
{
    MappedRange* range = mapped_range;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (range != nullptr && at >= reinterpret_cast<std::uintptr_t>(range->begin) &&
        at < reinterpret_cast<std::uintptr_t>(range->end))
        siglongjmp(range->cut_short, 1);
    if ((earlier_sigbus.sa_flags & SA_SIGINFO) != 0) {
        earlier_sigbus.sa_sigaction(signal, info, context);
    } else if (earlier_sigbus.sa_handler == SIG_DFL || earlier_sigbus.sa_handler == SIG_IGN) {
        // The faulting access runs again and ends the process as it would have without us.
        ::signal(SIGBUS, SIG_DFL);
    } else {
        earlier_sigbus.sa_handler(signal);
    }
}

// Whether a cut-off mapping is caught: the handler is installed once, and checked each time in
// case a library has put its own in its place since (then the file is read instead).
bool sigbus_guarded()
{
    static std::once_flag installed;
    static bool ok = false;
    std::call_once(installed, [] {
        struct sigaction ours {};
        ours.sa_sigaction = on_sigbus;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        ok = ::sigaction(SIGBUS, &ours, &earlier_sigbus) == 0;
    });
    struct sigaction now {};
    return ok && ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
           now.sa_sigaction == on_sigbus;
}

enum class HashRead { whole, cut_short, not_mapped };

// Hashes the first `size` bytes of the open file through a read-only mapping.
HashRead hash_mapped(int fd, std::uint64_t size, ContentHasher& hasher)
{
    if (size < MAP_FROM_SIZE || size > SIZE_MAX || !sigbus_guarded())
        return HashRead::not_mapped;
    const auto length = static_cast<std::size_t>(size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED)
        return HashRead::not_mapped;
    MappedRange range;
    range.begin = static_cast<const char*>(mapped);
    range.end = range.begin + length;
    // volatile: read again after a jump back into this frame.
    volatile HashRead result = HashRead::cut_short;
    if (sigsetjmp(range.cut_short, 1) == 0) {
        mapped_range = &range;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // set before the first read
        io_step("snapshot_hash_mapped");
        hasher.update(std::string_view(range.begin, length));
        result = HashRead::whole;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // cleared after the last read
    mapped_range = nullptr;
    ::munmap(mapped, length);
    return result;
}

}  // namespace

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

std::uint64_t ContentHasher::digest() const
{
    std::uint64_t h;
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

bool stat_snapshot(int fd, FileSnapshot& snapshot)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    snapshot.size = static_cast<std::uint64_t>(st.st_size);
    snapshot.mtime_ns = mtime_of(st);
    snapshot.device = static_cast<std::uint64_t>(st.st_dev);
    snapshot.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

DiskState disk_state(const std::filesystem::path& path, const FileSnapshot& snapshot,
                     std::string* why)
{
    const auto unreadable = [&](const char* reason) {
        if (why != nullptr)
            *why = reason;
        return DiskState::unreadable;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable(std::strerror(errno));
    struct stat st {};
    DiskState state = DiskState::unchanged;
    if (::fstat(fd, &st) != 0) {
        state = unreadable(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        state = unreadable(S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "not a regular file");
    } else if (static_cast<std::uint64_t>(st.st_size) != snapshot.size ||
               mtime_of(st) != snapshot.mtime_ns) {
        state = DiskState::changed;
    } else {
        ContentHasher hasher;
        std::uint64_t used = snapshot.size;
        switch (hash_mapped(fd, snapshot.size, hasher)) {
        case HashRead::whole:
            // Grown or rewritten while it was hashed: the size or time tells.
            if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != snapshot.size ||
                mtime_of(st) != snapshot.mtime_ns)
                state = DiskState::changed;
            break;
        case HashRead::cut_short:
            state = DiskState::changed;
            break;
        case HashRead::not_mapped: {
            // In pieces: the check must not hold a second copy of a big show in memory.
            std::vector<char> buffer(1024 * 1024);
            used = 0;
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    state = unreadable(std::strerror(errno));
                    break;
                }
                if (n == 0)
                    break;
                hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                used += static_cast<std::uint64_t>(n);
            }
            break;
        }
        }
        // A length other than fstat's is a change in progress.
        if (state == DiskState::unchanged &&
            (used != snapshot.size || hasher.digest() != snapshot.hash))
            state = DiskState::changed;
    }
    ::close(fd);
    return state;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace velkin
