#include "player_kit/file_job.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "midi/files/write/export.hpp"
#include "player/model/document/file.hpp"
#include "player/wav/offline_render.hpp"
#include "player/wav/writer.hpp"

namespace player_kit {

namespace fs = std::filesystem;

// One message, one sender, one receiver. Either side may go first; a send after the receiver
// left is refused, so the sender drops what it holds.
struct FileJobChannel {
    std::mutex mutex;
    std::optional<FileJobOutcome> message;
    bool sender_gone = false;
    bool receiver_gone = false;
    bool left_dialog = false; // the user has answered the dialog; the job now writes or reads
    bool abandoned = false;   // the program closed while the dialog was still open
};

namespace {

constexpr std::size_t max_read_bytes = player::max_performance_file_bytes + 1;
constexpr int temporary_name_attempts = 64;

FileJobOutcome failed() {
    return FileJobOutcome{FileJobOutcome::Failed{}};
}

class Sender {
public:
    explicit Sender(std::shared_ptr<FileJobChannel> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() {
        if (!channel_)
            return;
        const std::lock_guard lock(channel_->mutex);
        channel_->sender_gone = true;
    }
    /// False when the receiver is gone; the outcome then stays with the caller.
    bool send(FileJobOutcome& outcome) {
        const std::lock_guard lock(channel_->mutex);
        if (channel_->receiver_gone)
            return false;
        channel_->message = std::move(outcome);
        return true;
    }

private:
    std::shared_ptr<FileJobChannel> channel_;
};

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const noexcept { return fd_; }
    /// Closes now; false when closing reported an error (data may not have reached the file).
    bool reset() noexcept {
        if (fd_ < 0)
            return true;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }

private:
    int fd_;
};

std::string_view extension_of(UiCode code) {
    if (code == UiCode::ExportWav)
        return "wav";
    if (code == UiCode::ExportMidi)
        return "mid";
    return "ostel";
}

FileJobOutcome open_performance(const fs::path& path, const player::InstrumentProfile& start) {
    // Non-blocking, so that a named pipe cannot hold the job: it fails the regular-file test.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return failed();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failed();
    std::string bytes;
    bytes.resize(max_read_bytes);
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed();
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    auto saved = player::load_performance_file(bytes, start);
    if (!saved) {
        // A performance of another instrument is refused like a damaged file; the status says
        // which it is.
        const std::optional<player::PartRole> role = player::performance_file_role(bytes);
        if (role && *role != start.role)
            return FileJobOutcome{FileJobOutcome::Failed{std::string(other_instrument_key)}};
        return failed();
    }
    return FileJobOutcome{
        FileJobOutcome::Opened{std::make_unique<player::SavedPerformance>(std::move(*saved))}};
}

// Whether the target may receive the file. Replacing: an existing target (links followed) must
// be a writable non-directory. Not replacing: nothing may exist under the name, not even a
// dangling link. Either way a directory without any write bit refuses.
bool target_accepts(const fs::path& target, bool replace) {
    struct stat st {};
    if (replace) {
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0)
                return false;
        } else if (errno != ENOENT) {
            return false;
        }
    } else {
        if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT)
            return false;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0)
        return false;
    return true;
}

// ".output-" and six random letters or digits and ".part", created exclusively.
std::optional<std::pair<fs::path, int>> create_temporary(const fs::path& dir) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        std::string name = ".output-";
        for (unsigned char r : random)
            name += alphabet[r % alphabet.size()];
        name += ".part";
        fs::path path = dir / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::pair{std::move(path), fd};
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Moves the finished file onto the target; without `replace`, atomically refuses an existing
// one, also one that appeared after the last check.
bool move_into_place(const fs::path& from, const fs::path& to, bool replace) {
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool sync_file(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

FileJobOutcome write_target(const UiCode code, fs::path target, const AppInfo& app,
                            const player::InstrumentProfile& start,
                            const player::SavedPerformance& content,
                            const std::shared_ptr<const player::PreparedScore>& score,
                            player::OfflineInsertFactory insert_factory) {
    if (target.empty())
        return failed();
    const std::string_view extension = extension_of(code);
    const bool replace = target.has_extension();
    if (!replace)
        target += fmt::format(".{}", extension);
    if (!target_accepts(target, replace))
        return failed();
    std::error_code error;
    target = fs::absolute(target, error);
    if (error || target.empty())
        return failed();
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    auto temporary = create_temporary(dir);
    if (!temporary)
        return failed();
    Fd fd(temporary->second);
    // Whatever happens from here, an uncommitted temporary file goes.
    struct Remove {
        const fs::path& path;
        bool keep = false;
        ~Remove() {
            if (!keep)
                ::unlink(path.c_str());
        }
    } remove{temporary->first};

    player::BufferedFileWriter out(fd.get());
    if (code == UiCode::ExportWav) {
        if (!score)
            return failed();
        const player::Document& document = content.document;
        const player::Sound& sound = document.takes[document.alternate ? 1 : 0].sound;
        if (!player::render_offline_wav(out, *score, player::export_sample_rate, sound,
                                        document.level, std::move(insert_factory)))
            return failed();
    } else if (code == UiCode::ExportMidi) {
        if (!score)
            return failed();
        const auto bytes = midi::export_midi_file(*score, app.product_name);
        if (!bytes || !out.write(std::as_bytes(std::span(*bytes))))
            return failed();
    } else {
        const auto bytes = player::write_performance_file(content, start);
        if (!bytes || !out.write(std::as_bytes(std::span(*bytes))))
            return failed();
    }
    if (!out.flush() || !sync_file(fd.get()) || !fd.reset())
        return failed();
    if (!target_accepts(target, replace) || !move_into_place(temporary->first, target, replace))
        return failed();
    remove.keep = true;
    // The move itself reaches the disk with the folder; a failure here changes nothing.
    const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        (void)sync_file(folder.get());
    return FileJobOutcome{FileJobOutcome::Written{}};
}

/// The job's dialog, reporting when the user has answered it. A program that closed while the
/// dialog was open has abandoned the job: the answer is then taken as a cancel, so nothing is
/// written after the program stopped waiting for it.
class TrackedDialog final : public FileDialog {
public:
    TrackedDialog(FileDialog& inner, std::shared_ptr<FileJobChannel> channel)
        : inner_(inner), channel_(std::move(channel)) {}
    std::expected<std::optional<std::filesystem::path>, std::string>
    show(const FileDialogRequest& request) override {
        auto chosen = inner_.show(request);
        const std::lock_guard lock(channel_->mutex);
        if (channel_->abandoned)
            return std::optional<std::filesystem::path>{};
        channel_->left_dialog = true;
        return chosen;
    }

private:
    FileDialog& inner_;
    std::shared_ptr<FileJobChannel> channel_;
};

void run_performance_file_thread(FileJobRequest request, Sender sender,
                                 std::shared_ptr<FileJobChannel> channel) {
    FileJobOutcome outcome = failed();
    try {
        TrackedDialog dialog(*request.dialog, std::move(channel));
        outcome = export_performance(request.action, request.app, request.start, request.content,
                                     request.score, std::move(request.insert_factory), dialog);
    } catch (...) {
        outcome = failed(); // out of memory on the way: the job fails like any other
    }
    if (sender.send(outcome) && request.listener)
        request.listener();
}

} // namespace

FileJob::FileJob(std::shared_ptr<FileJobChannel> channel, std::thread thread) noexcept
    : channel_(std::move(channel)), thread_(std::move(thread)) {}

FileJob& FileJob::operator=(FileJob&& other) noexcept {
    if (this != &other) {
        release();
        channel_ = std::move(other.channel_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

FileJob::~FileJob() {
    release();
}

void FileJob::release() noexcept {
    if (channel_) {
        const std::lock_guard lock(channel_->mutex);
        channel_->receiver_gone = true;
    }
    channel_.reset();
    if (thread_.joinable())
        thread_.detach();
}

void finish_file_job(std::optional<FileJob>& slot) {
    if (!slot)
        return;
    FileJob& job = *slot;
    bool wait = false;
    if (job.channel_) {
        const std::lock_guard lock(job.channel_->mutex);
        wait = job.channel_->left_dialog;
        if (!wait)
            job.channel_->abandoned = true;
    }
    if (wait && job.thread_.joinable())
        job.thread_.join();
    slot.reset();
}

std::optional<FileJobOutcome> poll_file_job(std::optional<FileJob>& slot) {
    if (!slot)
        return std::nullopt;
    std::optional<FileJobOutcome> outcome;
    {
        FileJobChannel& channel = *slot->channel_;
        const std::lock_guard lock(channel.mutex);
        if (channel.message)
            outcome = std::move(channel.message);
        else if (channel.sender_gone)
            outcome = failed();
    }
    if (outcome)
        slot.reset();
    return outcome;
}

std::expected<FileJob, std::string> start_performance_file_worker(FileJobRequest request) {
    if (!request.dialog)
        return std::unexpected(std::string("no file dialog"));
    try {
        auto channel = std::make_shared<FileJobChannel>();
        std::thread thread(run_performance_file_thread, std::move(request), Sender(channel),
                           channel);
        // The kernel keeps 15 bytes of a thread's name.
        ::pthread_setname_np(thread.native_handle(), std::string("performance-file", 15).c_str());
        return FileJob(std::move(channel), std::move(thread));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

FileJobOutcome export_performance(const UiAction& action, const AppInfo& app,
                                  const player::InstrumentProfile& start,
                                  const player::SavedPerformance& content,
                                  const std::shared_ptr<const player::PreparedScore>& score,
                                  player::OfflineInsertFactory insert_factory, FileDialog& dialog) {
    const bool open = action.code == UiCode::Open;
    const std::string extension(extension_of(action.code));
    FileDialogRequest request;
    request.kind = open ? FileDialogRequest::Kind::Open : FileDialogRequest::Kind::Save;
    request.title = app.product_name;
    request.extension = extension;
    if (!open)
        request.default_name = fmt::format("{}.{}", app.product_name, extension);
    auto chosen = dialog.show(request);
    if (!chosen)
        return failed();
    if (!*chosen)
        return FileJobOutcome{FileJobOutcome::Cancelled{}};
    if (open)
        return open_performance(**chosen, start);
    return write_target(action.code, std::move(**chosen), app, start, content, score,
                        std::move(insert_factory));
}

player::SavedPerformance file_job_snapshot(const player::Document& document,
                                           std::optional<player::InsertState> insert, UiCode code,
                                           bool has_insert_slot) {
    player::SavedPerformance snapshot{document, std::move(insert)};
    if (code == UiCode::ExportWav && has_insert_slot)
        for (player::Settings& take : snapshot.document.takes)
            take.sound = player::Sound{};
    return snapshot;
}

void run_file_action(std::optional<FileJob>& slot, std::optional<std::string>& status_key,
                     const FileActionSource& source, const UiAction& action,
                     std::optional<player::InsertState> insert,
                     player::OfflineInsertFactory insert_factory) {
    if (slot)
        return;
    if (action.code != UiCode::Open && source.preparing)
        return;
    FileJobRequest request{
        action,
        source.app,
        player::bass_profile(),
        file_job_snapshot(source.document, std::move(insert), action.code, source.has_insert_slot),
        source.score,
        std::move(insert_factory),
        source.listener,
        source.dialog};
    auto job = start_performance_file_worker(std::move(request));
    if (!job) {
        status_key = "failed";
        return;
    }
    status_key.reset();
    slot.emplace(std::move(*job));
}

} // namespace player_kit
