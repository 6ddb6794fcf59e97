#include "show_file.h"

#include "qt_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    QSaveFile& file_;
};

template <typename Produce>
void save_atomically(const std::filesystem::path& path, Produce&& produce)
{
    const QString qpath = to_qstring(path);
    if (QFileInfo(qpath).isDir())
        throw FileError("Could not write " + quoted(path) + ": it is a folder, not a file");
    QSaveFile file(qpath);
    // Unbuffered: every chunk reaches the file (or fails) before the next one is made, so no
    // failure can hide in a buffer that is only flushed by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError("Could not write " + quoted(path) + ": " + file.errorString().toStdString());
    try {
        SaveFileSink sink(file);
        produce(sink);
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
    if (!file.commit())
        throw FileError("Could not write " + quoted(path) + ": " + file.errorString().toStdString());
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path)
{
    const QString qpath = to_qstring(path);
    QFileInfo info(qpath);
    if (info.isDir())
        throw FileError("Could not read " + quoted(path) + ": it is a folder, not a file");
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError("Could not read " + quoted(path) + ": " + file.errorString().toStdString());
    std::string bytes;
    // One byte more than the size, so the read that finds the end needs no larger buffer; the
    // loop still copes with files that grow or report no size.
    const qint64 expected = file.size();
    bytes.resize(static_cast<std::size_t>(std::max<qint64>(expected, 0)) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
        const qint64 n = file.read(bytes.data() + used, static_cast<qint64>(bytes.size() - used));
        if (n < 0)
            throw FileError("Could not read " + quoted(path) + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

json::Value read_json(const std::filesystem::path& path)
{
    return json::parse_consuming(read_file_bytes(path));
}

void write_json(const std::filesystem::path& path, const json::Value& document)
{
    save_atomically(path, [&](json::Sink& sink) {
        json::write(document, json::Form::compact, "\n", sink);
    });
}

void write_json_indented(const std::filesystem::path& path, const json::Value& document)
{
    save_atomically(path, [&](json::Sink& sink) {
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
