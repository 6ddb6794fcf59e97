// SPDX-License-Identifier: MIT
#include "showfile/show_file.h"

#include "showfile/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace velkin {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    // Appended, not added up: GCC 12 warns wrongly about "x" + string (-Wrestrict).
    std::string text = "\"";
    text += display_text(path);
    text += '"';
    return text;
}

// Closes the descriptor when it goes out of scope.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throw_not_regular(const std::filesystem::path& path, mode_t mode)
{
    if (S_ISDIR(mode))
        throw FileError("Could not read " + quoted(path) + ": it is a folder, not a file");
    throw FileError("Could not read " + quoted(path) +
                        ": not a regular file (a FIFO, socket or device), so it is not read",
                    FileError::Kind::not_regular_file);
}

// A plain save's failure as the exception the callers of the plain writers expect.
FileSnapshot saved_or_throw(const SaveOutcome& outcome)
{
    if (outcome.saved())
        return outcome.written;
    if (outcome.cause)
        std::rethrow_exception(outcome.cause);
    throw FileError(outcome.reason, outcome.refusal == SaveRefusal::not_regular_file
                                        ? FileError::Kind::not_regular_file
                                        : FileError::Kind::other);
}

FileSnapshot plain_save(const std::filesystem::path& path, SaveContent content)
{
    SavePlan plan;
    plan.path = path;
    plan.content = std::move(content);
    return saved_or_throw(save_show(plan));
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path, FileSnapshot* snapshot,
                            ByteProgress* progress)
{
    const auto fail = [&](const char* reason) {
        return FileError("Could not read " + quoted(path) + ": " + reason);
    };
    // Looked at before it is opened: opening a FIFO blocks, opening a device may act.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw_not_regular(path, st.st_mode);
    // Not blocking even if another program put a FIFO there meanwhile; regular files ignore it.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw fail(std::strerror(errno));
    // Taken before the first byte: a change while reading then shows in the snapshot.
    if (::fstat(file.get(), &st) != 0)
        throw fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw_not_regular(path, st.st_mode);
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    if (snapshot != nullptr && !stat_snapshot(file.get(), *snapshot))
        throw fail(std::strerror(errno));

    const auto size = static_cast<std::size_t>(st.st_size);
    std::string bytes;
    if (progress != nullptr)
        progress->total = size;
    bytes.resize(size);
    // With a snapshot the bytes are hashed piece by piece as they arrive, while each piece is
    // still in the CPU's cache: hashing the whole text afterwards would fetch it from memory again.
    constexpr std::size_t PIECE = 256 * 1024;
    ContentHasher hasher;
    std::size_t used = 0;
    while (used < size) {
        const ssize_t n = ::read(file.get(), bytes.data() + used, std::min(PIECE, size - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail(std::strerror(errno));
        if (n == 0)
            break;  // cut short meanwhile: the snapshot's size no longer matches
        if (snapshot != nullptr)
            hasher.update(std::string_view(bytes.data() + used, static_cast<std::size_t>(n)));
        used += static_cast<std::size_t>(n);
        if (progress != nullptr)
            progress->done = used;
    }
    bytes.resize(used);
    if (snapshot != nullptr) {
        snapshot->hash = hasher.digest();
        snapshot->valid = true;
    }
    return bytes;
}

json::Value read_json(const std::filesystem::path& path)
{
    return json::parse_consuming(read_file_bytes(path));
}

LoadedJson read_json_with_snapshot(const std::filesystem::path& path, ByteProgress* progress)
{
    LoadedJson loaded;
    FileSnapshot snapshot;
    loaded.document = json::parse_consuming(read_file_bytes(path, &snapshot, progress));
    loaded.snapshot = snapshot;
    return loaded;
}

FileSnapshot write_json(const std::filesystem::path& path, const json::Value& document)
{
    return plain_save(path, SaveContent::document(document, json::Form::compact));
}

FileSnapshot write_json_indented(const std::filesystem::path& path, const json::Value& document)
{
    return plain_save(path, SaveContent::document(document, json::Form::indented));
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    plain_save(path, SaveContent::bytes(bytes));
}

std::string indented_text(const json::Value& value)
{
    return json::to_indented(value, "\n");
}

}  // namespace velkin
