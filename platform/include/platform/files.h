// Whole-file reads and writes and folder management in the three base
// folders. Paths are relative to their base folder, "/"-separated.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace pf {

class Files {
public:
    explicit Files(const Folders& folders) : folders_(folders) {}

    const Folders& folders() const { return folders_; }
    std::string path(const std::string& relative, BaseDir dir) const {
        return folders_.resolve(relative, dir);
    }

    // nullopt when the file cannot be opened.
    std::optional<std::string> read(const std::string& relative, BaseDir dir) const;
    // Writes the whole file; false when it cannot be opened. Atomic: the text
    // goes to a temporary file in the same folder, which is renamed over the
    // target, so a crash leaves the old content or the new, whole. The file
    // and then its folder are synced, so the new entry survives a power cut.
    // ownerOnly: a new file is readable and writable by its owner alone
    // (0600), for files that hold secrets.
    bool write(const std::string& relative, const std::string& content, BaseDir dir,
               bool ownerOnly = false) const;
    // One level; the folder holding it is synced.
    bool makeFolder(const std::string& relative, BaseDir dir) const;
    // True when relative names a folder that can be entered.
    bool enterFolder(const std::string& relative, BaseDir dir) const;
    bool exists(const std::string& relative, BaseDir dir) const;
    bool remove(const std::string& relative, BaseDir dir) const;  // a file
    bool rename(const std::string& from, const std::string& to, BaseDir dir) const;
    // Entry names of a folder (no "." or "..", no temporary files of writes
    // in progress), sorted; empty when missing.
    std::vector<std::string> list(const std::string& relative, BaseDir dir) const;

    // Temporary files of writes and downloads: a short name of their own
    // (".tmp-" and 12 random letters or digits), whatever the target's name,
    // so a target name of up to 255 bytes can still be written.
    static std::string temporaryName();
    // True for a temporary name, and for the longer ones earlier versions
    // used ("." NAME ".tmp-" and 12 letters or digits).
    static bool isTemporaryName(const std::string& name);
    // Removes the temporary files that interrupted writes left (a crash
    // between writing and renaming) in the base folder and its sub-folders,
    // those last changed before epochSeconds. Returns how many went.
    int removeLeftovers(BaseDir dir, double epochSeconds) const;
    // fsync of a folder, so the entries renamed or made in it are on disk.
    static bool syncFolder(const std::string& absolutePath);

private:
    Folders folders_;
};

}  // namespace pf
