#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* sub : {"res", "docs", "tmp"}) fs::create_directory(root / sub);
        folders = {(root / "res").string(), (root / "docs").string(), (root / "tmp").string()};
    }
    void TearDown() override { fs::remove_all(root); }

    // Every entry of a base folder, hidden ones included, straight from the disk.
    std::vector<std::string> onDisk(const std::string& sub) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root / sub)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
    pf::Folders folders;
    pf::Files docs() const { return pf::Files(folders); }  // after SetUp set the roots
};

constexpr auto D = pf::BaseDir::Documents;

TEST_F(FilesTest, WriteStoresExactBytesAndOverwritesLeavingNoTemporaryFile) {
    pf::Files f = docs();
    const std::string binary("line\r\n\0\xff tail", 13);
    ASSERT_TRUE(f.write("save.json", binary, D));
    EXPECT_EQ(f.read("save.json", D), binary);
    ASSERT_TRUE(f.write("save.json", "short", D));
    EXPECT_EQ(f.read("save.json", D), "short");
    ASSERT_TRUE(f.write("save.json", "", D));
    EXPECT_EQ(f.read("save.json", D), "");
    EXPECT_EQ(onDisk("docs"), std::vector<std::string>{"save.json"});
}

TEST_F(FilesTest, BaseFoldersAreSeparateRoots) {
    pf::Files f = docs();
    ASSERT_TRUE(f.write("a.txt", "docs", D));
    ASSERT_TRUE(f.write("a.txt", "temp", pf::BaseDir::Temporary));
    EXPECT_EQ(f.read("a.txt", D), "docs");
    EXPECT_EQ(f.read("a.txt", pf::BaseDir::Temporary), "temp");
    EXPECT_FALSE(f.exists("a.txt", pf::BaseDir::Resource));
    EXPECT_EQ(f.path("a.txt", D), (root / "docs" / "a.txt").string());
}

TEST_F(FilesTest, WriteFailsCleanlyWhereTheFileCannotBe) {
    pf::Files f = docs();
    ASSERT_TRUE(f.makeFolder("folder", D));
    EXPECT_FALSE(f.write("missing/deeper/file.txt", "x", D));  // no parents made
    EXPECT_FALSE(f.write("folder", "x", D));                   // a folder stands there
    EXPECT_TRUE(f.enterFolder("folder", D));
    EXPECT_EQ(onDisk("docs"), std::vector<std::string>{"folder"});
    EXPECT_TRUE(f.list("folder", D).empty());
}

TEST_F(FilesTest, ReadFailsForMissingFileAndFolder) {
    pf::Files f = docs();
    ASSERT_TRUE(f.makeFolder("folder", D));
    EXPECT_EQ(f.read("nothing.txt", D), std::nullopt);
    EXPECT_EQ(f.read("folder", D), std::nullopt);
}

TEST_F(FilesTest, MakeFolderMakesOneLevelAndEnterFolderNeedsAFolder) {
    pf::Files f = docs();
    EXPECT_TRUE(f.makeFolder("Images", D));
    EXPECT_FALSE(f.makeFolder("Images", D));  // already there
    EXPECT_FALSE(f.makeFolder("a/b", D));     // parent missing
    EXPECT_TRUE(f.makeFolder("Images/cards", D));
    ASSERT_TRUE(f.write("plain.txt", "x", D));

    EXPECT_TRUE(f.enterFolder("Images", D));
    EXPECT_TRUE(f.enterFolder("Images/cards", D));
    EXPECT_FALSE(f.enterFolder("plain.txt", D));
    EXPECT_FALSE(f.enterFolder("missing", D));
    EXPECT_TRUE(f.exists("Images", D));
    EXPECT_TRUE(f.exists("plain.txt", D));
    EXPECT_FALSE(f.exists("missing", D));
}

TEST_F(FilesTest, ListGivesSortedNamesWithoutDotEntries) {
    pf::Files f = docs();
    for (const char* name : {"b.png", "a.png", "C.png", ".hidden"}) ASSERT_TRUE(f.write(name, "x", D));
    ASSERT_TRUE(f.makeFolder("sub", D));
    EXPECT_EQ(f.list("", D), (std::vector<std::string>{".hidden", "C.png", "a.png", "b.png", "sub"}));
    EXPECT_TRUE(f.list("missing", D).empty());
    EXPECT_TRUE(f.list("a.png", D).empty());
}

TEST_F(FilesTest, RemoveAndRename) {
    pf::Files f = docs();
    ASSERT_TRUE(f.write("old.txt", "content", D));
    ASSERT_TRUE(f.write("other.txt", "replaced", D));
    EXPECT_TRUE(f.rename("old.txt", "other.txt", D));
    EXPECT_EQ(f.read("other.txt", D), "content");
    EXPECT_FALSE(f.exists("old.txt", D));
    EXPECT_FALSE(f.rename("old.txt", "new.txt", D));

    EXPECT_TRUE(f.remove("other.txt", D));
    EXPECT_FALSE(f.remove("other.txt", D));
    ASSERT_TRUE(f.makeFolder("folder", D));
    EXPECT_FALSE(f.remove("folder", D));  // files only
    EXPECT_TRUE(f.enterFolder("folder", D));
}

}  // namespace
