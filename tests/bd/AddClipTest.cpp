// Adding camcorder clips to BDMV and BDAV trees: entry points against ffprobe's, libbluray's reading of the trees, copies, moves, aborts and damaged clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "support/ThrownText.h"
#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/ClipInfoExtension.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// What ffprobe said of a clip (recorded beside it by tests/media/bd/make-ep-oracles.py
// and the avchd clip script): video DTS range, entry points, the EP map laid
// out from them, and the streams' PIDs, codecs and PCR PID.
struct Oracle {
  // Base name of the camcorder clip. The clip's .m2ts path and the .ep.tsv and .ffprobe.txt files
  // read by oracle() all come from it, under ts/avchd.
  std::string clip;
  // Used only to turn one frame into 45 kHz ticks as 45000 / fps. For example, 25 fps gives 1800.
  double fps = 0;
  // Video DTS values as ffprobe gives them. The expected libbluray lines halve them (>> 1) before
  // printing.
  uint64_t first = 0, last = 0;
  std::vector<std::vector<uint32_t>> coarse;  // ref, pts, spn
  std::vector<std::vector<uint32_t>> fine;    // pts, spn
  // Streams in ffprobe index order, each as a PID and a codec name. The tests take streams.at(0)
  // as the video stream, whose PID the EP map must carry.
  std::vector<std::pair<uint32_t, std::string>> streams;
  // Read from program 0's pcr_pid line. It stays 0 if that line is absent.
  uint32_t pcrPID = 0;

  // The clip always lives under ts/avchd, whatever folder a test later copies it to.
  std::string path() const { return testmedia::path("ts/avchd/" + clip + ".m2ts"); }
};

// Builds an oracle from two text files beside the clip. If a file cannot be opened, its loop reads
// nothing and the fields keep their defaults, so only the fine-entry check at the end reports it.
Oracle oracle(const std::string& clip, double fps) {
  Oracle o;
  o.clip = clip;
  o.fps = fps;
  // Each .ep.tsv line starts with a kind word. Lines of another kind are ignored, and coarse or
  // fine lines missing a number are dropped rather than added half-filled.
  std::ifstream ep(testmedia::path("ts/avchd/" + clip + ".ep.tsv"));
  std::string line;
  while (std::getline(ep, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    // Read as 64-bit values and then narrowed to 32 bits for the EP map shape.
    uint64_t a = 0, b = 0, c = 0;
    if (kind == "first") in >> o.first;
    if (kind == "last") in >> o.last;
    if (kind == "coarse" && in >> a >> b >> c) o.coarse.push_back({uint32_t(a), uint32_t(b), uint32_t(c)});
    if (kind == "fine" && in >> a >> b) o.fine.push_back({uint32_t(a), uint32_t(b)});
  }
  std::ifstream probe(testmedia::path("ts/avchd/" + clip + ".ffprobe.txt"));
  // Keyed by ffprobe's stream index, so a stream's id line and codec_name line fill the same entry
  // in either order. Iterating the map then gives streams in index order.
  std::map<int, std::pair<uint32_t, std::string>> byIndex;
  while (std::getline(probe, line)) {
    int index = 0;
    char value[64] = {};
    // The id is quoted text in hex. %63[^"] stops at the closing quote within the 64-byte buffer,
    // and stoul in base 16 accepts a leading 0x.
    if (std::sscanf(line.c_str(), "streams.stream.%d.id=\"%63[^\"]", &index, value) == 2) {
      byIndex[index].first = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    } else if (std::sscanf(line.c_str(), "streams.stream.%d.codec_name=\"%63[^\"]", &index, value) == 2) {
      byIndex[index].second = value;
    } else if (std::sscanf(line.c_str(), "programs.program.0.pcr_pid=%d", &index) == 1) {
      o.pcrPID = static_cast<uint32_t>(index);
    }
  }
  // Copies the streams out in ascending index order; the index itself is dropped.
  for (auto& [index, stream] : byIndex) o.streams.push_back(stream);
  // An empty fine list means the .ep.tsv file was missing or held no usable fine lines.
  EXPECT_FALSE(o.fine.empty()) << clip;
  return o;
}

// 1080i with AC-3, 1080p with LPCM, 720p with 5.1 LPCM.
std::vector<Oracle> oracles() {
  // 59.94 is given as 60000/1001, so 45000 / fps is 750.75 and becomes 750 ticks when truncated.
  // At 25 fps it is 1800.
  return {oracle("avchd-1080i25-ac3-2ch", 25), oracle("avchd-1080p25-lpcm-2ch", 25),
          oracle("avchd-720p5994-lpcm-6ch", 60000.0 / 1001)};
}

uint32_t codingOf(const std::string& codec) {
  // Codec names outside the three known ones map to 0, so any unexpected codec shows up as a
  // coding mismatch.
  return codec == "h264" ? 0x1B : codec == "ac3" ? 0x81 : codec == "pcm_bluray" ? 0x80 : 0;
}

// Flattens the fine entries into the same {pts, spn} rows as Oracle::fine, so whole maps compare
// with one EXPECT_EQ.
std::vector<std::vector<uint32_t>> fineOf(const EPMapEntry& map) {
  std::vector<std::vector<uint32_t>> out;
  for (const EPFine& f : map.fineEntries) out.push_back({f.pts, f.spnep});
  return out;
}

std::vector<std::vector<uint32_t>> coarseOf(const EPMapEntry& map) {
  std::vector<std::vector<uint32_t>> out;
  // Row order ref, pts, spn matches the order used in the .ep.tsv coarse lines.
  for (const EPCourse& c : map.coarseEntries) out.push_back({c.RefToEPFineID, c.pts, c.spnep});
  return out;
}

// The lines libbluray's reading of a clip's information gives for what the oracle says.
std::string blurayClipLines(const Oracle& o) {
  char line[200];
  std::string out;
  // The sequence runs from first/2 to last/2 plus one frame in 45 kHz ticks. For example, a 25 fps
  // clip ends 1800 ticks after its last DTS/2.
  std::snprintf(line, sizeof(line), "sequence pcr=%04x spn=0 start=%u end=%u\n", o.pcrPID,
                static_cast<unsigned>(o.first >> 1),
                static_cast<unsigned>((o.last >> 1) + static_cast<uint32_t>(45000 / o.fps)));
  out += line;
  out += "program pmt=0100\n";
  for (const auto& [pid, codec] : o.streams) {
    // Stream lines end in a space with no newline, matching streamHeads, which cuts each stream
    // line just before "format".
    std::snprintf(line, sizeof(line), "  stream pid=%04x coding=%02x ", pid, codingOf(codec));
    out += line;
  }
  return out;
}

std::string blurayEPLines(const Oracle& o) {
  char line[200];
  // The EP map is expected on the first stream's PID. Throws std::out_of_range if the oracle found
  // no streams.
  std::snprintf(line, sizeof(line), "epmap pid=%04x type=1\n", o.streams.at(0).first);
  std::string out = line;
  for (const auto& c : o.coarse) {
    std::snprintf(line, sizeof(line), "  coarse ref=%u pts=%u spn=%u\n", c[0], c[1], c[2]);
    out += line;
  }
  for (const auto& f : o.fine) {
    // Every fine line is expected with end=0.
    std::snprintf(line, sizeof(line), "  fine end=0 pts=%u spn=%u\n", f[0], f[1]);
    out += line;
  }
  return out;
}

// The stream lines of libbluray's clip description, without their attribute values.
std::string streamHeads(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("sequence", 0) == 0 || line.rfind("program", 0) == 0) out += line + "\n";
    if (line.rfind("  stream", 0) == 0) out += line.substr(0, line.find("format"));
  }
  return out;
}

std::string epLines(const std::string& text) {
  // Everything from the first "epmap" to the end. Text without one gives "", which can never equal
  // blurayEPLines.
  const size_t at = text.find("epmap");
  return at == std::string::npos ? "" : text.substr(at);
}

// Maps each regular file's path, relative to root, to its bytes, so two states of a tree compare
// as whole maps.
std::map<std::string, Bytes> files(const std::string& root) {
  std::map<std::string, Bytes> out;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = bdtest::readBytes(entry.path());
  }
  return out;
}

std::string copyClip(const Oracle& o, const std::string& folder) {
  const std::string to = folder + "/" + o.clip + ".m2ts";
  // overwrite_existing lets a rerun reuse a temp folder that still holds an earlier copy.
  fs::copy_file(o.path(), to, fs::copy_options::overwrite_existing);
  return to;
}

}  // namespace

TEST(AddClip, BDMVTreeOfThreeClipsAgreesWithFfprobeAndLibbluray) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bd-add-three");
  const std::string clips = testmedia::tempDir("bd-add-three-clips");
  const std::vector<Oracle> all = oracles();
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  // The last clip is moved, from a copy.
  const std::string moved = copyClip(all[2], clips);
  // Only the third clip is added with the move flag. Moving a copy keeps the test media in place.
  for (size_t i = 0; i < all.size(); ++i) handler.addClip(i == 2 ? moved.c_str() : all[i].path().c_str(), i == 2);
  ASSERT_EQ(handler.playLists.size(), 3u);
  ASSERT_EQ(handler.clipInfos.size(), 3u);
  EXPECT_EQ(handler.discFrameRate, 0u);  // the last clip's 59.94

  for (size_t i = 0; i < all.size(); ++i) {
    const Oracle& o = all[i];
    SCOPED_TRACE(o.clip);
    const BDClipInfo& clipInfo = handler.clipInfos[i];
    ASSERT_EQ(clipInfo.epMaps.size(), 1u);
    EXPECT_EQ(clipInfo.epMaps[0].streamPID, o.streams.at(0).first);
    EXPECT_EQ(coarseOf(clipInfo.epMaps[0]), o.coarse);
    EXPECT_EQ(fineOf(clipInfo.epMaps[0]), o.fine);
    // An .m2ts file is a sequence of 192-byte source packets, so the packet count is the file size
    // / 192.
    EXPECT_EQ(clipInfo.NumSrcPackets, fs::file_size(o.path()) / 192);
    ASSERT_EQ(clipInfo.programStreams.size(), o.streams.size());
    for (size_t s = 0; s < o.streams.size(); ++s) {
      EXPECT_EQ(clipInfo.programStreams[s].pid, o.streams[s].first);
      EXPECT_EQ(clipInfo.programStreams[s].attributes->codingType, codingOf(o.streams[s].second));
    }
    ASSERT_EQ(clipInfo.extensions.size(), 1u);
    // The single extension's payload must be a ClipInfoExtension; dynamic_cast yields nullptr for
    // any other payload type.
    auto* clex = dynamic_cast<ClipInfoExtension*>(clipInfo.extensions[0].getPayload());
    ASSERT_NE(clex, nullptr);
    EXPECT_EQ(clex->nStreamPID, static_cast<int>(o.streams.at(0).first));
    const BDPlayItem& item = handler.playLists[i].playItems.at(0);
    // Each of the clip's streams must appear once in the play item, as either a video or an audio
    // entry.
    EXPECT_EQ(item.videoEntries.size() + item.audioEntries.size(), o.streams.size());
  }

  handler.writeInfo();
  BlurayIndexAnswer index;
  // The libbluray helpers return 1 when the tree or file was read.
  ASSERT_EQ(blurayReadIndex(root.c_str(), &index), 1);
  EXPECT_EQ(index.titles, 3u);
  for (size_t i = 0; i < all.size(); ++i) {
    const Oracle& o = all[i];
    SCOPED_TRACE(o.clip);
    const uint32_t in = static_cast<uint32_t>(o.first >> 1);
    // The same in and out points as blurayClipLines, in 45 kHz ticks.
    const uint32_t out = static_cast<uint32_t>(o.last >> 1) + static_cast<uint32_t>(45000 / o.fps);
    char text[8192];
    ASSERT_EQ(blurayDescribePlayList(root.c_str(), static_cast<unsigned>(i + 1), text, sizeof(text)), 1);
    char expected[200];
    // The description gives these times doubled. A 25 fps clip's out point is therefore 2 *
    // (last/2 + 1800), and the duration is 2 * (out - in).
    std::snprintf(expected, sizeof(expected), "duration=%u clips=1\nclip %05u in=%u out=%u", 2 * (out - in),
                  static_cast<unsigned>(i + 1), 2 * in, 2 * out);
    // rfind with position 0 only matches at the start, so this checks that the description begins
    // with the expected lines.
    EXPECT_EQ(std::string(text).rfind(expected, 0), 0u) << text;
    char name[64];
    // Clips and play lists are numbered from 00001 in the order they were added.
    std::snprintf(name, sizeof(name), "/BDMV/CLIPINF/%05u.clpi", static_cast<unsigned>(i + 1));
    ASSERT_EQ(blurayDescribeClipInfo((root + name).c_str(), text, sizeof(text)), 1);
    EXPECT_EQ(streamHeads(text), blurayClipLines(o));
    EXPECT_EQ(epLines(text), blurayEPLines(o));
    std::snprintf(name, sizeof(name), "/BDMV/STREAM/%05u.m2ts", static_cast<unsigned>(i + 1));
    // The copied clips and the moved clip must all land byte for byte in STREAM.
    EXPECT_EQ(bdtest::readBytes(root + name), bdtest::readBytes(o.path()));
  }
  // The move takes effect by the time writeInfo returns: the source copy is gone.
  EXPECT_FALSE(fs::exists(moved));
  // For looking at the tree with other tools by hand.
  if (const char* keep = std::getenv("KESTRANI_KEEP_BD_TREE")) fs::copy(root, keep, fs::copy_options::recursive);
  bdtest::removeTree(root);
  bdtest::removeTree(clips);
}

TEST(AddClip, ClipsAddedAfterAWriteTakeTheNextNumbers) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bd-add-batches");
  const std::vector<Oracle> all = oracles();
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  handler.addClip(all[0].path().c_str(), false);
  handler.writeInfo();
  handler.addClip(all[1].path().c_str(), false);
  // After a write, the next clip is numbered after the clip already on disk instead of starting
  // again at 00001.
  EXPECT_STREQ(handler.clipInfos.back().fileName, "00002.clpi");
  handler.writeInfo();
  EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00001.m2ts"), bdtest::readBytes(all[0].path()));
  EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00002.m2ts"), bdtest::readBytes(all[1].path()));
  char text[4096];
  ASSERT_EQ(blurayDescribePlayList(root.c_str(), 2, text, sizeof(text)), 1);
  EXPECT_NE(std::string(text).find("clip 00002 "), std::string::npos) << text;

  // The navigation of the written tree, read back: from First Playback and
  // from the top menu's loop every title is reached, each plays its own play
  // list, and no jump leaves the objects.
  VDFileManagerStd readManager(root.c_str());
  // A separate manager and handler read the tree back from disk, so the checks see only what
  // writeInfo wrote.
  BDMV read(&readManager, nullptr);
  read.readInfo();
  const std::vector<BDMovie>& movies = read.movieObjects.movies;
  // Commands are identified by comparing their mnemonic text.
  auto isCommand = [](const BDCommand& c, const char* mnemonic) { return std::string(c.getMnemonic()) == mnemonic; };
  for (const BDMovie& movie : movies) {
    for (const BDCommand& c : movie.commands) {
      if (isCommand(c, "JUMP:jumpObj")) {
        // An object jump must land on an existing movie object, counted from 0.
        EXPECT_LT(c.destination, movies.size());
      }
      if (isCommand(c, "JUMP:jumpTitle")) {
        // Title numbers start at 1, so the largest valid title equals the title count.
        EXPECT_LE(c.destination, read.index.titles.size());
      }
    }
  }
  ASSERT_EQ(read.index.titles.size(), 2u);
  // Requires the object's last command to be a title jump and returns the title it reaches.
  auto titleJumpedToBy = [&](uint32_t object) {
    const std::vector<BDCommand>& commands = movies.at(object).commands;
    EXPECT_TRUE(isCommand(commands.back(), "JUMP:jumpTitle"));
    return commands.back().destination;
  };
  EXPECT_EQ(titleJumpedToBy(read.index.firstPlayback), 1u);
  // The loop is taken to be the movie object right after the top menu's object.
  const std::vector<BDCommand>& loop = movies.at(read.index.topMenu + 1).commands;
  for (uint32_t title = 1; title <= 2; ++title) {
    SCOPED_TRACE(title);
    // The loop compares a register with each title number. The command after a match must be an
    // object jump into an object that ends by jumping to that title.
    auto at = std::find_if(loop.begin(), loop.end(), [&](const BDCommand& c) {
      return isCommand(c, "COMPARE:==") && c.source == title;
    });
    ASSERT_NE(at, loop.end());
    ASSERT_TRUE(isCommand(*(at + 1), "JUMP:jumpObj"));
    EXPECT_EQ(titleJumpedToBy((at + 1)->destination), title);
    // index.titles is 0-based and holds a movie object index for each title.
    const std::vector<BDCommand>& titleObject = movies.at(read.index.titles[title - 1]).commands;
    auto play = std::find_if(titleObject.begin(), titleObject.end(),
                             [&](const BDCommand& c) { return isCommand(c, "PLAY:playplatmk"); });
    ASSERT_NE(play, titleObject.end());
    EXPECT_EQ(play->destination, title);  // play list 0000<title>
  }
  bdtest::removeTree(root);
}

TEST(AddClip, MoveLeavesItsSourceWhenTheWriteFails) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = bdtest::makeTree("bd-add-move");
  const std::string clips = testmedia::tempDir("bd-add-move-clips");
  const Oracle o = oracle("avchd-1080p25-lpcm-2ch", 25);
  const std::string source = copyClip(o, clips);
  // A clip the model does not know is numbered past; one that comes in after
  // the clip was added holds its name.
  bdtest::writeBytes(root + "/BDMV/STREAM/00004.m2ts", {0x48});
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  handler.addClip(source.c_str(), true);
  // The stray 00004.m2ts written above pushes the new clip's number to 00005.
  EXPECT_STREQ(handler.clipInfos.at(0).fileName, "00005.clpi");
  // A file of the clip's final name appears after addClip, so the clash is only found at write
  // time.
  bdtest::writeBytes(root + "/BDMV/STREAM/00005.m2ts", {0x47});
  EXPECT_EQ(testsupport::thrownText([&] { handler.writeInfo(); }),
            "A clip of the same name is already in the STREAM folder");
  // The failed write leaves the move source whole and leaves the clashing file untouched.
  EXPECT_EQ(bdtest::readBytes(source), bdtest::readBytes(o.path()));
  EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00005.m2ts"), Bytes{0x47});
  bdtest::removeTree(root);
  bdtest::removeTree(clips);
}

TEST(AddClip, AbortedOrDamagedClipsAddNothing) {
  bdtest::QuietGlobalLog quiet;
  const std::string folder = testmedia::tempDir("bd-add-bad");
  // Twenty packets of 0x5A and no 0x47 anywhere, so no TS sync byte can be found.
  bdtest::writeBytes(folder + "/noise.m2ts", Bytes(192 * 20, 0x5A));
  Bytes nulls(192 * 20, 0xFF);
  // Each 192-byte packet gets a zero 4-byte header and then a TS header: sync 0x47, PID 0x1FFF
  // (the null PID, from 0x1F and the 0xFF fill), and payload only. The file parses, but no PMT
  // ever appears.
  for (size_t at = 0; at < nulls.size(); at += 192) {
    nulls[at] = nulls[at + 1] = nulls[at + 2] = nulls[at + 3] = 0;
    nulls[at + 4] = 0x47;
    nulls[at + 5] = 0x1F;
    nulls[at + 7] = 0x10;
  }
  bdtest::writeBytes(folder + "/nulls.m2ts", nulls);
  // An extension the handlers do not take as a clip.
  bdtest::writeBytes(folder + "/clip.txt", {1, 2, 3});
  const std::string clip = testmedia::path("ts/avchd/avchd-1080p25-lpcm-2ch.m2ts");
  struct Case {
    std::string path;
    bool abort;
    std::string text;
  };
  // The abort case uses a valid clip, so only the sink's abort flag can stop it.
  const std::vector<Case> cases = {
      {clip, true, "Clip analysis aborted"},
      {folder + "/noise.m2ts", false, "Bad File Format: SYNC byte not found"},
      {folder + "/nulls.m2ts", false, "No PMT Packet Found"},
      {folder + "/clip.txt", false, "Unknown File Type"},
      {testmedia::path("ts/damaged_sync.m2ts"), false, "Bad File Format: SYNC byte not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bdtest::LineLogger sink;
    sink.setUserAbort(c.abort);
    // A fresh manager, handlers and sink for each case, so no state carries from one case to the
    // next.
    VDFileManagerStd manager(folder.c_str());
    BDMV bdmv(&manager, &sink);
    BDAV bdav(&manager, &sink);
    // Both handlers must throw the same text for the same input.
    for (VideoFormatHandler* handler : std::initializer_list<VideoFormatHandler*>{&bdmv, &bdav}) {
      EXPECT_EQ(testsupport::thrownText([&] { handler->addClip(c.path.c_str(), false); }), c.text);
    }
    // A failed add must leave no play list, clip info or pending clip behind.
    EXPECT_TRUE(bdmv.playLists.empty() && bdmv.clipInfos.empty() && bdmv.addedClips.empty());
    EXPECT_FALSE(bdmv.clipsAdded);
    EXPECT_TRUE(bdav.playLists.empty() && bdav.clipInfos.empty() && bdav.addedClips.empty());
    EXPECT_FALSE(bdav.clipsAdded);
    // -1 means no play list is open.
    EXPECT_EQ(bdav.currentPlayList, -1);
  }
  bdtest::removeTree(folder);
}

TEST(AddClip, BDAVTreeOfTwoPlayListsRoundTrips) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bdav-add");
  const std::vector<Oracle> all = oracles();
  VDFileManagerStd manager(root.c_str());
  BDAV handler(&manager, nullptr);
  handler.addClip(all[0].path().c_str(), false);
  handler.addClip(all[1].path().c_str(), false);
  // Closing the play list makes the third clip start a second play list; without it all three
  // would join the first.
  handler.closePlayList();
  handler.addClip(all[2].path().c_str(), false);
  ASSERT_EQ(handler.playLists.size(), 2u);
  // BDAV play lists are numbered from 00001 in the order they are opened.
  EXPECT_STREQ(handler.playLists[1].fileName, "00002.rpls");
  std::vector<std::string> items;
  for (const BDAVPlayList& playList : handler.playLists) {
    for (const BDPlayItem& item : playList.playItems) items.push_back(item.clipInformationFileName);
  }
  // Clip numbers run on across play lists.
  EXPECT_EQ(items, (std::vector<std::string>{"00001", "00002", "00003"}));
  EXPECT_EQ(handler.playLists[0].extensions.size(), 1u);  // the first clip's mark extension only
  EXPECT_TRUE(handler.playLists[1].marks.empty());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].clip);
    EXPECT_EQ(fineOf(handler.clipInfos[i].epMaps.at(0)), all[i].fine);
    // The first sequence's PCR PID must match the one ffprobe reported.
    EXPECT_EQ(handler.clipInfos[i].sequences.at(0).PCRPID, all[i].pcrPID);
  }
  handler.writeInfo();
  const auto written = files(root);
  for (size_t i = 0; i < all.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "BDAV/STREAM/%05u.m2ts", static_cast<unsigned>(i + 1));
    EXPECT_EQ(written.at(name), bdtest::readBytes(all[i].path())) << name;
  }
  // The BACKUP copy of a play list matches the main file byte for byte.
  EXPECT_EQ(written.at("BDAV/BACKUP/PLAYLIST/00002.rpls"), written.at("BDAV/PLAYLIST/00002.rpls"));

  // Reuses the manager on the same root to read the tree just written.
  BDAV reader(&manager, nullptr);
  reader.readInfo();
  ASSERT_EQ(reader.playLists.size(), 2u);
  ASSERT_EQ(reader.clipInfos.size(), 3u);
  reader.writeInfo();
  // Writing back what was read reproduces every file, BACKUP included, byte for byte.
  EXPECT_EQ(files(root), written);
  bdtest::removeTree(root);
}
