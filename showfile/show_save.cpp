// SPDX-License-Identifier: MIT
#include "showfile/show_save.h"

#include "showfile/io_steps.h"
#include "showfile/path_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace velkin {

namespace fs = std::filesystem;

namespace {

// Gives up on finding a free backup name after this many numbered tries.
constexpr int MAX_BACKUP_NAME_TRIES = 10000;
// Symbolic links followed before giving up (as the kernel does).
constexpr int MAX_LINKS = 40;
// Copied per kernel call, and read per piece when hashed; also the step at which a test can stop
// a copy halfway.
constexpr std::size_t COPY_CHUNK = 1024 * 1024;

std::string quoted(const fs::path& path)
{
    // Appended, not added up: GCC 12 warns wrongly about "x" + string (-Wrestrict).
    std::string text = "\"";
    text += display_text(path);
    text += '"';
    return text;
}

std::string system_reason(int error)
{
    return std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    // Closes now and reports failure (a late write error can surface here).
    bool close()
    {
        return ::close(std::exchange(fd_, -1)) == 0;
    }

private:
    int fd_ = -1;
};

// A failed system call inside a step, with the errno it left.
struct StepFailure {
    int error = 0;
};

void write_all(int fd, const char* data, std::size_t size, std::string_view point)
{
    while (size > 0) {
        if (const int injected = io_fault(point))
            throw StepFailure{injected};
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw StepFailure{n < 0 ? errno : EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// ---- Naming files -------------------------------------------------------------------------

std::string leaf_of(const fs::path& path)
{
    return path.filename().native();
}

fs::path folder_of(const fs::path& path)
{
    return output_folder(path);
}

// The hidden name of a file in the making: no backup name and no show name can match it, and
// the next save of the same show removes it when its writer is gone.
std::string partial_prefix(const fs::path& path)
{
    std::string prefix = ".";
    prefix += leaf_of(path);
    prefix += ".partial-";
    return prefix;
}

bool unnamed_files_possible()
{
    // Naming an unnamed file takes its /proc entry; without /proc the hidden names serve.
    static const bool possible = ::access("/proc/self/fd", X_OK) == 0;
    return possible;
}

// A file being written, unnamed where the file system allows (so a killed process leaves
// nothing), else under a hidden partial name. Its writer holds a lock on it, which tells a later
// save whether a partial name it finds is stale.
class NewFile {
public:
    // Creates it in the folder for a file that will be named `name`; mode as for a new file
    // (0666 less the umask), to be changed by the caller.
    static NewFile create(const fs::path& folder, const fs::path& name)
    {
        NewFile file;
        file.folder_ = folder;
        int injected = io_fault("unnamed_file");
        if (unnamed_files_possible() && injected == 0) {
            file.fd_ = Descriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (!file.fd_.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                throw StepFailure{errno};
        }
        if (!file.fd_.valid()) {
            std::string temp = (folder / (partial_prefix(name) + "XXXXXX")).native();
            file.fd_ = Descriptor(::mkostemp(temp.data(), O_CLOEXEC));
            if (!file.fd_.valid())
                throw StepFailure{errno};
            file.partial_ = temp;
            // mkostemp makes it 0600; a new file gets what the umask leaves of 0666, as an
            // unnamed one does. (Reading the umask sets it for a moment: no other thread of
            // these programs makes files meanwhile.)
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(file.fd_.get(), 0666 & ~mask);
        }
        // Taken at once; on failure (no locks here) a later save cannot tell it is alive and
        // leaves it alone only by chance, which a lock-less file system accepts.
        (void)::flock(file.fd_.get(), LOCK_EX | LOCK_NB);
        return file;
    }

    NewFile() = default;
    NewFile(NewFile&& other) noexcept
        : folder_(std::move(other.folder_)), fd_(std::move(other.fd_)),
          partial_(std::exchange(other.partial_, {}))
    {
    }
    NewFile& operator=(NewFile&& other) noexcept
    {
        if (this != &other) {
            discard();
            folder_ = std::move(other.folder_);
            fd_ = std::move(other.fd_);
            partial_ = std::exchange(other.partial_, {});
        }
        return *this;
    }
    ~NewFile() { discard(); }

    int fd() const { return fd_.get(); }
    bool open() const { return fd_.valid(); }

    // Removes what there is of it.
    void discard()
    {
        if (!partial_.empty())
            ::unlink(partial_.c_str());
        partial_.clear();
        fd_.reset();
    }

    // Gives it the name `target`, which must be free: false with EEXIST when it is taken.
    bool name_if_free(const fs::path& target)
    {
        if (partial_.empty()) {
            if (link_unnamed(target))
                return true;
            return false;
        }
        if (::renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            partial_.clear();
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // File systems without the flag: a new link fails on a taken name as well.
        if (::link(partial_.c_str(), target.c_str()) != 0)
            return false;
        ::unlink(partial_.c_str());
        partial_.clear();
        return true;
    }

    // Gives it the name `target` in place of the file there, in one rename.
    bool replace(const fs::path& target)
    {
        if (partial_.empty()) {
            // An unnamed file cannot replace a name directly: it gets a hidden name first, for
            // the moment between the two calls.
            std::string temp;
            for (int attempt = 0;; ++attempt) {
                temp = (folder_ / (partial_prefix(target) + random_suffix())).native();
                if (link_unnamed(temp))
                    break;
                if (errno != EEXIST || attempt == 100)
                    return false;
            }
            partial_ = temp;
        }
        if (::rename(partial_.c_str(), target.c_str()) != 0)
            return false;
        partial_.clear();
        return true;
    }

private:
    bool link_unnamed(const fs::path& target)
    {
        char proc_path[64];
        std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_.get());
        if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        // Without /proc after all: the privileged way.
        return ::linkat(fd_.get(), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
    }

    static std::string random_suffix()
    {
        static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        static std::uint64_t state = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL;
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        state ^= static_cast<std::uint64_t>(now.tv_nsec) + (state << 7);
        std::uint64_t bits = state * 0xD1B54A32D192ED03ULL;
        std::string suffix(6, 'x');
        for (char& c : suffix) {
            c = LETTERS[bits % (sizeof LETTERS - 1)];
            bits /= sizeof LETTERS - 1;
        }
        return suffix;
    }

    fs::path folder_;
    Descriptor fd_;
    std::string partial_;  // empty while unnamed (or once named)
};

// Partial names seen in each folder, read once per folder and process: a folder of many shows
// is not read again for each of them.
std::mutex partials_mutex;
std::map<fs::path, std::vector<std::string>> partials_by_folder;

// Removes the partial files of the file named `name` in `folder` whose writer is gone (nobody
// holds their lock).
void remove_stale_partials(const fs::path& folder, const fs::path& name)
{
    const std::string prefix = partial_prefix(name);
    std::vector<std::string> mine;
    {
        const std::lock_guard<std::mutex> lock(partials_mutex);
        auto [entry, fresh] = partials_by_folder.try_emplace(folder);
        if (fresh) {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string leaf = leaf_of(it->path());
                if (leaf.size() > 1 && leaf[0] == '.' && leaf.find(".partial-") != std::string::npos)
                    entry->second.push_back(leaf);
            }
        }
        std::vector<std::string>& seen = entry->second;
        for (auto it = seen.begin(); it != seen.end();) {
            if (it->size() == prefix.size() + 6 && it->compare(0, prefix.size(), prefix) == 0) {
                mine.push_back(std::move(*it));
                it = seen.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::string& leaf : mine) {
        const fs::path partial = folder / leaf;
        Descriptor fd(::open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;  // its writer is still at work
        struct stat named {};
        if (::lstat(partial.c_str(), &named) == 0 && named.st_ino == st.st_ino &&
            named.st_dev == st.st_dev)
            ::unlink(partial.c_str());
    }
}

// The new file takes the old one's place, so it takes its owner, group and mode too (the backup
// likewise). Setting the owner needs rights this process may lack (then the group alone, if it is
// one of ours); the mode comes last because a change of owner clears the set-id bits.
void keep_ownership(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
}

void flush_folder(const fs::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        (void)::fsync(fd.get());
}

// Whether the folder takes a new file; false (with errno) only when it refuses (no rights,
// read-only), not when it is missing (the write reports that).
bool folder_takes_files(const fs::path& folder)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

std::string folder_refuses(const fs::path& folder, const char* what)
{
    return "the folder " + quoted(folder) + " cannot be written (" + system_reason(errno) +
           "), so " + what;
}

// The path with its symbolic links followed to the name of the file itself (which need not
// exist: a link may name a file still to be made).
fs::path resolve_links(const fs::path& path, int& error)
{
    fs::path current = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 64)) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            error = errno;
            return {};
        }
        target.resize(static_cast<std::size_t>(n));
        const fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = ELOOP;
    return {};
}

// ---- Copying and hashing ------------------------------------------------------------------

// The rest of `from` into `to`, hashed as it goes; `bytes` receives how many were copied.
void copy_hashing(int from, int to, ContentHasher& hasher, std::uint64_t& bytes)
{
    std::vector<char> buffer(COPY_CHUNK);
    bytes = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StepFailure{errno};
        if (n == 0)
            return;
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        write_all(to, buffer.data(), static_cast<std::size_t>(n), "backup_copying");
        bytes += static_cast<std::uint64_t>(n);
        io_step("backup_copying");
    }
}

// The rest of `from` into `to` by the kernel (which may share the blocks); by reading and writing
// where the file systems cannot.
void copy_by_kernel(int from, int to)
{
    for (;;) {
        if (const int injected = io_fault("backup_copying"))
            throw StepFailure{injected};
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, COPY_CHUNK, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                      errno == EOPNOTSUPP || errno == EBADF)) {
            ContentHasher unused;
            std::uint64_t bytes = 0;
            copy_hashing(from, to, unused, bytes);  // offsets have moved past what was copied
            return;
        }
        if (n < 0)
            throw StepFailure{errno};
        if (n == 0)
            return;
        io_step("backup_copying");
    }
}

// Feeds the content into the new file, checking every write, and hashes what it wrote.
class FileSink final : public json::Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    void write(const char* data, std::size_t size) override
    {
        write_all(fd_, data, size, "save_writing");
        hasher_.update(std::string_view(data, size));
        io_step("save_writing");
    }
    std::uint64_t hash() const { return hasher_.digest(); }

private:
    int fd_;
    ContentHasher hasher_;
};

class StringSink final : public json::Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

FileSnapshot snapshot_of(const struct stat& st)
{
    FileSnapshot snapshot;
    snapshot.size = static_cast<std::uint64_t>(st.st_size);
    snapshot.mtime_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    snapshot.ctime_ns =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    snapshot.device = static_cast<std::uint64_t>(st.st_dev);
    snapshot.inode = static_cast<std::uint64_t>(st.st_ino);
    return snapshot;
}

// ---- The sequence -------------------------------------------------------------------------

// What step 3 found at the path.
struct Checked {
    bool exists = false;
    struct stat st {};
    FileSnapshot state;            // its time stamps, settled or not, at the check
    std::optional<std::uint64_t> hash;  // of its content, where it was read or is known
};

class SaveRun {
public:
    SaveRun(const SavePlan& plan, SaveQuestions& questions) : plan_(plan), questions_(questions) {}

    SaveOutcome run()
    {
        SavePlan::Expect expect = plan_.expect;
        std::vector<fs::path> earlier_backups;
        for (;;) {
            bool again = false;
            SaveOutcome outcome = attempt(expect, again);
            if (!again) {
                outcome.earlier_backups = std::move(earlier_backups);
                return outcome;
            }
            // Overwrite after a late change: the whole sequence once more, over what is there
            // now (which the new backup keeps).
            if (outcome.backup)
                earlier_backups.push_back(*outcome.backup);
            expect = SavePlan::Expect::any;
        }
    }

private:
    SaveOutcome refuse(SaveRefusal refusal, std::string reason, fs::path where)
    {
        SaveOutcome outcome;
        outcome.status = SaveOutcome::Status::refused;
        outcome.refusal = refusal;
        outcome.reason = std::move(reason);
        outcome.where = std::move(where);
        return outcome;
    }

    SaveOutcome fail(SaveOutcome outcome, std::string reason)
    {
        outcome.status = SaveOutcome::Status::failed;
        outcome.reason = std::move(reason);
        return outcome;
    }

    std::string could_not_write(const fs::path& path, const std::string& reason) const
    {
        return "Could not write " + quoted(path) + ": " + reason;
    }

    // The file is not what the plan expects. Nothing when the answer is to overwrite it; else
    // the outcome that ends the save.
    std::optional<SaveOutcome> changed(SaveOutcome outcome, const fs::path& real, bool appeared)
    {
        outcome.where = real;
        if (plan_.expect != SavePlan::Expect::snapshot) {
            // Not the caller's own file: nothing to reload, nothing to ask.
            outcome.status = SaveOutcome::Status::changed_on_disk;
            outcome.reason = quoted(plan_.path) + (appeared ? " was created" : " was changed") +
                             " by another program meanwhile; nothing was written";
            return outcome;
        }
        switch (questions_.changed_on_disk(plan_.path)) {
        case ChangedOnDiskChoice::overwrite:
            return std::nullopt;
        case ChangedOnDiskChoice::reload:
            outcome.status = SaveOutcome::Status::reload;
            break;
        case ChangedOnDiskChoice::cancel:
            outcome.status = SaveOutcome::Status::changed_on_disk;
            break;
        }
        outcome.reason = "the show " + quoted(plan_.path) +
                         " was changed on disk by another program; nothing was written";
        return outcome;
    }

    SaveOutcome attempt(SavePlan::Expect expect, bool& again)
    {
        SaveOutcome outcome;

        // 1. Resolve.
        int link_error = 0;
        const fs::path real = resolve_links(plan_.path, link_error);
        if (real.empty())
            return refuse(SaveRefusal::unreadable,
                          "Could not read " + quoted(plan_.path) + ": " + system_reason(link_error),
                          plan_.path);
        Checked checked;
        if (::stat(real.c_str(), &checked.st) == 0) {
            checked.exists = true;
        } else if (errno != ENOENT) {
            return refuse(SaveRefusal::unreadable,
                          "Could not read " + quoted(plan_.path) + ": " + system_reason(errno),
                          real);
        }
        if (checked.exists && S_ISDIR(checked.st.st_mode))
            return refuse(SaveRefusal::folder,
                          could_not_write(plan_.path, "it is a folder, not a file"), plan_.path);
        if (checked.exists && !S_ISREG(checked.st.st_mode))
            return refuse(SaveRefusal::not_regular_file,
                          could_not_write(plan_.path, "not a regular file (a FIFO, socket or "
                                                      "device), so it is not replaced"),
                          plan_.path);
        // A backup copies the file as found: none found is a file that vanished.
        if (!checked.exists && (expect == SavePlan::Expect::snapshot || plan_.backup))
            return refuse(SaveRefusal::vanished,
                          "Could not read " + quoted(plan_.path) + ": " + system_reason(ENOENT),
                          plan_.path);
        if (checked.exists && expect == SavePlan::Expect::new_file)
            return *changed(std::move(outcome), real, true);  // never asks: no snapshot

        Descriptor source;
        if (checked.exists) {
            // Not blocking, should another program put a FIFO there meanwhile.
            source = Descriptor(
                ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
            if (!source.valid() || ::fstat(source.get(), &checked.st) != 0)
                return refuse(SaveRefusal::unreadable,
                              "Could not read " + quoted(plan_.path) + ": " + system_reason(errno),
                              real);
            if (!S_ISREG(checked.st.st_mode))
                return refuse(SaveRefusal::not_regular_file,
                              could_not_write(plan_.path, "not a regular file"), plan_.path);
            ::fcntl(source.get(), F_SETFL, ::fcntl(source.get(), F_GETFL) & ~O_NONBLOCK);
            stat_snapshot(source.get(), checked.state);
        }

        // 2. Every refusal, before anything is written.
        const bool in_place = checked.exists && checked.st.st_nlink > 1;
        if (in_place && !plan_.backup)
            return refuse(SaveRefusal::hard_links,
                          quoted(plan_.path) +
                              " has more than one hard link; it can only be written in place, "
                              "after a backup copy, so it is not written",
                          plan_.path);
        if (checked.exists &&
            ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS))
            return refuse(SaveRefusal::file_not_writable,
                          could_not_write(plan_.path, "the file is not writable (" +
                                                          system_reason(errno) + ")"),
                          plan_.path);
        const fs::path folder = folder_of(real);
        if (!in_place && !folder_takes_files(folder))
            return refuse(SaveRefusal::folder_not_writable,
                          could_not_write(plan_.path,
                                          folder_refuses(folder, "it cannot be saved safely")),
                          folder);
        const bool backup = plan_.backup && checked.exists;
        const fs::path backup_folder = folder_of(plan_.path);
        if (backup && !folder_takes_files(backup_folder))
            return refuse(SaveRefusal::folder_not_writable,
                          could_not_write(plan_.path,
                                          folder_refuses(backup_folder,
                                                         "no backup copy can be made beside it")),
                          backup_folder);

        // 3. Check the descriptor against the plan, copying the backup from it.
        bool need_hash = false;
        if (checked.exists) {
            if (expect == SavePlan::Expect::snapshot &&
                same_by_time_stamps(plan_.expected, checked.state))
                checked.hash = plan_.expected.hash;
            else
                need_hash = expect == SavePlan::Expect::snapshot || !checked.state.settled;
        }
        NewFile backup_file;
        std::uint64_t hashed_bytes = 0;
        if (backup) {
            remove_stale_partials(backup_folder, plan_.path);
            try {
                questions_.run_step(SaveStep::backup, [&] {
                    backup_file = NewFile::create(backup_folder, plan_.path);
                    io_step("backup_temp_created");
                    keep_ownership(backup_file.fd(), checked.st);
                    if (need_hash) {
                        ContentHasher hasher;
                        copy_hashing(source.get(), backup_file.fd(), hasher, hashed_bytes);
                        checked.hash = hasher.digest();
                    } else {
                        copy_by_kernel(source.get(), backup_file.fd());
                    }
                    if (::fsync(backup_file.fd()) != 0)
                        throw StepFailure{errno};
                    io_step("backup_synced");
                });
            } catch (const StepFailure& failure) {
                backup_file.discard();
                return fail(std::move(outcome),
                            "Cannot write backup file " +
                                display_text(backup_path_for(plan_.path, plan_.backup_time)) +
                                ": " + system_reason(failure.error));
            }
        } else if (need_hash) {
            // Where the caller is: the question may follow at once.
            ContentHasher hasher;
            const int error = hash_descriptor(source.get(), hasher, hashed_bytes) ? 0 : errno;
            checked.hash = hasher.digest();
            if (error != 0)
                return refuse(SaveRefusal::unreadable,
                              "Could not read " + quoted(plan_.path) + ": " + system_reason(error),
                              real);
        }
        if (need_hash && hashed_bytes != static_cast<std::uint64_t>(checked.st.st_size))
            checked.hash.reset();  // changed while it was read: nothing to compare with
        if (expect == SavePlan::Expect::snapshot &&
            (!checked.hash || *checked.hash != plan_.expected.hash ||
             static_cast<std::uint64_t>(checked.st.st_size) != plan_.expected.size)) {
            // Asked while the backup has no name yet; it keeps what the user would overwrite.
            if (std::optional<SaveOutcome> ended = changed(std::move(outcome), real, false))
                return std::move(*ended);
            outcome = SaveOutcome();
        }
        source.reset();

        // The caller's last moment before anything gets a name.
        questions_.ready_to_write();
        if (backup) {
            fs::path target;
            bool named = false;
            for (int attempt = 0; attempt < 5 && !named; ++attempt) {
                target = backup_path_for(plan_.path, plan_.backup_time);
                named = backup_file.name_if_free(target);
                if (!named && errno != EEXIST)
                    break;
            }
            if (!named) {
                const std::string reason = system_reason(errno);
                backup_file.discard();
                return fail(std::move(outcome),
                            "Cannot write backup file " + display_text(target) + ": " + reason);
            }
            backup_file.discard();  // closes it; it has its name
            // Durable before the show is touched: an in-place write may follow.
            flush_folder(backup_folder);
            io_step("backup_done");
            outcome.backup = target;
        }

        // 4-6. Write, check once more, name.
        bool late_change = false;
        outcome.in_place = in_place;
        if (in_place)
            write_in_place(real, checked, outcome, late_change);
        else
            write_new_file(real, folder, checked, outcome, late_change);
        if (late_change) {
            outcome.written = FileSnapshot();
            if (std::optional<SaveOutcome> ended = changed(outcome, real, !checked.exists))
                return std::move(*ended);
            again = true;  // overwrite what is there now
        }
        return outcome;
    }

    // Whether the file at `real` is still what step 3 checked. Its time stamps tell when they
    // can; else its bytes are hashed again.
    bool still_as_checked(const fs::path& real, const Checked& checked) const
    {
        FileSnapshot now;
        struct stat st {};
        if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        now = snapshot_of(st);
        FileSnapshot then = checked.state;
        then.valid = true;
        if (same_by_time_stamps(then, now))
            return true;
        if (!checked.hash || now.size != then.size)
            return false;
        Descriptor fd(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        ContentHasher hasher;
        std::uint64_t bytes = 0;
        if (!fd.valid() || !hash_descriptor(fd.get(), hasher, bytes))
            return false;
        return bytes == then.size && hasher.digest() == *checked.hash;
    }

    void write_new_file(const fs::path& real, const fs::path& folder, const Checked& checked,
                        SaveOutcome& outcome, bool& late_change)
    {
        remove_stale_partials(folder, real);
        std::exception_ptr cause;
        int error = 0;
        questions_.run_step(SaveStep::writing, [&] {
            NewFile file;
            try {
                file = NewFile::create(folder, real);
                if (checked.exists)
                    keep_ownership(file.fd(), checked.st);
                FileSink sink(file.fd());
                plan_.content.produce(sink);
                if (::fsync(file.fd()) != 0)
                    throw StepFailure{errno};
                outcome.written.hash = sink.hash();
                outcome.written.valid = stat_snapshot(file.fd(), outcome.written);
                io_step("save_before_commit");
                // 5. The final check, then at once the name.
                if (checked.exists) {
                    if (!still_as_checked(real, checked)) {
                        late_change = true;
                        return;
                    }
                    if (!file.replace(real))
                        throw StepFailure{errno};
                } else if (!file.name_if_free(real)) {
                    if (errno != EEXIST)
                        throw StepFailure{errno};
                    late_change = true;
                    return;
                }
                // 6. The name survives a power cut once its folder is flushed.
                flush_folder(folder);
                // Naming changed its status change time.
                stat_snapshot(file.fd(), outcome.written);
            } catch (const StepFailure& failure) {
                error = failure.error;
            } catch (const std::exception&) {
                cause = std::current_exception();
            }
        });
        if (late_change)
            return;
        if (error != 0 || cause) {
            outcome.written = FileSnapshot();
            outcome.cause = cause;
            outcome.status = SaveOutcome::Status::failed;
            outcome.reason = could_not_write(plan_.path, error != 0 ? system_reason(error)
                                                                     : describe(cause));
            return;
        }
        outcome.status = SaveOutcome::Status::saved;
    }

    void write_in_place(const fs::path& real, const Checked& checked, SaveOutcome& outcome,
                        bool& late_change)
    {
        std::exception_ptr cause;
        int error = 0;
        bool touched = false;  // a byte of the show may have changed
        questions_.run_step(SaveStep::writing, [&] {
            try {
                // The whole text first: a value the writer refuses must not leave the show half
                // overwritten, and its length is reserved before the first byte.
                std::string text;
                StringSink into(text);
                plan_.content.produce(into);
                Descriptor fd(
                    ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
                struct stat st {};
                if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
                    throw StepFailure{errno};
                if (st.st_dev != checked.st.st_dev || st.st_ino != checked.st.st_ino) {
                    late_change = true;  // another file has taken the name
                    return;
                }
                // A full disk refuses here, before any byte of the show changes. Where the file
                // system cannot reserve, the write goes on unreserved.
                int reserved = io_fault("save_reserving");
                if (reserved == 0 &&
                    ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0)
                    reserved = errno;
                if (reserved != 0 && reserved != EOPNOTSUPP && reserved != ENOSYS)
                    throw StepFailure{reserved};
                io_step("save_before_commit");
                if (!still_as_checked(real, checked)) {
                    late_change = true;
                    return;
                }
                touched = true;
                std::size_t done = 0;
                while (done < text.size()) {
                    if (const int injected = io_fault("save_writing"))
                        throw StepFailure{injected};
                    // In pieces, each a step at which a test can stop or fail the write.
                    const ssize_t n =
                        ::pwrite(fd.get(), text.data() + done,
                                 std::min(COPY_CHUNK, text.size() - done), static_cast<off_t>(done));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw StepFailure{n < 0 ? errno : EIO};
                    done += static_cast<std::size_t>(n);
                    io_step("save_writing");
                }
                if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 ||
                    ::fsync(fd.get()) != 0)
                    throw StepFailure{errno};
                outcome.written.hash = content_hash(text);
                outcome.written.valid = stat_snapshot(fd.get(), outcome.written);
                if (!fd.close())
                    throw StepFailure{errno};
            } catch (const StepFailure& failure) {
                error = failure.error;
            } catch (const std::exception&) {
                cause = std::current_exception();
            }
        });
        if (late_change)
            return;
        if (error != 0 || cause) {
            outcome.written = FileSnapshot();
            outcome.cause = cause;
            const std::string reason = error != 0 ? system_reason(error) : describe(cause);
            outcome.detail = reason;
            if (touched) {
                outcome.status = SaveOutcome::Status::damaged;
                outcome.reason = "the show " + quoted(plan_.path) +
                                 " is damaged (writing it in place failed: " + reason +
                                 "); restore it from " + quoted(*outcome.backup);
            } else {
                outcome.status = SaveOutcome::Status::failed;
                outcome.reason = could_not_write(plan_.path, reason +
                                                                 " (the show is unchanged)");
            }
            return;
        }
        outcome.status = SaveOutcome::Status::saved;
    }

    static std::string describe(const std::exception_ptr& cause)
    {
        try {
            std::rethrow_exception(cause);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    const SavePlan& plan_;
    SaveQuestions& questions_;
};

}  // namespace

ChangedOnDiskChoice SaveQuestions::changed_on_disk(const fs::path&)
{
    return ChangedOnDiskChoice::cancel;
}

void SaveQuestions::run_step(SaveStep, const std::function<void()>& work)
{
    work();
}

SaveContent SaveContent::document(const json::Value& value, json::Form form)
{
    const std::string_view newline =
        form == json::Form::compact ? std::string_view("\n") : PLATFORM_NEWLINE;
    return {[&value, form, newline](json::Sink& sink) { json::write(value, form, newline, sink); }};
}

SaveContent SaveContent::bytes(std::string_view bytes)
{
    return {[bytes](json::Sink& sink) { sink.write(bytes.data(), bytes.size()); }};
}

SaveOutcome save_show(const SavePlan& plan, SaveQuestions& questions)
{
    return SaveRun(plan, questions).run();
}

SaveOutcome save_show(const SavePlan& plan)
{
    SaveQuestions defaults;
    return save_show(plan, defaults);
}

fs::path output_folder(const fs::path& file)
{
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

namespace {

void append_padded(std::string& out, int number, std::size_t width)
{
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < width)
        out.append(width - length, '0');
    out.append(digits, end);
}

// "%Y%m%d-%H%M%S" in local time, built by hand so no locale can touch the digits.
std::string time_stamp(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    std::string stamp;
    append_padded(stamp, local.tm_year + 1900, 4);
    append_padded(stamp, local.tm_mon + 1, 2);
    append_padded(stamp, local.tm_mday, 2);
    stamp += '-';
    append_padded(stamp, local.tm_hour, 2);
    append_padded(stamp, local.tm_min, 2);
    append_padded(stamp, local.tm_sec, 2);
    return stamp;
}

// Anything at the path counts, a dangling link included.
bool name_taken(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

fs::path backup_path_for(const fs::path& path, std::chrono::system_clock::time_point now)
{
    fs::path base = path;
    base += ".bak." + time_stamp(now);
    if (!name_taken(base))
        return base;
    fs::path candidate;
    for (int n = 2; n <= MAX_BACKUP_NAME_TRIES; ++n) {
        candidate = base;
        char suffix[16] = {'-'};
        const auto [end, ec] = std::to_chars(suffix + 1, suffix + sizeof suffix, n);
        candidate += std::string_view(suffix, static_cast<std::size_t>(end - suffix));
        if (!name_taken(candidate))
            return candidate;
    }
    return candidate;  // every name taken: creating it fails and reports why
}

}  // namespace velkin
