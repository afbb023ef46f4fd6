#include "bass/import/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace rack::import {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

class FileHandle {
public:
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0)
            close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

bool ends_with_lowered(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    // The suffix is ASCII, which a lossy UTF-8 decoding never swallows into a replacement, so
    // lowering the raw bytes decides as the decoded text would.
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::ranges::equal(tail, suffix, [](char a, char b) {
        const char lower = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
        return lower == b;
    });
}

bool is_regular_entry(DIR* dir, const dirent& entry) {
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    return fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

std::vector<std::string> list_candidates(const std::string& folder, std::string_view suffix,
                                         const ScanLimits& limits) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return names;
    for (std::size_t examined = 0; examined < limits.entries;) {
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr)
            break; // the end, or a listing error, which ends the listing as well
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue; // not entries of the folder's own
        ++examined;
        if (ends_with_lowered(name, suffix) && is_regular_entry(dir.get(), *entry))
            names.emplace_back(name);
    }
    // std::string orders its bytes as unsigned chars, shorter first on a common prefix.
    std::ranges::sort(names);
    if (names.size() > limits.candidates)
        names.resize(limits.candidates);
    return names;
}

} // namespace

std::optional<std::string> read_preset_candidate(const std::string& path, std::uint64_t file_bytes,
                                                 std::uint64_t& budget) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0 || size > file_bytes || size > budget)
        return std::nullopt;
    // A link or a FIFO swapped in after the check must neither be followed nor block the scan.
    const FileHandle file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        return std::nullopt;
    struct stat opened {};
    if (fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uint64_t>(opened.st_size) != size)
        return std::nullopt;

    budget -= size;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt; // shrank meanwhile, or a read error
        filled += static_cast<std::size_t>(got);
    }
    char extra = 0;
    ssize_t more = 0;
    do {
        more = read(file.get(), &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        return std::nullopt; // grew meanwhile, or a read error
    return bytes;
}

void scan_preset_folder(const std::string& folder, std::string_view suffix,
                        const ScanLimits& limits, DigestSet& seen, const ScanVisitor& visit) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    std::uint64_t budget = limits.total_bytes;
    for (std::string& name : list_candidates(folder, suffix, limits)) {
        auto bytes = read_preset_candidate(folder + "/" + name, limits.file_bytes, budget);
        if (!bytes)
            continue;
        ScannedFile file{.name = std::move(name), .bytes = std::move(*bytes), .digest = {}};
        file.digest = base::sha256(
            {reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()});
        // The same content under another name counts once: the name that sorts first.
        if (!seen.insert(file.digest).second)
            continue;
        if (visit(file))
            return;
    }
}

} // namespace rack::import
