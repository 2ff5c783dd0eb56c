// Whether a write survives a power cut depends on calls that leave no trace
// in the files themselves: this program puts its own fsync and rename in
// front of the C library's and records, in order, what was synced and
// renamed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    calls().push_back("fsync " + pathOf(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
    calls().push_back(std::string("rename ") + to);
    return real(from, to);
}

namespace {

TEST(FilesSync, AWrittenFileAndThenItsFolderAreSyncedAfterTheRename) {
    testsupport::TempFolders folders;
    pf::Files files(folders.folders());
    const std::string root = std::filesystem::canonical(folders.path("", pf::BaseDir::Documents)).string();
    ASSERT_TRUE(files.makeFolder("receipt", pf::BaseDir::Documents));
    calls().clear();
    ASSERT_TRUE(files.write("receipt/1700000000.txt", "paid", pf::BaseDir::Documents));

    const std::string target = folders.path("receipt/1700000000.txt", pf::BaseDir::Documents);
    const auto renamed = std::find(calls().begin(), calls().end(), "rename " + target);
    ASSERT_NE(renamed, calls().end()) << testing::PrintToString(calls());
    // The data before the rename, the folder after it.
    EXPECT_TRUE(std::any_of(calls().begin(), renamed, [&](const std::string& c) {
        return c.rfind("fsync " + root + "/receipt/.", 0) == 0;
    })) << testing::PrintToString(calls());
    EXPECT_NE(std::find(renamed, calls().end(), "fsync " + root + "/receipt"), calls().end())
        << testing::PrintToString(calls());
}

TEST(FilesSync, ANewFolderIsSyncedIntoItsParent) {
    testsupport::TempFolders folders;
    pf::Files files(folders.folders());
    const std::string root = std::filesystem::canonical(folders.path("", pf::BaseDir::Documents)).string();
    calls().clear();
    ASSERT_TRUE(files.makeFolder("deal", pf::BaseDir::Documents));
    EXPECT_EQ(calls(), std::vector<std::string>{"fsync " + root}) << testing::PrintToString(calls());
}

}  // namespace
