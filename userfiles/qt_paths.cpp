// SPDX-License-Identifier: MIT
#include "userfiles/qt_paths.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <string_view>

namespace velkin {

namespace {

// Added to an invalid byte's value to form its escape, so 0xE9 becomes U+DCE9; to_path subtracts
// it again.
constexpr char16_t ESCAPE_BASE = 0xDC00;

// Valid sequences gather in a run and are decoded together; an invalid byte first flushes the run,
// then adds its own escape. For "a", 0xE9, "b" this gives "a", U+DCE9, "b".
QString decode_escaping(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t run = 0;  // valid bytes not yet decoded, at the front of `bytes`
    const auto flush_run = [&] {
        // fromUtf8 of valid sequences only, so nothing is replaced; but it drops a U+FEFF at the
        // start of its input, which is part of the name here.
        std::string_view valid = bytes.substr(0, run);
        // A loop, because once one U+FEFF is taken off, a second would stand at the start of the
        // input and be dropped in turn.
        while (valid.starts_with("\xEF\xBB\xBF")) {
            text += QChar(char16_t(0xFEFF));
            valid.remove_prefix(3);
        }
        if (!valid.empty())
            text += QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
        // The invalid byte that ended the run is now bytes[0], which the caller relies on.
        bytes.remove_prefix(run);
        run = 0;
    };
    while (run < bytes.size()) {
        const std::size_t length = valid_utf8_sequence(bytes.substr(run));
        if (length > 0) {
            run += length;
            continue;
        }
        flush_run();
        text += QChar(static_cast<char16_t>(ESCAPE_BASE + static_cast<unsigned char>(bytes[0])));
        bytes.remove_prefix(1);
    }
    flush_run();
    return text;
}

}  // namespace

QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString to_escaped_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return decode_escaping(path.native());
#endif
}

std::filesystem::path to_path(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    qsizetype plain_from = 0;
    const auto flush_plain = [&](qsizetype end) {
        if (end > plain_from)
            bytes += QStringView(path).sliced(plain_from, end - plain_from).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A low surrogate after a high one is half of a real character and must stay: U+1F480 is
        // D83D DC80, whose second unit falls in the escape range.
        const bool lone_low = unit >= 0xDC80 && unit <= 0xDCFF &&
                              (i == 0 || !QChar::isHighSurrogate(path.at(i - 1).unicode()));
        if (!lone_low)
            continue;
        // Text before the escape goes out first, to keep the order and keep the lone surrogate
        // away from toUtf8, which cannot encode it.
        flush_plain(i);
        bytes += static_cast<char>(unit - ESCAPE_BASE);
        plain_from = i + 1;
    }
    flush_plain(path.size());
    return std::filesystem::path(std::move(bytes));
#endif
}

QString decode_argument(const char* argument)
{
#ifdef _WIN32
    return QString::fromLocal8Bit(argument);
#else
    return decode_escaping(argument);
#endif
}

// The program name at argv[0] is included, so indexes match those of argv.
QStringList decode_arguments(int argc, const char* const* argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(decode_argument(argv[i]));
    return arguments;
}

}  // namespace velkin
