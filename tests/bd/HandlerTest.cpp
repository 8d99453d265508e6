// Tests: the flat handler functions' results, last-error text and ownership, and the handler's log of a tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "BDTestSupport.h"
#include "videotools/api/LastError.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/FormatHandlerAPI.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace {

// Counts its destructions, so a test sees who deletes a file manager.
class CountingManager : public VDFileManagerStd {
 public:
  // The root does not matter here. The counter must outlive the manager, because the destructor
  // writes to it.
  explicit CountingManager(int* deletions) : VDFileManagerStd("/"), deletions(deletions) {}
  // Both managers in the ownership test share one counter, so its value counts all deletions.
  ~CountingManager() override { ++*deletions; }

 private:
  int* deletions;
};

// A handler whose every operation fails with something other than a VDException.
class ThrowingHandler : public VideoFormatHandler {
 public:
  // Each operation throws a different kind of value (std::runtime_error, an int, a VDException),
  // so the test can check how the flat functions turn each into last-error text.
  void readInfo() override { throw std::runtime_error("not a toolkit error"); }
  void writeInfo() override { throw 42; }
  // A plain pointer with no ownership; the test deletes whatever formatHandlerSetRoot installs.
  VDFileManager* getFileManager() override { return manager; }
  void setFileManager(VDFileManager* m) override { manager = m; }
  void addClip(const char*, bool) override { throw VDException("clip refused"); }
  void logDetails() override {}
  VDFileManager* manager = nullptr;
};

}  // namespace

// Creation goes through the flat API with a trailing "/", and getRoot returns the root without it.
// A new handler has firstPlayback 0xFFFF, no movies and clipsAdded false, and creating it leaves
// the last error as it was.
TEST(FormatHandlerFlat, ResultsAndLastErrorText) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bd-flat");
  setLastError("earlier");
  VideoFormatHandlerRef* handle = formatHandlerCreateBDMV((root + "/").c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  auto* bdmv = dynamic_cast<BDMV*>(handle->handler);
  ASSERT_NE(bdmv, nullptr);
  auto* manager = dynamic_cast<VDFileManagerStd*>(bdmv->getFileManager());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->getRoot(), root);
  EXPECT_EQ(bdmv->index.firstPlayback, 0xFFFFu);
  EXPECT_TRUE(bdmv->movieObjects.movies.empty());
  EXPECT_FALSE(bdmv->clipsAdded);
  EXPECT_STREQ(getLastError(), "earlier");

  // Flat calls return 1 on success and 0 on failure, and a failure sets the last error. The
  // expected texts show the order of checks: BDMV folder, index.bdmv, MovieObject.bdmv, then
  // CLIPINF before PLAYLIST, because with both removed the error names CLIPINF.
  EXPECT_EQ(formatHandlerReadInfo(handle), 0);
  EXPECT_STREQ(getLastError(), "Top level BDMV directory does not exist");

  std::filesystem::create_directories(root + "/BDMV");
  EXPECT_EQ(formatHandlerReadInfo(handle), 0);
  EXPECT_STREQ(getLastError(), "Missing index.bdmv file");

  const std::string tree = bdtest::makeTree("bd-flat-tree", "menu");
  // Setting the root replaces the file manager, so later reads use the reference tree.
  EXPECT_EQ(formatHandlerSetRoot(handle, tree.c_str()), 1);
  EXPECT_EQ(formatHandlerReadInfo(handle), 1);
  EXPECT_STREQ(getLastError(), "Missing index.bdmv file");  // success leaves it
  EXPECT_EQ(bdmv->index.titles, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(bdmv->movieObjects.movies.size(), 7u);

  // The file is put back afterwards, so each later step tests only the next missing piece.
  std::filesystem::remove(tree + "/BDMV/MovieObject.bdmv");
  EXPECT_EQ(formatHandlerReadInfo(handle), 0);
  EXPECT_STREQ(getLastError(), "Missing MovieObjects.bdmv file");
  bdtest::writeBytes(tree + "/BDMV/MovieObject.bdmv",
                     bdtest::readBytes(bdtest::referenceFile("menu", "MovieObject.bdmv")));
  std::filesystem::remove_all(tree + "/BDMV/PLAYLIST");
  EXPECT_EQ(formatHandlerReadInfo(handle), 0);
  EXPECT_STREQ(getLastError(), "Missing PLAYLIST directory");
  std::filesystem::remove_all(tree + "/BDMV/CLIPINF");
  EXPECT_EQ(formatHandlerReadInfo(handle), 0);
  EXPECT_STREQ(getLastError(), "Missing CLIPINF directory");

  // formatHandlerDelete frees the handler and sets the pointer to null, but the ref itself still
  // belongs to the caller.
  formatHandlerDelete(handle);
  EXPECT_EQ(handle->handler, nullptr);
  delete handle;
  bdtest::removeTree(root);
  bdtest::removeTree(tree);
}

// Exceptions that are not VDException are reported as "Unknown Exception Caught"; a VDException
// passes its own text through.
TEST(FormatHandlerFlat, OtherExceptionsBecomeUnknown) {
  ThrowingHandler handler;
  VideoFormatHandlerRef handle(&handler);
  EXPECT_EQ(formatHandlerReadInfo(&handle), 0);
  EXPECT_STREQ(getLastError(), "Unknown Exception Caught");
  EXPECT_EQ(formatHandlerAddClip(&handle, "/x.m2ts", false), 0);
  EXPECT_STREQ(getLastError(), "clip refused");
  EXPECT_EQ(formatHandlerWriteInfo(&handle), 0);
  EXPECT_STREQ(getLastError(), "Unknown Exception Caught");
  // With no file manager, setting the root only installs the new one.
  EXPECT_EQ(formatHandlerSetRoot(&handle, "/new"), 1);
  // Nothing else owns the installed manager, so the test deletes it.
  auto* installed = dynamic_cast<VDFileManagerStd*>(handler.manager);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->getRoot(), "/new");
  delete installed;
}

// Neither BDMV's setFileManager nor its destructor deletes a manager. formatHandlerSetRoot deletes
// the old one, which brings the count to 1, and formatHandlerDelete deletes the current one, which
// brings it to 2.
TEST(FormatHandlerFlat, FileManagerOwnership) {
  int deletions = 0;
  auto* first = new CountingManager(&deletions);
  auto* second = new CountingManager(&deletions);
  {
    BDMV handler(first, nullptr);
    handler.setFileManager(second);
    EXPECT_EQ(handler.getFileManager(), second);
  }
  EXPECT_EQ(deletions, 0);  // neither replacing nor destroying the handler deletes it
  VideoFormatHandlerRef handle(new BDMV(first, nullptr));
  EXPECT_EQ(formatHandlerSetRoot(&handle, "/other"), 1);
  EXPECT_EQ(deletions, 1);
  // The manager installed by setRoot is deleted by hand, because setFileManager will not free it
  // when second replaces it.
  delete handle.handler->getFileManager();
  handle.handler->setFileManager(second);
  formatHandlerDelete(&handle);
  EXPECT_EQ(deletions, 2);
}

// A missing clip file fails with this fixed text; the root does not have to exist for the handler
// to be created.
TEST(FormatHandlerFlat, AddingAMissingClipFailsClearly) {
  VideoFormatHandlerRef* handle = formatHandlerCreateBDMV("/nonexistent-root", nullptr);
  EXPECT_EQ(formatHandlerAddClip(handle, "/x.m2ts", true), 0);
  EXPECT_STREQ(getLastError(), "Unable to open file");
  formatHandlerDelete(handle);
  delete handle;
}

// A new handler logs both headers, with type INDX and version 0100, and 65535 as the default
// playback values.
TEST(BDMVLog, NewHandlerAndReadTree) {
  bdtest::QuietGlobalLog quiet;
  bdtest::LineLogger sink;
  VDFileManagerStd manager("/");
  BDMV fresh(&manager, &sink);
  fresh.logDetails();
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "------ index.bdmv(INDX, 0100) ------", "  First Playback = 65535",
                            "  Menu Playback  = 65535", "  Movie Count = 0", "  Extension Count = 0",
                            "------ MovieObject.bdmv(MOBJ, 0100) ------", "  Movie Count = 0",
                            "  Extension Count = 0", "-------------------------------------"}));

  BDMV silent(&manager, nullptr);
  silent.logDetails();  // no logger: nothing, and no error

  const std::string tree = bdtest::makeTree("bd-log", "menu");
  VDFileManagerStd treeManager(tree.c_str());
  sink.lines.clear();
  BDMV reader(&treeManager, &sink);
  reader.readInfo();
  // readInfo also logs read details before this header, so the checks count lines from the header
  // rather than from the start of the log.
  auto at = std::find(sink.lines.begin(), sink.lines.end(), "------ index.bdmv(INDX, 0100) ------");
  ASSERT_NE(at, sink.lines.end());
  EXPECT_EQ(*(at + 3), "  Movie Count = 2");
  EXPECT_EQ(*(at + 4), "    Movie[0] Playback = 5");
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "    movie[1] : Command Count = 9"), sink.lines.end());
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "      Command[1] : COMPARE:>  GREG(0) 2"),
            sink.lines.end());
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "    Extension[1]: type(0x2000),  version(1)"),
            sink.lines.end());
  EXPECT_EQ(sink.lines.back(), "-------------------------------------");
  bdtest::removeTree(tree);
}
