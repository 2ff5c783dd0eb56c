/*
 * Reads, writes, lists and removes files under a base folder by resolving each relative name to a
 * path and calling POSIX or std::filesystem on it. New content goes first into a randomly named
 * temporary file, which is then renamed over the target. An interrupted write can leave such a
 * file behind; listing hides it and the leftover sweep deletes it. Both recognise it by name
 * alone, so the code that makes names and the code that tests them must keep agreeing.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"

namespace fs = std::filesystem;

namespace pf {

namespace {

// Writes all of data to fd, retrying short writes and interruptions.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // An interrupted call wrote nothing, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write of 4 out of 10 bytes, data moves on by 4 and 6 remain.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A temporary name is this mark plus the random part, 5 + 12 = 17 characters. The character test
// in isTemporaryName spells out the alphabet again, so change both together.
constexpr const char* kTempMark = ".tmp-";
constexpr std::size_t kTempRandom = 12;
constexpr const char* kTempAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Cutting "/a" at its slash would leave an empty string, so the root is returned by name;
    // "a/b/c" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string Files::temporaryName() {
    return kTempMark + crypto::randomText(kTempRandom, kTempAlphabet);
}

bool Files::isTemporaryName(const std::string& name) {
    const std::size_t mark = std::char_traits<char>::length(kTempMark);
    // The length check also keeps the unsigned subtraction below from wrapping.
    if (name.size() < mark + kTempRandom || name.front() != '.') return false;
    // The mark is sought at a fixed distance from the end, so text may precede it: ".a.tmp-" plus
    // 12 characters has size 19, and the mark must start at 2.
    const std::size_t at = name.size() - kTempRandom - mark;
    if (name.compare(at, mark, kTempMark) != 0) return false;
    return std::all_of(name.end() - static_cast<std::ptrdiff_t>(kTempRandom), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

bool Files::syncFolder(const std::string& absolutePath) {
    int fd = ::open(absolutePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Only files last modified strictly before epochSeconds go, which spares a temporary file written
// since then.
int Files::removeLeftovers(BaseDir dir, double epochSeconds) const {
    int removed = 0;
    std::error_code ec;
    const fs::path root = folders_.resolve("", dir);
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isTemporaryName(name)) continue;
        struct stat st {};
        // lstat does not follow links, so a link or folder with a matching name is left alone.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 >= epochSeconds) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::optional<std::string> Files::read(const std::string& relative, BaseDir dir) const {
    const std::string p = path(relative, dir);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);  // a folder opens but does not read
            return std::nullopt;
        }
        // Zero means end of file, so an empty file yields an empty string, while nullopt means
        // failure.
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool Files::write(const std::string& relative, const std::string& content, BaseDir dir,
                  bool ownerOnly) const {
    const fs::path target = path(relative, dir);
    const std::string name = target.filename().string();
    // A path ending in a slash has no file name and is refused before anything is created.
    if (name.empty() || isDirectory(target.string())) return false;

    // The temporary file sits beside the target so the rename stays within
    // one file system and replaces the target in a single step.
    fs::path temp;
    try {
        temp = target.parent_path() / temporaryName();
    } catch (...) {
        return false;
    }
    // O_EXCL refuses a name already in use, so another writer's temporary file is never
    // overwritten. The target takes on this new file's mode, not its former one.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return false;

    bool ok = writeAll(fd, content.data(), content.size());
    // The data must be on disk before the rename makes it the target, or a
    // crash could leave an empty target.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    // Up to here the old target is untouched, so a failure costs only the temporary file.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename lives in the folder: until the folder is on disk too, a
    // power cut can still lose the new entry (a receipt just paid for).
    syncFolder(parentOf(target.string()));
    return true;
}

bool Files::makeFolder(const std::string& relative, BaseDir dir) const {
    const std::string p = path(relative, dir);
    // mkdir creates one level only, and fails if the parent is missing or the name already exists.
    if (::mkdir(p.c_str(), 0777) != 0) return false;
    syncFolder(parentOf(p));
    return true;
}

bool Files::enterFolder(const std::string& relative, BaseDir dir) const {
    const std::string p = path(relative, dir);
    // On a folder, X_OK asks for permission to pass through it, not to list it.
    return isDirectory(p) && ::access(p.c_str(), X_OK) == 0;
}

bool Files::exists(const std::string& relative, BaseDir dir) const {
    struct stat st {};
    // stat follows links, so a dangling link counts as absent; folders count as present.
    return ::stat(path(relative, dir).c_str(), &st) == 0;
}

bool Files::remove(const std::string& relative, BaseDir dir) const {
    return ::unlink(path(relative, dir).c_str()) == 0;
}

bool Files::rename(const std::string& from, const std::string& to, BaseDir dir) const {
    // An existing file at the destination is replaced.
    return ::rename(path(from, dir).c_str(), path(to, dir).c_str()) == 0;
}

std::vector<std::string> Files::list(const std::string& relative, BaseDir dir) const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(path(relative, dir), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!isTemporaryName(name)) names.push_back(std::move(name));
    }
    // An error partway drops the names gathered so far, so a caller sees an empty list rather than
    // a partial one.
    if (ec) return {};
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pf
