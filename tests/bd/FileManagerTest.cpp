// Tests: the POSIX file manager's paths under the root, folders, copies, moves and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "BDTestSupport.h"
#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace fs = std::filesystem;
using bdtest::readBytes;
using bdtest::writeBytes;

namespace {

// Runs the call and returns the text of any VDException it throws, or an empty string if it
// returns normally; an exception of any other type escapes and fails the test.
std::string raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const VDException& e) {
    return e.getText();
  }
  return "";
}

// Sorts the entry names because directory_iterator gives no fixed order; the tests compare whole
// lists to prove that no stray or temporary file was left behind.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// These cases pin down the joining rule. One trailing slash is dropped from the root, then "/" and
// the name are added; a name starting with "/" is used unchanged; a relative folder is put under
// the root first. For example, "/r//" plus "BDMV" gives "/r//BDMV". A null or empty root gives the
// bare name, and an empty name gives the root.
TEST(FileManagerPaths, JoinsNamesUnderTheRoot) {
  struct Case {
    const char* root;
    const char* name;
    const char* folder;  // null: under the root
    const char* path;
  } cases[] = {
      {"/r/", "BDMV", nullptr, "/r/BDMV"},
      {"/r//", "BDMV", nullptr, "/r//BDMV"},  // only one trailing slash is dropped
      {"/r\\", "BDMV", nullptr, "/r\\/BDMV"},
      {"/r", "index.bdmv", "/r/BDMV", "/r/BDMV/index.bdmv"},
      {"/r", "index.bdmv", "BDMV", "/r/BDMV/index.bdmv"},
      {"/r", "/abs/x", "BDMV", "/abs/x"},
      {"", "BDMV", nullptr, "BDMV"},
      {nullptr, "BDMV", nullptr, "BDMV"},
      {"/r", "", nullptr, "/r"},
      // Only a leading "/" is absolute here.
      {"/r", "a:x", nullptr, "/r/a:x"},
      {"/r", "\\x", nullptr, "/r/\\x"},
      {"/r", "..x/x..", nullptr, "/r/..x/x.."},
  };
  for (const Case& c : cases) {
    VDFileManagerStd manager(c.root);
    // The two-argument overload takes a folder string, which may be absolute or relative to the
    // root.
    VDFileDescPtr file = c.folder ? manager.getFile(c.name, c.folder) : manager.getFile(c.name);
    EXPECT_STREQ(file->getPath(), c.path) << (c.root ? c.root : "(null)") << " + " << c.name;
  }
  // A descriptor from an earlier getFile can also serve as the folder.
  VDFileManagerStd manager("/r");
  VDFileDescPtr bdmv = manager.getFile("BDMV");
  EXPECT_STREQ(manager.getFile("index.bdmv", bdmv)->getPath(), "/r/BDMV/index.bdmv");
}

// Any name with ".." as a whole component is refused by both getFile and makeDirectory, even when
// it would end up back inside, as "a/../b" does; "..x" in the previous test passes because it is
// not a whole component.
TEST(FileManagerPaths, RefusesNamesThatLeaveTheTree) {
  VDFileManagerStd manager("/r");
  for (const char* name : {"..", "../x", "a/../b", "CLIPINF/.."}) {
    EXPECT_EQ(raised([&] { manager.getFile(name); }), "File name leaves the disc tree") << name;
    EXPECT_EQ(raised([&] { manager.makeDirectory(name); }), "File name leaves the disc tree") << name;
  }
}

// The name is whatever follows the last separator before the end, and a trailing "/" stays on it,
// so "/a/b/" gives "b/". Here "\\" counts as a separator, although it does not count as one when
// names are joined.
TEST(FileManagerPaths, NameIsTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b", "b"}, {"/a/b/", "b/"}, {"plain", "plain"}, {"a\\b", "b"}, {"/", "/"}, {"", ""}};
  // With an empty root, getFile keeps each path exactly as given, so only the name split is
  // tested.
  VDFileManagerStd manager("");
  for (const Case& c : cases) EXPECT_STREQ(manager.getFile(c.path)->getName(), c.name) << c.path;
}

// A missing path reports isFile true and isDirectory false. remove on it returns true, while
// removeIfExists returns false.
TEST(FileManagerDisk, DescribesListsAndMakesFolders) {
  const std::string root = testmedia::tempDir("bd-fm");
  VDFileManagerStd manager((root + "/").c_str());
  VDFileDescPtr missing = manager.getFile("nothing");
  EXPECT_FALSE(missing->exists());
  EXPECT_TRUE(missing->isFile());
  EXPECT_FALSE(missing->isDirectory());
  EXPECT_TRUE(missing->remove());
  EXPECT_FALSE(missing->removeIfExists());
  // The error text carries the full path and the system's reason.
  EXPECT_EQ(raised([&] { manager.listDirectory(missing, "*"); }),
            "Unable to read directory " + root + "/nothing: " + std::strerror(ENOENT));

  VDFileDescPtr bdmv = manager.makeDirectory("BDMV");
  EXPECT_TRUE(bdmv->isDirectory());
  // Making a folder that already exists fails with this fixed text, which does not include the
  // path.
  EXPECT_EQ(raised([&] { manager.makeDirectory("BDMV"); }), "A file named filename already exists.");
  manager.makeDirectory("PLAYLIST", bdmv);
  writeBytes(root + "/BDMV/index.bdmv", {1, 2, 3});
  // The pattern does not narrow this listing: both the subfolder and index.bdmv come back.
  VDFileDescListPtr list = manager.listDirectory(bdmv, "*.mpls");
  std::vector<std::string> names;
  for (auto& entry : list->entries) names.emplace_back(entry->getPath());
  // Sorted because the order of the listing is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{root + "/BDMV/PLAYLIST", root + "/BDMV/index.bdmv"}));
  // makeDirectory does not create missing parents, so a folder under "BDMV/missing" fails with
  // ENOENT.
  EXPECT_EQ(raised([&] { manager.makeDirectory("x", manager.getFile("BDMV/missing")); }),
            "Error Creating Directory " + root + "/BDMV/missing/x: " + std::strerror(ENOENT));
  bdtest::removeTree(root);
}

// A descriptor keeps one read stream. Calling openRead again closes and frees the previous stream,
// so the first pointer must not be used after that call.
TEST(FileManagerDisk, ADescriptorHoldsOneInputStream) {
  const std::string root = testmedia::tempDir("bd-fm-open");
  writeBytes(root + "/data", {1, 2, 3, 4});
  VDFileManagerStd manager(root.c_str());
  VDFileDescPtr file = manager.getFile("data");
  VDFileStream* first = file->openRead();
  first->open();
  unsigned char byte = 0;
  EXPECT_EQ(first->readBytes(1, &byte), 1);
  VDFileStream* second = file->openRead();  // the first is closed and gone
  second->open();
  unsigned char all[8];
  // Asking for 8 bytes returns 4, the number actually left in the file.
  EXPECT_EQ(second->readBytes(8, all), 4);
  second->close();
  bdtest::removeTree(root);
}

// remove deletes a folder tree, but on a symbolic link it removes only the link. Neither the link
// inside "tree" nor the top-level "alias" lets the deletion reach keep/precious.
TEST(FileManagerDisk, RemoveNeverFollowsSymbolicLinks) {
  const std::string root = testmedia::tempDir("bd-fm-link");
  fs::create_directories(root + "/keep");
  writeBytes(root + "/keep/precious", {7});
  fs::create_directories(root + "/tree/sub");
  writeBytes(root + "/tree/sub/file", {1});
  fs::create_directory_symlink(root + "/keep", root + "/tree/link");
  fs::create_directory_symlink(root + "/keep", root + "/alias");
  VDFileManagerStd manager(root.c_str());

  EXPECT_TRUE(manager.getFile("tree")->remove());
  EXPECT_FALSE(fs::exists(root + "/tree"));
  EXPECT_TRUE(manager.getFile("alias")->removeIfExists());
  EXPECT_FALSE(fs::is_symlink(root + "/alias"));
  // The target file survives both removals.
  EXPECT_EQ(readBytes(root + "/keep/precious"), std::vector<unsigned char>{7});
  bdtest::removeTree(root);
}

// Copying a folder onto an existing folder merges them: a file with the same name is overwritten
// (to/a becomes the 12345-byte file), missing subfolders are created, and files that exist only in
// the target, such as "other", are kept. The bytes follow the pattern i*7, so misplaced data would
// show up.
TEST(FileManagerDisk, CopiesFilesAndMergesFolders) {
  const std::string root = testmedia::tempDir("bd-fm-copy");
  fs::create_directories(root + "/from/inner");
  std::vector<unsigned char> big(12345);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  writeBytes(root + "/from/a", big);
  writeBytes(root + "/from/inner/b", {2});
  fs::create_directories(root + "/to");
  writeBytes(root + "/to/a", {9});
  writeBytes(root + "/to/other", {3});
  VDFileManagerStd manager(root.c_str());

  manager.copy(manager.getFile("from"), manager.getFile("to"));
  EXPECT_EQ(readBytes(root + "/to/a"), big);
  EXPECT_EQ(readBytes(root + "/to/inner/b"), std::vector<unsigned char>{2});
  EXPECT_EQ(readBytes(root + "/to/other"), std::vector<unsigned char>{3});
  // No extra entries are left in the target folder after the copy.
  EXPECT_EQ(folderNames(root + "/to"), (std::vector<std::string>{"a", "inner", "other"}));

  // A target folder that does not exist is created.
  manager.copy(manager.getFile("from"), manager.getFile("fresh"));
  EXPECT_EQ(readBytes(root + "/fresh/a"), big);

  // A folder cannot be copied onto an existing file.
  EXPECT_EQ(raised([&] { manager.copy(manager.getFile("from"), manager.getFile("to/a")); }),
            "Can't copy directory to a file");
  // The two open errors can be told apart: "to copy" names the source and "to copy to" names the
  // destination. Here the source is missing; in the next case the destination's parent "no" is
  // missing, and both give ENOENT.
  EXPECT_EQ(raised([&] { manager.copyFile((root + "/none").c_str(), manager.getFile("x"), false); }),
            "Unable to open file to copy " + root + "/none: " + std::strerror(ENOENT));
  EXPECT_EQ(raised([&] { manager.copyFile((root + "/from/a").c_str(), manager.getFile("no/x"), false); }),
            "Unable to open file to copy to " + root + "/no/x: " + std::strerror(ENOENT));
  // A file copied onto itself keeps its contents.
  manager.copyFile((root + "/to/a").c_str(), manager.getFile("to/a"), false);
  EXPECT_EQ(readBytes(root + "/to/a"), big);
  bdtest::removeTree(root);
}

// The target a/b lies inside the source a, so each level copied adds a new folder to the source.
// The copy only ends when it reaches the manager's depth limit and throws.
TEST(FileManagerDisk, CopyIntoItselfStopsAtADepthLimit) {
  const std::string root = testmedia::tempDir("bd-fm-deep");
  fs::create_directories(root + "/a");
  VDFileManagerStd manager(root.c_str());
  EXPECT_EQ(raised([&] { manager.copy(manager.getFile("a"), manager.getFile("a/b")); }),
            "Folder tree too deep to copy");
  bdtest::removeTree(root);
}

// With the move flag set, a file on the same file system is renamed and its source disappears. A
// second move of the now-missing source fails with ENOENT, and the message names both paths.
TEST(FileManagerDisk, MovesRenameOrCopyAcrossFileSystems) {
  const std::string root = testmedia::tempDir("bd-fm-move");
  writeBytes(root + "/clip", {1, 2, 3});
  VDFileManagerStd manager(root.c_str());
  manager.copyFile((root + "/clip").c_str(), manager.getFile("moved"), true);
  EXPECT_FALSE(fs::exists(root + "/clip"));
  EXPECT_EQ(readBytes(root + "/moved"), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(raised([&] { manager.copyFile((root + "/clip").c_str(), manager.getFile("again"), true); }),
            "Unable to move file " + root + "/clip to " + root + "/again: " + std::strerror(ENOENT));

  // /dev/shm is another file system on most machines: rename gives EXDEV there.
  struct stat here, shm;
  // The cross-device part runs only when both stat calls succeed and the devices differ; otherwise
  // it is skipped without a failure. The process id keeps the names of concurrent runs apart.
  if (::stat(root.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
    const std::string other = "/dev/shm/kestrani-bd-move-" + std::to_string(::getpid());
    writeBytes(other, {4, 5});
    // Because rename cannot cross file systems, the move copies the file and then removes the
    // source.
    manager.copyFile(other.c_str(), manager.getFile("crossed"), true);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(readBytes(root + "/crossed"), (std::vector<unsigned char>{4, 5}));
  }
  bdtest::removeTree(root);
}

// Under the size limit both copyFile and writeData fail partway through. The old contents survive
// and no extra file is left, so new bytes must not replace a file until they have all been
// written.
TEST(FileManagerDisk, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
  const std::string root = testmedia::tempDir("bd-fm-full");
  std::vector<unsigned char> big(40000, 0x5A);
  writeBytes(root + "/source", big);
  writeBytes(root + "/target", {1});
  writeBytes(root + "/written", {2});
  VDFileManagerStd manager(root.c_str());
  std::string copyError, writeError;
  {
    // The limit lasts only for this block, so the later write runs without it. The expected texts
    // below show that writes past 10000 bytes fail with EFBIG.
    bdtest::FileSizeLimit limit(10000);
    copyError = raised([&] { manager.copyFile((root + "/source").c_str(), manager.getFile("target"), false); });
    VDFileDescPtr written = manager.getFile("written");
    writeError = raised([&] { writeData(*written, static_cast<int>(big.size()), big.data()); });
  }
  // Each names the file and the system's reason.
  EXPECT_EQ(copyError, "Can't write to file " + root + "/target: " + std::strerror(EFBIG));
  EXPECT_EQ(writeError, "Can't write to file " + root + "/written: " + std::strerror(EFBIG));
  EXPECT_EQ(readBytes(root + "/target"), std::vector<unsigned char>{1});
  EXPECT_EQ(readBytes(root + "/written"), std::vector<unsigned char>{2});
  EXPECT_EQ(folderNames(root), (std::vector<std::string>{"source", "target", "written"}));

  VDFileDescPtr written = manager.getFile("written");
  // With the limit gone, the same 40000-byte write succeeds, and the folder still holds only the
  // three files.
  writeData(*written, static_cast<int>(big.size()), big.data());
  EXPECT_EQ(readBytes(root + "/written"), big);
  EXPECT_EQ(folderNames(root), (std::vector<std::string>{"source", "target", "written"}));
  bdtest::removeTree(root);
}
