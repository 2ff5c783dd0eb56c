/*
 * Creates throwaway folders and writes or reads small files for tests. TempFolders lays its three
 * folders inside one TempDir, so removing that root removes them all. Failing to set up a folder
 * throws, whereas writePng and writeFile report failure by returning false.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pimloria-test-XXXXXX").string();
    // mkdtemp replaces the X's in pattern's own buffer, so pattern holds the real folder name only
    // after this call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports filesystem errors without throwing out of the
    // destructor; a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

TempFolders::TempFolders() {
    folders_.resource = root_.file("resource");
    folders_.documents = root_.file("documents");
    folders_.temporary = root_.file("temporary");
    for (const auto* p : {&folders_.resource, &folders_.documents, &folders_.temporary})
        fs::create_directories(*p);
}

namespace {

SDL_Surface* makeSurface(int width, int height, Rgba c) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    return s;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, Rgba colour) {
    std::error_code ec;
    // An error here is dropped, since saving into a missing folder fails below and gives false.
    fs::create_directories(fs::path(path).parent_path(), ec);
    SDL_Surface* s = makeSurface(width, height, colour);
    if (!s) return false;
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

std::string pngBytes(int width, int height, Rgba colour) {
    // The picture goes through a real file, whose folder lives until readFile has built the
    // returned string.
    TempDir dir;
    const std::string path = dir.file("p.png");
    if (!writePng(path, width, height, colour)) return "";
    return readFile(path);
}

bool writeFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return fs::exists(path); }

}  // namespace testsupport
