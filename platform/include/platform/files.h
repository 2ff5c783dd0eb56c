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
    // target, so a crash leaves the old content or the new, whole.
    bool write(const std::string& relative, const std::string& content, BaseDir dir) const;
    bool makeFolder(const std::string& relative, BaseDir dir) const;  // one level
    // True when relative names a folder that can be entered.
    bool enterFolder(const std::string& relative, BaseDir dir) const;
    bool exists(const std::string& relative, BaseDir dir) const;
    bool remove(const std::string& relative, BaseDir dir) const;  // a file
    bool rename(const std::string& from, const std::string& to, BaseDir dir) const;
    // Entry names of a folder (no "." or ".."), sorted; empty when missing.
    std::vector<std::string> list(const std::string& relative, BaseDir dir) const;

private:
    Folders folders_;
};

}  // namespace pf
