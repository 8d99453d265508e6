// Tests: the index file's new layout, its blocks, byte-for-byte round trips and refused input.
#include <gtest/gtest.h>

#include <cstring>

#include "BDTestSupport.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/IndexExtension.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a big-endian 32-bit value at the given offset, the way the index stores its addresses and
// lengths.
uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

class IndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = bdtest::makeTree("bd-index");
    manager = std::make_unique<VDFileManagerStd>(root.c_str());
  }
  void TearDown() override { bdtest::removeTree(root); }

  // Writes the handler's index to BDMV/index.bdmv and returns the bytes that landed on disk.
  Bytes write(BDMV& handler) {
    VDFileDescPtr file = manager->getFile("BDMV/index.bdmv");
    handler.writeIndex(*file);
    return bdtest::readBytes(root + "/BDMV/index.bdmv");
  }

  bdtest::QuietGlobalLog quiet;
  std::string root;
  std::unique_ptr<VDFileManagerStd> manager;
};

}  // namespace

// An empty index is 108 bytes. The indexes block starts at 78 (offset 8), the extension start is 0
// (offset 12) because there is no extension, and the block at 78 is 26 bytes long.
TEST_F(IndexFile, NewIndexIsTheEmptyReference) {
  BDMV handler(manager.get(), nullptr);
  const Bytes bytes = write(handler);
  EXPECT_EQ(bytes, bdtest::readBytes(bdtest::referenceFile("empty", "index.bdmv")));
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(be32(bytes, 8), 78u);
  EXPECT_EQ(be32(bytes, 12), 0u);
  EXPECT_EQ(be32(bytes, 78), 26u);
}

// Each title adds 12 bytes: 26 + 3×12 = 62. The extension then starts at 78 + 4 + 62 = 144, and
// the third title's entry takes bytes 132–144. Only the low 16 bits of 0x10005 are written, so it
// reads back as 5.
TEST_F(IndexFile, TitlesAndExtensionPlaceTheBlocks) {
  BDMV handler(manager.get(), nullptr);
  handler.index.titles = {3, 4, 0x10005};
  handler.index.firstPlayback = 1;
  handler.index.topMenu = 0;
  IndexExtension idex;
  handler.index.addExtension(0x1000, 0x0100, &idex);
  const Bytes bytes = write(handler);
  EXPECT_EQ(be32(bytes, 12), 144u);
  EXPECT_EQ(be32(bytes, 78), 62u);
  EXPECT_EQ(Bytes(bytes.begin() + 132, bytes.begin() + 144),
            (Bytes{0x40, 0, 0, 0, 0, 0, 0x00, 0x05, 0, 0, 0, 0}));  // low 16 bits of the number

  bdtest::LineLogger sink;
  BDMV reader(manager.get(), &sink);
  // readIndex appends to the titles already present: {9} becomes {9, 3, 4, 5}.
  reader.index.titles = {9};
  VDFileDescPtr file = manager->getFile("BDMV/index.bdmv");
  reader.readIndex(*file);
  EXPECT_EQ(reader.index.titles, (std::vector<uint32_t>{9, 3, 4, 5}));
  EXPECT_EQ(reader.index.firstPlayback, 1u);
  EXPECT_EQ(reader.index.topMenu, 0u);
  ASSERT_EQ(reader.index.extensions.size(), 1u);
  EXPECT_NE(dynamic_cast<IndexExtension*>(reader.index.extensions[0].getPayload()), nullptr);
  EXPECT_EQ(sink.lines[0], "BDMV read::TypeIndicator = INDX");
  EXPECT_EQ(sink.lines[1], "BDMV read::TypeIndicator2 = 0100");
  EXPECT_EQ(sink.lines[2], "BDMV read::IndexesStartAddress = 78");
  EXPECT_EQ(sink.lines[3], "BDMV read::ExtensionStartAddress = 144");
  EXPECT_EQ(sink.lines[4], "BDMV read::blkAppInfoBDMV length = 34");
  EXPECT_EQ(sink.lines[5], "BDMV read::blkIndexes length = 62");
  EXPECT_EQ(sink.lines[6], "BDMV read::firstPlayBackID = 1");
  EXPECT_EQ(sink.lines[7], "BDMV read::menuPlaybackID = 0");
  EXPECT_EQ(sink.lines[8], "BDMV read::moviePlaybackID = 3");
}

TEST_F(IndexFile, ReferenceFilesRoundTripByteForByte) {
  for (const char* tree : {"empty", "menu"}) {
    const Bytes reference = bdtest::readBytes(bdtest::referenceFile(tree, "index.bdmv"));
    bdtest::writeBytes(root + "/BDMV/index.bdmv", reference);
    BDMV handler(manager.get(), nullptr);
    VDFileDescPtr file = manager->getFile("BDMV/index.bdmv");
    handler.readIndex(*file);
    EXPECT_EQ(write(handler), reference) << tree;
  }
}

// The type indicator and version are read without any check, and bytes past the index content are
// ignored, so padding the file to 120000 bytes still gives titles 5 and 6.
TEST_F(IndexFile, OtherTypeIndicatorsAreReadAndLong_FilesCut) {
  Bytes bytes = bdtest::readBytes(bdtest::referenceFile("menu", "index.bdmv"));
  std::memcpy(bytes.data(), "XXXX0200", 8);
  bytes.resize(120000, 0xAB);
  bdtest::writeBytes(root + "/BDMV/index.bdmv", bytes);
  BDMV handler(manager.get(), nullptr);
  VDFileDescPtr file = manager->getFile("BDMV/index.bdmv");
  handler.readIndex(*file);
  EXPECT_STREQ(handler.index.typeIndicator, "XXXX");
  EXPECT_STREQ(handler.index.version, "0200");
  EXPECT_EQ(handler.index.titles, (std::vector<uint32_t>{5, 6}));
}

// An empty file is refused before anything is read, so the titles and the default firstPlayback
// are left as they were.
TEST_F(IndexFile, EmptyFileIsRefusedAndLeavesTheModel) {
  bdtest::writeBytes(root + "/BDMV/index.bdmv", {});
  BDMV handler(manager.get(), nullptr);
  handler.index.titles = {1};
  VDFileDescPtr file = manager->getFile("BDMV/index.bdmv");
  try {
    handler.readIndex(*file);
    FAIL() << "accepted";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "index file empty");
  }
  EXPECT_EQ(handler.index.titles, std::vector<uint32_t>{1});
  EXPECT_EQ(handler.index.firstPlayback, 0xFFFFu);
}
