// SPDX-License-Identifier: MIT
#include "show_file.h"

#include "io_steps.h"
#include "qt_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkin {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "\"" + to_qstring(path).toStdString() + "\"";
}

// Feeds the writer's chunks into a QSaveFile and checks every write: QSaveFile::commit() alone
// does not notice a failed final flush, and would replace the file with a cut-off one.
class SaveFileSink final : public json::Sink {
public:
    explicit SaveFileSink(QSaveFile& file) : file_(file) {}
    void write(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const qint64 n = file_.write(data, static_cast<qint64>(size));
            if (n <= 0)
                throw FileError(file_.errorString().toStdString());
            hasher_.update(std::string_view(data, static_cast<std::size_t>(n)));
            data += n;
            size -= static_cast<std::size_t>(n);
            io_step("save_writing");
        }
    }
    std::uint64_t hash() const { return hasher_.digest(); }

private:
    QSaveFile& file_;
    ContentHasher hasher_;
};

// Writes into an open descriptor, checking every write.
class DescriptorSink final : public json::Sink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    void write(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileError(n < 0 ? std::strerror(errno) : "nothing was written");
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
            io_step("save_writing");
        }
    }
    std::size_t written() const { return written_; }

private:
    int fd_;
    std::size_t written_ = 0;
};

// The replacement takes the old file's place, so it takes its owner, group and mode too. Setting
// the owner needs rights this process may lack (then the group alone, if it is one of ours); the
// mode comes last because a change of owner clears the set-id bits.
void keep_ownership(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
}

template <typename Produce>
FileSnapshot save_atomically(const std::filesystem::path& path, Produce&& produce)
{
    const QString qpath = to_qstring(path);
    if (QFileInfo(qpath).isDir())
        throw FileError("Could not write " + quoted(path) + ": it is a folder, not a file");
    struct stat old {};
    const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    QSaveFile file(qpath);
    // Unbuffered: every chunk reaches the file (or fails) before the next one is made, so no
    // failure can hide in a buffer that is only flushed by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError("Could not write " + quoted(path) + ": " + file.errorString().toStdString());
    if (replaces)
        keep_ownership(file.handle(), old);
    FileSnapshot written;
    try {
        SaveFileSink sink(file);
        produce(sink);
        written.hash = sink.hash();
    } catch (const FileError& e) {
        file.cancelWriting();
        throw FileError("Could not write " + quoted(path) + ": " + e.what());
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw FileError("Could not write " + quoted(path) + ": " + reason);
    }
    // The new file keeps its inode and times through the rename that commit() does.
    written.valid = stat_snapshot(file.handle(), written);
    io_step("save_before_commit");
    if (!file.commit())
        throw FileError("Could not write " + quoted(path) + ": " + file.errorString().toStdString());
    return written;
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path, FileSnapshot* snapshot,
                            ByteProgress* progress)
{
    const QString qpath = to_qstring(path);
    QFileInfo info(qpath);
    if (info.isDir())
        throw FileError("Could not read " + quoted(path) + ": it is a folder, not a file");
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError("Could not read " + quoted(path) + ": " + file.errorString().toStdString());
    // Taken before the first byte: a change while reading then shows as a changed time.
    if (snapshot != nullptr && !stat_snapshot(file.handle(), *snapshot))
        throw FileError("Could not read " + quoted(path) + ": " + std::strerror(errno));
    std::string bytes;
    // One byte more than the size, so the read that finds the end needs no larger buffer; the
    // loop still copes with files that grow or report no size.
    const qint64 expected = file.size();
    if (progress != nullptr)
        progress->total = static_cast<std::uint64_t>(std::max<qint64>(expected, 0));
    bytes.resize(static_cast<std::size_t>(std::max<qint64>(expected, 0)) + 1);
    // With a snapshot the bytes are hashed piece by piece as they arrive, while each piece is
    // still in the CPU's cache: hashing the whole text afterwards would fetch it from memory again.
    constexpr std::size_t HASHED_PIECE = 256 * 1024;
    ContentHasher hasher;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
        std::size_t room = bytes.size() - used;
        if (snapshot != nullptr || progress != nullptr)
            room = std::min(room, HASHED_PIECE);
        const qint64 n = file.read(bytes.data() + used, static_cast<qint64>(room));
        if (n < 0)
            throw FileError("Could not read " + quoted(path) + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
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

FileSnapshot write_json_in_place(const std::filesystem::path& path, const json::Value& document)
{
    const auto fail = [&](const std::string& reason) {
        return FileError("Could not write " + quoted(path) + ": " + reason);
    };
    // The whole text first: a value the writer refuses must not leave the file half overwritten.
    const std::string text = json::to_compact(document);
    FileSnapshot written;
    written.hash = content_hash(text);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw fail(std::strerror(errno));
    try {
        DescriptorSink sink(fd);
        sink.write(text.data(), text.size());
        if (::ftruncate(fd, static_cast<off_t>(sink.written())) != 0 || ::fsync(fd) != 0)
            throw FileError(std::strerror(errno));
        written.valid = stat_snapshot(fd, written);
    } catch (const FileError& e) {
        ::close(fd);
        throw fail(e.what());
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw fail(std::strerror(errno));
    return written;
}

std::uintmax_t link_count(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 1;
    return static_cast<std::uintmax_t>(st.st_nlink);
}

std::filesystem::path output_folder(const std::filesystem::path& file)
{
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool folder_writable(const std::filesystem::path& file)
{
    // Only a refusal counts: a missing folder is reported by the write itself.
    if (::access(output_folder(file).c_str(), W_OK | X_OK) == 0)
        return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

OutputCheck output_check(const std::filesystem::path& output,
                         const std::filesystem::path& show_path, const FileSnapshot& snapshot)
{
    if (link_count(output) > 1)
        return OutputCheck::hard_links;
    if (!folder_writable(output))
        return OutputCheck::folder_not_writable;
    if (snapshot.valid && same_file(output, show_path) &&
        disk_state(show_path, snapshot) == DiskState::changed)
        return OutputCheck::show_changed;
    return OutputCheck::ready;
}

FileSnapshot write_json(const std::filesystem::path& path, const json::Value& document)
{
    return save_atomically(path, [&](json::Sink& sink) {
        json::write(document, json::Form::compact, "\n", sink);
    });
}

FileSnapshot write_json_indented(const std::filesystem::path& path, const json::Value& document)
{
    return save_atomically(path, [&](json::Sink& sink) {
        json::write(document, json::Form::indented, PLATFORM_NEWLINE, sink);
    });
}

std::string indented_text(const json::Value& value)
{
    return json::to_indented(value, "\n");
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    save_atomically(path, [&](json::Sink& sink) { sink.write(bytes.data(), bytes.size()); });
}

}  // namespace velkin
