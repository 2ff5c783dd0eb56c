/*
 * Runs the file layer against real folders on disk. The fixture makes a new directory tree for
 * each test, hands its three roots to the file object and deletes the tree afterwards. Tests then
 * write, read, list, rename and remove through that object, and look at the disk directly where
 * its own answers would not be enough, such as for leftover temporary files or for the inode
 * behind a name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place with a unique ending, so it needs a
        // writable string, and the real path is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* sub : {"res", "docs", "tmp"}) fs::create_directory(root / sub);
        // The order follows the fields of the aggregate: resource, documents, temporary. Swapping
        // two would send the files of one base folder to another.
        folders = {(root / "res").string(), (root / "docs").string(), (root / "tmp").string()};
    }
    void TearDown() override { fs::remove_all(root); }

    // Every entry of a base folder, hidden ones included, straight from the disk.
    std::vector<std::string> onDisk(const std::string& sub) const {
        // Does not go through the file object's own listing, because that leaves temporary files
        // out and would hide the very leftovers a test looks for. Sorted, since a directory
        // iterator gives no fixed order.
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
    // The length is given because construction from a plain literal would stop at the NUL: 4
    // letters, CR, LF, NUL, one high byte and 5 more characters make 13.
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
    // The two failed writes must leave nothing behind, neither a temporary file nor a partly made
    // parent folder.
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
    // The order is by byte value: the dot comes before capitals, and capitals before small
    // letters.
    EXPECT_EQ(f.list("", D), (std::vector<std::string>{".hidden", "C.png", "a.png", "b.png", "sub"}));
    EXPECT_TRUE(f.list("missing", D).empty());
    // Listing a plain file gives an empty list, just like a missing folder, so an empty result
    // does not prove that the folder exists.
    EXPECT_TRUE(f.list("a.png", D).empty());
}

TEST_F(FilesTest, RemoveAndRename) {
    pf::Files f = docs();
    ASSERT_TRUE(f.write("old.txt", "content", D));
    ASSERT_TRUE(f.write("other.txt", "replaced", D));
    // Renaming onto an existing file replaces it, and the old name is gone afterwards, so the same
    // source fails the second time.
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


TEST_F(FilesTest, WriteReplacesTheFileAndNeverRewritesItInPlace) {
    // A second name for the old file shows how it was written: a write in
    // place (truncate, then write) changes what both names read; a new file
    // renamed over the target leaves the old one whole under its other name.
    pf::Files f = docs();
    ASSERT_TRUE(f.write("record.json", "old content", D));
    ASSERT_EQ(::link((root / "docs" / "record.json").c_str(), (root / "docs" / "before.json").c_str()), 0);
    ASSERT_TRUE(f.write("record.json", "new", D));
    EXPECT_EQ(f.read("record.json", D), "new");
    EXPECT_EQ(f.read("before.json", D), "old content");
    // Different inodes show that the new content is a new file. The link count of 1 shows that the
    // old inode lost the name record.json and is held only by the second link.
    struct stat now {}, before {};
    ASSERT_EQ(::stat((root / "docs" / "record.json").c_str(), &now), 0);
    ASSERT_EQ(::stat((root / "docs" / "before.json").c_str(), &before), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(before.st_nlink, 1u);
}

TEST_F(FilesTest, NamesUpToTheFileSystemsLimitCanBeWritten) {
    pf::Files f = docs();
    // A temporary name built as a dot, the target's name, ".tmp-" and 12 characters adds 18: 237 +
    // 18 is just 255, while 238 would already be too long. The lengths straddle that edge and end
    // at the usual limit of 255 for one name.
    for (std::size_t length : {200u, 237u, 238u, 240u, 255u}) {
        const std::string name(length, 'n');
        EXPECT_TRUE(f.write(name, "x", D)) << length;
        EXPECT_TRUE(f.write(name, "again", D)) << length;
        EXPECT_EQ(f.read(name, D), "again") << length;
    }
    EXPECT_FALSE(f.write(std::string(256, 'n'), "x", D));  // beyond any file system's limit
}

TEST_F(FilesTest, ListLeavesOutTheTemporaryFilesOfInterruptedWrites) {
    // What a write cut off between writing and renaming leaves behind, in
    // the form of earlier versions and of this one.
    pf::Files f = docs();
    ASSERT_TRUE(f.makeFolder("deal", D));
    // A leftover is known by its leading dot and by ".tmp-" followed by 12 small letters or digits
    // at the end. The names kept each miss one part: no leading dot, an ending that is too short,
    // or capitals.
    const std::vector<std::string> leftovers = {".abc.json.tmp-0123456789ab", ".tmp-zyxwvutsrqpo"};
    const std::vector<std::string> kept = {".DS_Store", ".hidden", "a.json", "b.tmp-0123456789ab",
                                           ".c.tmp-short", ".d.tmp-0123456789AB"};
    for (const auto& name : leftovers) ASSERT_TRUE(f.write("deal/" + name, "{}", D)) << name;
    for (const auto& name : kept) ASSERT_TRUE(f.write("deal/" + name, "{}", D)) << name;
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(f.list("deal", D), expected);
}

}  // namespace
