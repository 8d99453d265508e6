// Tests: stream entries and play lists: layout, byte-for-byte round trips, refusals and libbluray's reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/BDStreamAttrAudio.h"
#include "videotools/bd/BDStreamAttrMB.h"
#include "videotools/bd/BDStreamAttrUnknown.h"
#include "videotools/bd/BDStreamAttrVideo.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies out exactly the bytes the writer holds, up to getSize.
Bytes written(VDBufferedWriter& writer) { return Bytes(writer.buffer, writer.buffer + writer.getSize()); }

// Builds a stream entry with video attributes of coding 0x1B, format 4 and rate 1. The attributes
// are made on the heap and handed to the entry, which holds them from then on. subPath is coded
// only for entry types that carry it, as type 2 does in the layout test.
BDStreamEntry videoEntry(uint32_t type, uint32_t pid, uint32_t subPath = 0) {
  BDStreamEntry entry;
  entry.streamType = type;
  entry.pid = pid;
  entry.refToSubPathID = subPath;
  auto* video = new BDStreamAttrVideo;
  video->codingType = 0x1B;
  video->VideoFormat = 4;
  video->FrameRate = 1;
  entry.attachAttributes(video);
  return entry;
}

// The reference play list, read by the handler.
BDPlayList readReference(BDMV& handler, const char* name) {
  BDPlayList playList(name);
  // The name serves both as the play list's name and as the reference file read from the "movie"
  // tree. Any VDException from readPlayListData passes straight to the caller.
  handler.readPlayListData(bdtest::readBytes(bdtest::referenceFile("movie", name)), playList);
  return playList;
}

}  // namespace

// Type 1 codes the pid in bytes 2 and 3, after length 9 and the type. Type 2 puts the sub-path id
// in byte 2 and the pid in bytes 4 and 5. The attributes follow: length 5, coding 0x1B, then 0x41
// (format 4 in the high half, rate 1 in the low half), then zeros.
TEST(StreamEntry, WritesBothTypesAsLaidOut) {
  VDBufferedWriter writer(100);
  BDStreamEntry own = videoEntry(1, 0x1011);
  writeStreamEntry(writer, own);
  EXPECT_EQ(written(writer), (Bytes{9, 1, 0x10, 0x11, 0, 0, 0, 0, 0, 0, 5, 0x1B, 0x41, 0, 0, 0}));
  VDBufferedWriter sub(100);
  BDStreamEntry other = videoEntry(2, 0x1201, 7);
  writeStreamEntry(sub, other);
  EXPECT_EQ(written(sub), (Bytes{9, 2, 7, 0, 0x12, 0x01, 0, 0, 0, 0, 5, 0x1B, 0x41, 0, 0, 0}));
  BDStreamEntry bare;
  VDBufferedWriter failing(100);
  try {
    writeStreamEntry(failing, bare);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "Missing Attribute in Stream Entry");
  }
}

TEST(StreamEntry, ReaderStepsOverLongerEntriesAndKeepsUnknownBytes) {
  // Entry length 12 (3 extra bytes), attributes length 8 (3 extra), coding 0x82.
  const Bytes bytes{12, 1, 0x11, 0x00, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 8, 0x82, 1, 2, 3, 4, 0xDD, 0xDD, 0xDD, 0x55};
  // The parser spans all 23 bytes. Stopping at byte 22 shows the reader advanced by both lengths
  // it read, 1 + 12 + 1 + 8, and left the trailing 0x55 unread.
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  bdtest::LineLogger lines;
  VDLogging logging(&lines);
  BDStreamEntry entry;
  // Coding 0x82 becomes BDStreamAttrUnknown, which keeps the coding and the bytes after it. Its
  // log shows only a heading, and writing it puts the kept bytes back, here starting 1, 2, 3, 4.
  readStreamEntry(logging, parser, entry);
  EXPECT_EQ(parser.bitPos / 8, 22);
  EXPECT_EQ(entry.pid, 0x1100u);
  auto* unknown = dynamic_cast<BDStreamAttrUnknown*>(entry.attributes.get());
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->codingType, 0x82u);
  unknown->logDetails(logging);
  EXPECT_EQ(lines.lines.back(), "    Unknown Attributes");
  unsigned char back[4] = {};
  unknown->writeAttributes(back);
  EXPECT_EQ(Bytes(back, back + 4), (Bytes{1, 2, 3, 4}));
}

// The audio program form is 20 bytes: presentation type 3 and sampling 1 packed as 0x31, then the
// language code, then zeros. The buffer starts filled with 0xFF so that any byte left unwritten
// would show.
TEST(StreamEntry, ProgramFormsAndClones) {
  BDStreamAttrAudio audio;
  audio.codingType = 0x81;
  audio.AudioPresentationType = 3;
  audio.SamplingFrequencyType = 1;
  std::strcpy(audio.AudioLanguageCode, "eng");
  unsigned char form[20];
  std::memset(form, 0xFF, sizeof(form));
  audio.writeProgramAttributes(form);
  Bytes expected(20, 0);
  expected[0] = 0x31, expected[1] = 'e', expected[2] = 'n', expected[3] = 'g';
  EXPECT_EQ(Bytes(form, form + 20), expected);

  // Copying an entry clones its attributes. The copy keeps the video type and every field even
  // after the source's attributes are reset.
  BDStreamEntry source = videoEntry(1, 0x1011);
  static_cast<BDStreamAttrVideo*>(source.attributes.get())->AspectRatio = 3;
  BDStreamEntry copy = source;
  source.attributes.reset();
  auto* video = dynamic_cast<BDStreamAttrVideo*>(copy.attributes.get());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codingType, 0x1Bu);
  EXPECT_EQ(video->VideoFormat, 4u);
  EXPECT_EQ(video->FrameRate, 1u);
  EXPECT_EQ(video->AspectRatio, 3u);
}

// getFileNumber reads the digits at the start of the last path component, after '/' or '\\', up to
// the first non-digit, so "12x.clpi" gives 12. A component that starts with a non-digit gives -1,
// and a play list named that way formats -1 into its file name.
TEST(PlayList, FileNumbers) {
  const std::pair<const char*, int> cases[] = {
      {"/r/BDMV/PLAYLIST/00007.mpls", 7}, {"/r/BDMV/PLAYLIST/00010.mpls", 10}, {"C:\\x\\00008.mpls", 8},
      {"/r/BDMV/PLAYLIST/abc.mpls", -1},  {"/BDMV/PLAYLIST.old/x", -1},       {"12x.clpi", 12},
  };
  for (const auto& [path, number] : cases) EXPECT_EQ(getFileNumber(path), number) << path;
  EXPECT_STREQ(BDPlayList("/r/abc.mpls").fileName, "-00001.mpls");
  // Constructing a play list from a seven-digit number is refused.
  EXPECT_THROW(BDPlayList(1234567), VDException);
}

// An empty play list writes 74 bytes: the 58-byte head, a block of a 4-byte length plus 6, and a
// block of a 4-byte length plus 2. The head holds the two block offsets, 58 and 68 = 58 + 4 + 6.
// The eight bytes at 40 are fixed as shown.
TEST(PlayList, NewPlayListHeadAndEmptyBlocks) {
  BDMV handler(nullptr, nullptr);
  BDPlayList playList(3);
  EXPECT_STREQ(playList.fileName, "00003.mpls");
  const Bytes bytes = handler.playListBytes(playList);
  ASSERT_EQ(bytes.size(), 58u + 10 + 6);
  const Bytes head{'M', 'P', 'L', 'S', '0', '1', '0', '0', 0, 0, 0, 58, 0, 0, 0, 68, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 20), head);
  EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 48), (Bytes{0, 0, 0, 14, 0, 1, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 58, bytes.begin() + 62), (Bytes{0, 0, 0, 6}));
  EXPECT_EQ(Bytes(bytes.begin() + 68, bytes.begin() + 72), (Bytes{0, 0, 0, 2}));
}

// After the two mask words, the ninth byte carries randomAccessFlag in its top bit. With StillMode
// 0 the still time is written as zero, so the 99 never reaches the file and reads back as 0.
TEST(PlayList, UOMaskAndStillTimeOfAPlayItem) {
  BDMV handler(nullptr, nullptr);
  BDPlayList playList(1);
  BDPlayItem item;
  std::strcpy(item.clipInformationFileName, "00001");
  std::strcpy(item.clipCodecIdentifier, "M2TS");
  item.uoMaskWord1 = 0x80000000;
  item.uoMaskWord2 = 1;
  item.randomAccessFlag = 1;
  item.StillMode = 0;
  item.StillTime = 99;
  playList.playItems.push_back(item);
  const Bytes bytes = handler.playListBytes(playList);
  // Item starts after the 10-byte block head; the mask after its 2+9+2+1+8 bytes.
  const size_t mask = 58 + 10 + 22;
  EXPECT_EQ(Bytes(bytes.begin() + mask, bytes.begin() + mask + 9), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 1, 0x80}));
  EXPECT_EQ(bytes[mask + 10], 0);
  EXPECT_EQ(bytes[mask + 11], 0);
  BDPlayList back(1);
  handler.readPlayListData(bytes, back);
  ASSERT_EQ(back.playItems.size(), 1u);
  EXPECT_EQ(back.playItems[0].uoMaskWord1, 0x80000000u);
  EXPECT_EQ(back.playItems[0].uoMaskWord2, 1u);
  EXPECT_EQ(back.playItems[0].randomAccessFlag, 1);
  EXPECT_EQ(back.playItems[0].StillTime, 0u);

  // A single entry without attributes makes the whole play list refuse to write, just as
  // writeStreamEntry refuses a bare entry.
  playList.playItems[0].videoEntries.emplace_back();
  EXPECT_THROW(handler.playListBytes(playList), VDException);
}

// Both files must read and write back unchanged. The field checks afterward show the reader filled
// the model: an audio entry kept as unknown attributes, a sub-path id on a stream entry, marks and
// masks.
TEST(PlayList, ReferenceFilesReadAndWriteBackByteForByte) {
  bdtest::QuietGlobalLog quiet;
  BDMV handler(nullptr, nullptr);
  for (const char* name : {"00001.mpls", "00002.mpls"}) {
    const Bytes original = bdtest::readBytes(bdtest::referenceFile("movie", name));
    BDPlayList playList = readReference(handler, name);
    EXPECT_EQ(handler.playListBytes(playList), original) << name;
  }
  BDPlayList two = readReference(handler, "00002.mpls");
  EXPECT_EQ(two.number, 2);
  ASSERT_EQ(two.playItems.size(), 2u);
  const BDPlayItem& first = two.playItems[0];
  EXPECT_EQ(first.InTime, 90000u);
  EXPECT_EQ(first.OutTime, 270000u);
  EXPECT_EQ(first.StillMode, 1u);
  EXPECT_EQ(first.StillTime, 30u);
  EXPECT_EQ(first.audioEntries.size(), 2u);
  EXPECT_EQ(first.obEntries.size(), 1u);
  ASSERT_EQ(first.mbEntries.size(), 2u);
  EXPECT_EQ(first.mbEntries[1].refToSubPathID, 2u);
  EXPECT_STREQ(dynamic_cast<BDStreamAttrMB&>(*first.mbEntries[1].attributes).MBLanguageCode, "ita");
  EXPECT_NE(dynamic_cast<BDStreamAttrUnknown*>(first.audioEntries[1].attributes.get()), nullptr);
  EXPECT_EQ(two.playItems[1].ConnectionCondition, 5u);
  ASSERT_EQ(two.marks.size(), 2u);
  EXPECT_EQ(two.marks[1].RefToPlayItemID, 1u);
  EXPECT_EQ(two.randomAccessFlag, 1);
  EXPECT_EQ(two.uoMaskWord1, 0x40000000u);
  EXPECT_EQ(readReference(handler, "00001.mpls").extensions.size(), 1u);
}

// Cuts from inside the 58-byte head down to 20 bytes short of the end must each throw rather than
// yield a partial play list. An item count at 58 + 6 raised to 65535 is also refused. No bytes at
// all is not an error, though: the play list is left blank.
TEST(PlayList, TruncatedAndOversizedCountsAreRefused) {
  BDMV handler(nullptr, nullptr);
  Bytes bytes = bdtest::readBytes(bdtest::referenceFile("movie", "00002.mpls"));
  for (size_t cut : {size_t(12), size_t(60), size_t(100), bytes.size() - 20}) {
    BDPlayList playList(2);
    EXPECT_THROW(handler.readPlayListData(Bytes(bytes.begin(), bytes.begin() + cut), playList), VDException) << cut;
  }
  Bytes huge = bytes;
  huge[58 + 6] = 0xFF;  // item count
  huge[58 + 7] = 0xFF;
  BDPlayList playList(2);
  EXPECT_THROW(handler.readPlayListData(huge, playList), VDException);
  BDPlayList empty(2);
  handler.readPlayListData(Bytes{}, empty);
  EXPECT_STREQ(empty.typeIndicator, "");
  EXPECT_TRUE(empty.playItems.empty());
}

// The play lists are written from the model that was read, into a menu tree with the reference
// clip infos copied in. blurayDescribePlayList returns 1 when libbluray opens the list, and fills
// text with its reading. Its in and out figures are twice the InTime and OutTime read in the test
// above: 90000 becomes 180000, and 270000 becomes 540000.
TEST(PlayList, LibblurayReadsTheReferenceAndWrittenPlayLists) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = bdtest::makeTree("bd-playlist", "menu");
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  for (const char* name : {"00001.clpi", "00002.clpi"}) {
    std::filesystem::copy_file(bdtest::referenceFile("movie", name), root + "/BDMV/CLIPINF/" + name);
  }
  // Written from the model read, not copied: libbluray judges our writer.
  for (const char* name : {"00001.mpls", "00002.mpls"}) {
    BDPlayList playList = readReference(handler, name);
    VDFileDescPtr file = manager.getFile((std::string("BDMV/PLAYLIST/") + name).c_str());
    handler.writePlayList(*file, playList);
  }
  char text[4000];
  ASSERT_EQ(blurayDescribePlayList(root.c_str(), 2, text, sizeof(text)), 1);
  EXPECT_EQ(std::string(text),
            "duration=900000 clips=2\n"
            "clip 00001 in=180000 out=540000 still=1/30\n"
            "  video pid=1011 coding=1b format=4 rate=4 lang=\n"
            "  audio pid=1100 coding=81 format=3 rate=1 lang=eng\n"
            "  audio pid=1101 coding=82 format=6 rate=1 lang=deu\n"
            "  pg pid=1200 coding=90 format=0 rate=0 lang=deu\n"
            "  ig pid=1201 coding=91 format=0 rate=0 lang=fra\n"
            "  ig pid=1202 coding=91 format=0 rate=0 lang=ita\n"
            "clip 00002 in=0 out=540000 still=0/0\n"
            "  video pid=1011 coding=1b format=4 rate=4 lang=\n"
            "  audio pid=1100 coding=81 format=3 rate=1 lang=eng\n"
            "mark type=1 clip=0 start=0\n"
            "mark type=1 clip=1 start=360000\n");
  ASSERT_EQ(blurayDescribePlayList(root.c_str(), 1, text, sizeof(text)), 1);
  EXPECT_NE(std::string(text).find("duration=900000 clips=1\nclip 00001 in=0 out=900000 still=0/0\n"), std::string::npos);
  bdtest::removeTree(root);
}

// The log is cleared after the reads so only logDetails output counts. The expected block is
// located by its first line and then compared line by line, so anything logged before it does not
// matter.
TEST(PlayList, LogOfAReadPlayListAndClip) {
  bdtest::QuietGlobalLog quiet;
  bdtest::LineLogger lines;
  BDMV handler(nullptr, &lines);
  handler.playLists.push_back(readReference(handler, "00001.mpls"));
  BDClipInfo clipInfo("00002.clpi");
  handler.readClipInfoData(bdtest::readBytes(bdtest::referenceFile("movie", "00002.clpi")), clipInfo);
  handler.clipInfos.push_back(clipInfo);
  lines.lines.clear();
  handler.logDetails();
  const std::vector<std::string> expected{
      "------ PlayList(MPLS, 0100, 1, 00001.mpls) ------",
      "  UO Mask = (0x0, 0x0, 0)",
      "   ---- PlayItem[0] : 00001, M2TS",
      "      ConnectionCondition = 1",
      "      RefToSTCID = 0",
      "      InTime = 0",
      "      OutTime = 450000",
      "      StillMode = 0",
      "      StillTime = 0",
      "      STN video(1), audio(1), mb(0), ob(0)",
      "      ---- ENTRY: 0x1 (pid=0x1011, 0x0) ",
      "    Video Attributes: 0x1B",
      "      VideoFormat: 0x4 - 1080i",
      "      FrameRate: 0x4 - 29.97",
      "      AspectRatio: 0x0 - unknown",
      "      ClosedCaptions: 0x0",
      "      ---- ENTRY END ---",
      "      ---- ENTRY: 0x1 (pid=0x1100, 0x0) ",
      "    Audio Attributes: 0x81",
      "      AudioPresentationType: 0x3 - stereo channel",
      "      SamplingFrequencyType: 0x1 - 48 kHz",
      "      AudioLanguageCode: eng",
      "      ---- ENTRY END ---",
      "   ---- PlayListMark[0] : 1",
      "      RefToPlayItemID = 0",
      "      EntryESPID = 65535",
      "      TimeStamp = 0",
      "      Duration = 0",
  };
  auto start = std::find(lines.lines.begin(), lines.lines.end(), expected[0]);
  ASSERT_NE(start, lines.lines.end());
  // The block must fit before it is sliced, so a short log cannot make the slice run past the end.
  ASSERT_GE(lines.lines.end() - start, static_cast<long>(expected.size()));
  EXPECT_EQ(std::vector<std::string>(start, start + static_cast<long>(expected.size())), expected);
  int cpiBlocks = 0;
  // rfind from position 0 matches only at the start of a line, so this counts the lines that begin
  // with the CPI heading. The clip info read above should give two of them.
  for (const std::string& line : lines.lines) cpiBlocks += line.rfind("  ---- CPI (", 0) == 0;
  EXPECT_EQ(cpiBlocks, 2);
  EXPECT_NE(std::find(lines.lines.begin(), lines.lines.end(), "  ---- CPI (1, 4352, 3) ----"), lines.lines.end());
  EXPECT_NE(std::find(lines.lines.begin(), lines.lines.end(),
                      "    EPFine: ReservedEPFine(0), EndPosition(0), pts(7),  spnep(9)"),
            lines.lines.end());
  EXPECT_EQ(lines.lines.back(), "-------------------------------------");
}
