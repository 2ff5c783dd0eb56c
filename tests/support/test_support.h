// Shared helpers for tests: temporary folders that clean up after themselves
// and small PNG pictures written with SDL_image.
#pragma once

#include <cstdint>
#include <string>

#include "platform/folders.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;

private:
    std::string path_;
};

// Resource, documents and temporary folders ("resource", "documents",
// "temporary") inside one TempDir.
class TempFolders {
public:
    TempFolders();
    const pf::Folders& folders() const { return folders_; }
    std::string path(const std::string& relative, pf::BaseDir dir) const {
        return folders_.resolve(relative, dir);
    }

private:
    TempDir root_;
    pf::Folders folders_;
};

struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// Writes a width x height PNG of one colour to path, making its folders.
// Returns false when it could not be written.
bool writePng(const std::string& path, int width, int height, Rgba colour = {});
// The same picture as PNG bytes in memory (for serving over HTTP).
std::string pngBytes(int width, int height, Rgba colour = {});

// Writes text to path, making its folders.
bool writeFile(const std::string& path, const std::string& content);
// The file's content, or "" when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace testsupport
