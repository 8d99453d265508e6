// BDAV trees: info.bdav, .rpls and .clpi layouts as the standard lays them out, reading failures, round trips, EP map building.
// No Debian tool reads BDAV: the checks are byte layouts and read-write round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "BDTestSupport.h"
#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDAVStreamAttrAudio.h"
#include "videotools/bd/BDAVStreamAttrVideo.h"
#include "videotools/bd/ClipInfoExtension.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"
#include "support/ThrownText.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads four bytes at the offset as a big-endian value, the way these layouts store their offsets
// and lengths.
uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// The caller keeps at + n within b.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// A video entry in BDAV's attribute class, with fixed format, frame rate and aspect codes, so
// written layouts can be compared byte for byte.
BDStreamEntry shortVideo(uint32_t pid) {
  auto video = std::make_unique<BDAVStreamAttrVideo>();
  video->codingType = 0x1B;
  video->VideoFormat = 4;
  video->FrameRate = 1;
  video->AspectRatio = 3;
  BDStreamEntry entry;
  entry.streamType = 1;
  entry.pid = pid;
  // release() hands the object to attachAttributes, so the unique_ptr no longer deletes it.
  entry.attachAttributes(video.release());
  return entry;
}

BDStreamEntry shortAudio(uint32_t pid) {
  auto audio = std::make_unique<BDAVStreamAttrAudio>();
  audio->codingType = 0x81;
  audio->AudioPresentationType = 3;
  audio->SamplingFrequencyType = 1;
  // Copying 4 bytes includes the terminating zero after "eng".
  std::memcpy(audio->AudioLanguageCode, "eng", 4);
  BDStreamEntry entry;
  entry.streamType = 1;
  entry.pid = pid;
  entry.attachAttributes(audio.release());
  return entry;
}

BDPlayItem item(const char* clip, uint32_t in, uint32_t out) {
  BDPlayItem playItem;
  // snprintf keeps the names within their fixed char arrays.
  std::snprintf(playItem.clipInformationFileName, sizeof(playItem.clipInformationFileName), "%s", clip);
  std::snprintf(playItem.clipCodecIdentifier, sizeof(playItem.clipCodecIdentifier), "M2TS");
  playItem.ConnectionCondition = 1;
  playItem.InTime = in;
  playItem.OutTime = out;
  return playItem;
}

// Every file under root with its bytes.
std::map<std::string, Bytes> files(const std::string& root) {
  // Relative path to bytes, so a whole tree compares with one EXPECT_EQ.
  std::map<std::string, Bytes> out;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = bdtest::readBytes(entry.path());
  }
  return out;
}

}  // namespace

TEST(BDAVFiles, NewPlayListLayoutAndReadBack) {
  BDAV handler(nullptr, nullptr);
  BDAVPlayList playList(1);
  // A numbered play list gets its five-digit .rpls name.
  EXPECT_STREQ(playList.fileName, "00001.rpls");
  playList.playItems.push_back(item("00001", 63000, 77400));
  const Bytes bytes = handler.playListBytes(playList);
  // A list with one play item and nothing else encodes to 1587 bytes.
  ASSERT_EQ(bytes.size(), 1587u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "PLST0100");
  // The three offsets in the header are the start positions of the blocks checked below.
  EXPECT_EQ((std::vector<uint32_t>{be32(bytes, 8), be32(bytes, 12), be32(bytes, 16)}),
            (std::vector<uint32_t>{1545, 1577, 1583}));
  EXPECT_EQ(slice(bytes, 20, 20), Bytes(20, 0));
  // The block at 40 starts with length 0x5DD = 1501, and 40 + 4 + 1501 = 1545, the next block's
  // offset.
  EXPECT_EQ(slice(bytes, 40, 10), (Bytes{0x00, 0x00, 0x05, 0xDD, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}));
  EXPECT_EQ(slice(bytes, 40 + 4 + 20, 2), (Bytes{0xFF, 0xFF}));  // uiWord4
  // 28 bytes follow at 1545, and 1545 + 4 + 28 = 1577, the next offset.
  EXPECT_EQ(be32(bytes, 1545), 28u);
  EXPECT_EQ(slice(bytes, 1549, 4), (Bytes{0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(slice(bytes, 1555, 2), (Bytes{0x00, 20}));
  // 2 bytes follow at 1577, and 1577 + 4 + 2 = 1583, where the last block is empty.
  EXPECT_EQ(be32(bytes, 1577), 2u);
  EXPECT_EQ(be32(bytes, 1583), 0u);

  // A play list built from a path keeps only its file name.
  BDAVPlayList back("/x/00001.rpls");
  handler.readPlayListData(bytes, back);
  ASSERT_EQ(back.playItems.size(), 1u);
  EXPECT_STREQ(back.playItems[0].clipInformationFileName, "00001");
  EXPECT_EQ(back.playItems[0].InTime, 63000u);
  EXPECT_EQ(back.playItems[0].OutTime, 77400u);
  EXPECT_TRUE(back.playItems[0].videoEntries.empty());
  EXPECT_EQ(back.playItems[0].uoMaskWord1, 0u);
  // Encoding what was read gives back the same bytes, so nothing is lost in the round trip.
  EXPECT_EQ(handler.playListBytes(back), bytes);
}

TEST(BDAVFiles, PlayListTextsMarksAndExtensions) {
  BDAV handler(nullptr, nullptr);
  BDAVPlayList playList(7);
  std::snprintf(playList.shortName, sizeof(playList.shortName), "Holiday");
  std::snprintf(playList.name, sizeof(playList.name), "Sea & sand");
  playList.uiWord2 = 0x1234;
  playList.uiWord3 = 0x5678;
  playList.uiFlag6 = 1;
  playList.uiNibble = 9;
  playList.marks.push_back(BDMark{1, 0, 63000, 0xFFFF, 0});
  ClipInfoExtension payload;
  // The extension is added to the list, but the block it would go in is written empty (see below).
  playList.addExtension(0x1000, 0x100, &payload);
  const Bytes bytes = handler.playListBytes(playList);
  EXPECT_EQ(be32(bytes, be32(bytes, 16)), 0u);  // the maker's block is empty whatever the list holds

  // A bare number in the name is padded to five digits.
  BDAVPlayList back("7.rpls");
  EXPECT_STREQ(back.fileName, "00007.rpls");
  handler.readPlayListData(bytes, back);
  EXPECT_STREQ(back.shortName, "Holiday");
  EXPECT_STREQ(back.name, "Sea & sand");
  EXPECT_EQ(back.detail[0], '\0');
  EXPECT_EQ((std::vector<uint32_t>{back.uiWord2, back.uiWord3, back.uiWord4, back.uiNibble, back.uiFlag6}),
            (std::vector<uint32_t>{0x1234, 0x5678, 0xFFFF, 9, 1}));
  ASSERT_EQ(back.marks.size(), 1u);
  EXPECT_EQ(back.marks[0].TimeStamp, 63000u);
  // Marks survive the round trip, but the extension does not, because its block was written empty.
  EXPECT_TRUE(back.extensions.empty());

  // A text length beyond its field ends the text at the field's width.
  Bytes longText = bytes;
  // Byte 66 is set to 200, beyond the field's width. The short name must still stop at the field's
  // width, and the name after it must read correctly.
  longText[40 + 4 + 22] = 200;
  BDAVPlayList cut("7.rpls");
  handler.readPlayListData(longText, cut);
  EXPECT_EQ(std::string(cut.shortName).size(), 7u);
  EXPECT_STREQ(cut.name, "Sea & sand");
}

TEST(BDAVFiles, NewClipInfoLayoutAndShortStreamForms) {
  BDAV handler(nullptr, nullptr);
  // An empty clip info encodes to 258 bytes.
  BDAVClipInfo clipInfo(1);
  EXPECT_STREQ(clipInfo.fileName, "00001.clpi");
  Bytes bytes = handler.clipInfoBytes(clipInfo);
  ASSERT_EQ(bytes.size(), 258u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "M2TS0110");
  EXPECT_EQ((std::vector<uint32_t>{be32(bytes, 8), be32(bytes, 12), be32(bytes, 16), be32(bytes, 20), be32(bytes, 24)}),
            (std::vector<uint32_t>{220, 232, 246, 250, 254}));
  EXPECT_EQ(slice(bytes, 40, 7), (Bytes{0x00, 0x00, 0x00, 0xB0, 0x00, 0x01, 0x01}));
  EXPECT_EQ(be32(bytes, 254), 0u);

  clipInfo.programStreams.push_back(shortVideo(0x1011));
  clipInfo.programStreams.push_back(shortAudio(0x1100));
  bytes = handler.clipInfoBytes(clipInfo);
  // Short stream forms: PID, length 3, coding type, then packed codes. For video, 0x41 holds
  // format 4 and frame rate 1, and 0x30 holds aspect 3. For audio, 0x31 holds presentation 3 and
  // frequency 1.
  EXPECT_EQ(slice(bytes, 232 + 14, 12),
            (Bytes{0x10, 0x11, 0x03, 0x1B, 0x41, 0x30, 0x11, 0x00, 0x03, 0x81, 0x31, 0x00}));
  BDAVClipInfo back("00001.clpi");
  handler.readClipInfoData(bytes, back);
  ASSERT_EQ(back.programStreams.size(), 2u);
  auto* video = dynamic_cast<BDStreamAttrVideo*>(back.programStreams[0].attributes.get());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ((std::vector<uint32_t>{video->VideoFormat, video->FrameRate, video->AspectRatio, video->ClosedCaptions}),
            (std::vector<uint32_t>{4, 1, 3, 0}));
  EXPECT_EQ(back.programStreams[1].pid, 0x1100u);
  auto* audio = dynamic_cast<BDStreamAttrAudio*>(back.programStreams[1].attributes.get());
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->AudioPresentationType, 3u);
  // The short audio form has no room for a language, so "eng" does not come back.
  EXPECT_STREQ(audio->AudioLanguageCode, "");
  EXPECT_EQ(handler.clipInfoBytes(back), bytes);  // the short form is written back as it was read

  // The 20-byte program form (length 21) reads and writes as in a BDMV clip.
  BDAVClipInfo wide(2);
  wide.programStreams.push_back(shortVideo(0x1011));
  // Swapping in BDStreamAttrVideo selects the wide form, whose length byte follows the 2-byte PID.
  wide.programStreams[0].attachAttributes(new BDStreamAttrVideo());
  wide.programStreams[0].attributes->codingType = 0x1B;
  bytes = handler.clipInfoBytes(wide);
  EXPECT_EQ(bytes[232 + 14 + 2], 21);
  BDAVClipInfo wideBack(2);
  handler.readClipInfoData(bytes, wideBack);
  EXPECT_EQ(handler.clipInfoBytes(wideBack), bytes);
}

TEST(BDAVTree, IndexLayoutFailuresAndRoundTrip) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bdav-tree");
  VDFileManagerStd manager(root.c_str());
  {
    BDAV handler(&manager, nullptr);
    handler.playLists.emplace_back(1);
    // An index naming one play list is 340 bytes.
    const Bytes index = handler.indexBytes();
    ASSERT_EQ(index.size(), 340u);
    EXPECT_EQ((std::vector<uint32_t>{be32(index, 8), be32(index, 12), be32(index, 40), be32(index, 320)}),
              (std::vector<uint32_t>{320, 336, 276, 12}));
    // The play list's file name is stored as ten characters at byte 52.
    EXPECT_EQ(std::string(index.begin() + 52, index.begin() + 62), "00001.rpls");
    EXPECT_EQ(index[64], 4);
    EXPECT_EQ(std::string(index.begin() + 65, index.begin() + 69), "BDAV");
    EXPECT_EQ(be32(index, 336), 0u);
  }

  // Missing parts, in the order they are looked for.
  struct Case {
    const char* make;
    const char* text;
  };
  // Each case adds one more part than the one before. readInfo must name the first part still
  // missing, in the order it looks for them.
  for (const Case& c : {Case{"", "Top level BDAV directory does not exist"}, Case{"BDAV/", "Missing info.bdav file"},
                        Case{"BDAV/info.bdav", "Missing CLIPINF directory"},
                        Case{"BDAV/CLIPINF/", "Missing PLAYLIST directory"}}) {
    SCOPED_TRACE(c.text);
    const std::string path = root + "/" + c.make;
    // A trailing slash means the case makes a directory.
    if (path.back() == '/') {
      fs::create_directories(path);
    } else if (!std::string(c.make).empty()) {
      BDAV maker(&manager, nullptr);
      maker.playLists.emplace_back(1);
      bdtest::writeBytes(path, maker.indexBytes());
      // A plain file named CLIPINF sits where the directory is expected, so the check after
      // info.bdav fails.
      bdtest::writeBytes(root + "/BDAV/CLIPINF", {1});
    }
    BDAV handler(&manager, nullptr);
    EXPECT_EQ(testsupport::thrownText([&] { handler.readInfo(); }), c.text);
    // Removes that file so the next case can create CLIPINF as a directory. info.bdav stays for
    // the later cases.
    if (std::string(c.make) == "BDAV/info.bdav") fs::remove(root + "/BDAV/CLIPINF");
  }
  bdtest::removeTree(root);
  // Starts the round trip from an empty root.
  fs::create_directories(root);

  // Two play lists, three clips, marks and a clip extension: read and written
  // again, every file (BACKUP too) is the same byte for byte.
  BDAV first(&manager, nullptr);
  first.playLists.emplace_back(1);
  first.playLists[0].playItems = {item("00001", 63000, 77400), item("00002", 63000, 70200)};
  first.playLists[0].marks.push_back(BDMark{1, 1, 63000, 0xFFFF, 0});
  first.playLists.emplace_back(2);
  first.playLists[1].playItems = {item("00003", 90000, 100000)};
  std::snprintf(first.playLists[1].name, sizeof(first.playLists[1].name), "Second");
  for (int n = 1; n <= 3; ++n) {
    first.clipInfos.emplace_back(n);
    BDAVClipInfo& clipInfo = first.clipInfos.back();
    clipInfo.recordingRate = 2250000;
    clipInfo.NumSrcPackets = 160 * n;
    clipInfo.sequences.push_back(BDSequence{0x1001, 0, 63000, 77400});
    clipInfo.programStreams.push_back(shortVideo(0x1011));
    clipInfo.programStreams.push_back(shortAudio(0x1100));
    EPMapEntry& map = clipInfo.addEPMap();
    map.streamPID = 0x1011;
    map.epStreamType = 1;
    // Records are (pts, spn) pairs, split into coarse and fine entries as the EPMap test checks.
    addEntryPoints(map, {{126000, 3}, {140400, 65}});
    ClipInfoExtension payload;
    payload.nStreamPID = 0x1011;
    clipInfo.addExtension(0x1000, 0x100, &payload);
  }
  first.writeInfo();
  const auto written = files(root);
  EXPECT_EQ(written.count("BDAV/PLAYLIST/00002.rpls"), 1u);
  EXPECT_EQ(written.at("BDAV/BACKUP/info.bdav"), written.at("BDAV/info.bdav"));
  EXPECT_EQ(written.at("BDAV/BACKUP/CLIPINF/00003.clpi"), written.at("BDAV/CLIPINF/00003.clpi"));

  BDAV second(&manager, nullptr);
  second.readInfo();
  ASSERT_EQ(second.playLists.size(), 2u);
  ASSERT_EQ(second.clipInfos.size(), 3u);
  EXPECT_EQ(second.index.playListNames.size(), 2u);
  // Sorted by number so the check does not depend on the order readInfo returns play lists in.
  std::sort(second.playLists.begin(), second.playLists.end(),
            [](const BDAVPlayList& a, const BDAVPlayList& b) { return a.number < b.number; });
  EXPECT_STREQ(second.playLists[1].name, "Second");
  second.writeInfo();
  EXPECT_EQ(files(root), written);
  bdtest::removeTree(root);
}

// The expected rows follow fine pts = (pts >> 9) & 0x7FF, coarse pts = pts >> 19, and fine spn =
// the low 17 bits. A coarse entry starts wherever the high bits change. For example, 0x00180000
// gives fine 0x400 and coarse 3, and spn 0x20000 starts a new coarse entry with fine spn 0.
TEST(EPMap, CoarseEntriesWhereHighBitsChange) {
  struct Case {
    std::vector<EPRecord> records;
    std::vector<std::vector<uint32_t>> fine;    // pts, spnep
    std::vector<std::vector<uint32_t>> coarse;  // pts, spnep, RefToEPFineID
  };
  const std::vector<Case> cases = {
      {{{0x00100000, 5}, {0x00100200, 9}, {0x00180000, 13}},
       {{0, 5}, {1, 9}, {0x400, 13}},
       {{2, 5, 0}, {3, 13, 2}}},
      {{{0x1000, 0x1FFFF}, {0x1200, 0x20000}}, {{8, 0x1FFFF}, {9, 0}}, {{0, 0x1FFFF, 0}, {0, 0x20000, 1}}},
      // The top bit of a 33-bit time stamp is the coarse time's top bit.
      {{{0x0FFFFFFFFull, 1}, {0x100000000ull, 2}}, {{0x7FF, 1}, {0, 2}}, {{0x1FFF, 1, 0}, {0x2000, 2, 1}}},
      {{}, {}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EPMapEntry map;
    addEntryPoints(map, cases[i].records);
    std::vector<std::vector<uint32_t>> fine, coarse;
    for (const EPFine& f : map.fineEntries) fine.push_back({f.pts, f.spnep});
    for (const EPCourse& c : map.coarseEntries) coarse.push_back({c.pts, c.spnep, c.RefToEPFineID});
    EXPECT_EQ(fine, cases[i].fine);
    EXPECT_EQ(coarse, cases[i].coarse);
  }
}

// Logging needs no file manager: it only writes the in-memory model to the sink.
TEST(BDAVLog, IndexLineAndNoBDMVOnlyLines) {
  bdtest::LineLogger sink;
  BDAV handler(nullptr, &sink);
  handler.playLists.emplace_back(1);
  handler.playLists[0].playItems.push_back(item("00001", 63000, 77400));
  handler.clipInfos.emplace_back(1);
  handler.clipInfos[0].recordingRate = 2250000;
  handler.logDetails();
  ASSERT_GE(sink.lines.size(), 4u);
  EXPECT_EQ(sink.lines.front(), "------ index.bdav(BDAV, 0100) ------");
  EXPECT_EQ(sink.lines[1], "------ PlayList(PLST, 0100, 1, 00001.rpls) ------");
  EXPECT_EQ(sink.lines[2], "   ---- PlayItem[0] : 00001, M2TS");
  EXPECT_EQ(sink.lines.back(), "-------------------------------------");
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "  Recording Rate = 2250000"), sink.lines.end());
  for (const std::string& line : sink.lines) {
    // BDAV logs carry no UO mask or CC5 lines.
    EXPECT_EQ(line.find("UO Mask"), std::string::npos);
    EXPECT_EQ(line.find("CC5"), std::string::npos);
  }
}
