// The conversion job to M2TS: outputs read back by our demultiplexer, equal to
// the files ffprobe, ffmpeg and mediainfo judged (tests/media/convert/oracles.tsv,
// made by tests/media/make-convert-oracles.sh), and the job's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/TestMedia.h"
#include "support/api/AdpcmDecode.h"
#include "support/containers/M2TSWriterEndToEnd.h"
#include "support/ThrownText.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/api/VideoConverterException.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDStreamProcessor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Case {
  const char* name;
  const char* clip;  // under tests/media
  const char* audioEnding;
  int audioCodec;  // in the output: 2 AC-3, 4 LPCM
  bool exactAudio;  // ffmpeg decodes the output's audio as it decodes the input's
};

const Case kCases[] = {
    {"ts_ac3", "ts/m2ts_320x240_short_ac3.m2ts", ".mpa", 2, true},
    {"ts_lpcm_mono", "ts/m2ts_320x240_2997p_lpcm16_mono.m2ts", ".lpcm", 4, true},
    {"mov_sowt", "movies/mov_640x360_ipb_pcm_s16le.mov", ".lpcm", 4, true},
    {"mov_twos", "movies/mov_320x240_pcm_s16be_twos.mov", ".lpcm", 4, true},
    // ffmpeg rounds IMA ADPCM steps differently from the standard algorithm.
    {"mov_adpcm", "qt/qt-ima-ms-48k.mov", ".lpcm", 4, false},
};

class LinesLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    lines += std::string(text) + "\n";
    if (abortAfter != nullptr && std::string(text).rfind(abortAfter, 0) == 0) setUserAbort(true);
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    return lines.find(line + "\n") != std::string::npos;
  }
  std::mutex lock;
  std::string lines;
  const char* abortAfter = nullptr;
};

std::string copyClip(const std::string& clip, const std::string& folder, const std::string& name) {
  const std::string to = folder + "/" + name + ".in" + fs::path(clip).extension().string();
  fs::copy_file(testmedia::path(clip), to, fs::copy_options::overwrite_existing);
  return to;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

uint32_t big32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

void putBig32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The offset of the first atom of that type between from and to (0 if none).
size_t findAtom(const Bytes& b, size_t from, size_t to, const char* type) {
  while (from + 8 <= to) {
    const uint32_t size = big32(b, from);
    if (std::memcmp(&b[from + 4], type, 4) == 0) return from;
    if (size < 8) return 0;
    from += size;
  }
  return 0;
}

// The atoms from moov down to the first track's sample table, then the table
// atom itself: moov, trak, mdia, minf, stbl, <type>.
std::vector<size_t> videoAtomPath(const Bytes& b, const char* type) {
  std::vector<size_t> path;
  size_t from = 0, to = b.size();
  for (const char* t : {"moov", "trak", "mdia", "minf", "stbl", type}) {
    const size_t at = findAtom(b, from, to, t);
    if (at == 0) return {};
    path.push_back(at);
    from = at + 8;
    to = at + big32(b, at);
  }
  return path;
}

// The first (video) track's time-to-sample table replaced by one where a
// single frame, or every frame, lasts the given ticks. The movie's index
// follows its media data, so no chunk offset moves.
Bytes withFrameDurations(Bytes b, uint32_t ticks, bool everyFrame) {
  const std::vector<size_t> path = videoAtomPath(b, "stts");
  if (path.empty()) return {};
  const size_t stts = path.back();
  const uint32_t count = big32(b, stts + 16), usual = big32(b, stts + 20);
  if (big32(b, stts + 12) != 1) return {};
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  if (everyFrame) {
    entries = {{count, ticks}};
  } else {
    entries = {{count / 2, usual}, {1, ticks}, {count - count / 2 - 1, usual}};
  }
  Bytes table(16);
  putBig32(table, 0, static_cast<uint32_t>(16 + 8 * entries.size()));
  std::memcpy(&table[4], "stts", 4);
  putBig32(table, 12, static_cast<uint32_t>(entries.size()));
  for (const auto& [n, d] : entries) {
    table.resize(table.size() + 8);
    putBig32(table, table.size() - 8, n);
    putBig32(table, table.size() - 4, d);
  }
  const int32_t grows = static_cast<int32_t>(table.size()) - static_cast<int32_t>(big32(b, stts));
  for (size_t i = 0; i + 1 < path.size(); ++i) putBig32(b, path[i], big32(b, path[i]) + grows);
  const size_t end = stts + big32(b, stts);
  b.erase(b.begin() + static_cast<long>(stts), b.begin() + static_cast<long>(end));
  b.insert(b.begin() + static_cast<long>(stts), table.begin(), table.end());
  return b;
}

// The first track's media header with another time scale.
Bytes withVideoTimeScale(Bytes b, uint32_t scale) {
  const std::vector<size_t> path = videoAtomPath(b, "stts");
  if (path.empty()) return {};
  const size_t mdhd = findAtom(b, path[2] + 8, path[2] + big32(b, path[2]), "mdhd");
  if (mdhd == 0 || b[mdhd + 8] != 0) return {};
  putBig32(b, mdhd + 20, scale);
  return b;
}

// One frame's composition offset moved far ahead.
Bytes withCompositionJump(Bytes b, uint32_t ticks) {
  const std::vector<size_t> path = videoAtomPath(b, "ctts");
  if (path.empty() || big32(b, path.back() + 12) < 3) return {};
  putBig32(b, path.back() + 16 + 8 * 2 + 4, ticks);
  return b;
}

// Clock references in an M2TS file: about 33 a second of its length.
int clockReferences(const Bytes& m2ts) {
  int count = 0;
  for (size_t at = 0; at + 192 <= m2ts.size(); at += 192)
    count += ((m2ts[at + 5] & 0x1F) << 8 | m2ts[at + 6]) == 0x1001;
  return count;
}

}  // namespace

TEST(VideoConverterThreaded, ClipsBecomeM2tsStreamsThatToolsAccept) {
  const char* keep = std::getenv("KESTRANI_KEEP_CONVERTED");
  const std::string folder = keep ? std::string(keep) : testmedia::tempDir("convert");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string input = copyClip(c.clip, folder, c.name);
    const std::string output = folder + "/" + c.name + ".m2ts";
    LinesLogger log;
    VideoConverter job(input.c_str(), output.c_str(), &log);
    EXPECT_EQ(job.getInputType(), fs::path(c.clip).extension() == ".m2ts" ? 1 : 2);
    ASSERT_EQ(testsupport::thrownText([&] { job.convert(); }), "");
    EXPECT_TRUE(log.has("Convert: Video Info Read for " + input));
    EXPECT_TRUE(log.has("Audio Pipe - " + fs::path(input + c.audioEnding).filename().string() + " (0)"));
    EXPECT_TRUE(log.has("Finished Reading"));
    EXPECT_TRUE(log.has("Finished conversion thread"));

    // The intermediate files stay; the output carries exactly what they hold.
    const Bytes video = testmedia::readFile(input + ".mpv");
    const Bytes audio = testmedia::readFile(input + c.audioEnding);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    const Bytes file = testmedia::readFile(output);
    EXPECT_EQ(file.size() % 6144, 0u);
    {
      VDFileStream in(output.c_str(), false);
      in.open();
      VDMultiStreamMTS ms(&in, nullptr);
      ms.initialise();
      ASSERT_EQ(ms.getStreamCount(), 2);
      EXPECT_EQ(ms.getAudioCodec(0), c.audioCodec);
      streamcollect::ByteCollector v, a;
      ms.setProcessor(ms.getVideoStreamIndex(0), &v);
      ms.setProcessor(ms.getAudioStreamIndex(0), &a);
      ms.process(true);
      const std::string back = folder + "/" + c.name + ".back.264";
      m2tstest::writeFile(back, v.bytes);
      EXPECT_TRUE(m2tstest::nalUnits(back) == m2tstest::nalUnits(input + ".mpv"));
      fs::remove(back);
      EXPECT_TRUE(a.bytes == audio);
    }

    const auto oracle = streamcollect::recordedOracles("convert/oracles.tsv", c.name);
    const std::string md5 = testmedia::md5Hex(file.data(), file.size());
    EXPECT_EQ(oracle.count("md5") ? oracle.at("md5") : "(not recorded)", md5);
    if (oracle.count("md5") && oracle.at("md5") == md5) {
      EXPECT_EQ(oracle.at("ffmpeg_errors"), "0");
      EXPECT_EQ(oracle.at("framemd5_equal"), "yes");
      EXPECT_EQ(oracle.at("mediainfo_format"), "BDAV");
      EXPECT_EQ(oracle.at("video_pts_not_before_dts"), "yes");
      EXPECT_EQ(oracle.at("audio_codec"), c.audioCodec == 2 ? "ac3" : "pcm_bluray");
      EXPECT_EQ(oracle.at("audio_samples_equal"), "yes");
      if (c.exactAudio) {
        EXPECT_EQ(oracle.at("audio_equal"), "yes");
      } else {
        // ffmpeg's decode of our LPCM is our ADPCM decoder's output, sample for sample.
        const std::vector<uint8_t> direct = convertertest::adpcmDecodedDirectly(testmedia::path(c.clip));
        EXPECT_EQ(oracle.at("audio_s16le_md5"), testmedia::md5Hex(direct.data(), direct.size()));
      }
      // One step between all decoding times, one between the sorted presentation times.
      EXPECT_EQ(oracle.at("video_dts_steps").find(','), std::string::npos);
      EXPECT_EQ(oracle.at("video_dts_steps"), oracle.at("video_pts_steps_sorted"));
    }
  }
  if (!keep) fs::remove_all(folder);
}

TEST(VideoConverterThreaded, RefusalsAndFailuresLeaveNoOutput) {
  const std::string folder = testmedia::tempDir("convert-fail");
  const std::string output = folder + "/out.m2ts";
  // Not a clip name the toolkit knows.
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter((folder + "/clip.xyz").c_str(), output.c_str(), nullptr).convert(); }),
            "Unknown File Type");
  // Names that would have to be cut.
  const std::string longName = folder + "/" + std::string(600, 'a') + ".mts";
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(longName.c_str(), output.c_str(), nullptr); }),
            "File Name Too Long");
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(output.c_str(), longName.c_str(), nullptr); }),
            "File Name Too Long");

  // No audio stream: the extraction thread fails while the job waits on its
  // pipes; the job ends with the thread's text instead of waiting forever.
  {
    const std::string input = copyClip("movies/mp4_320x240_noaudio.mp4", folder, "noaudio");
    LinesLogger log;
    const auto start = std::chrono::steady_clock::now();
    try {
      VideoConverter(input.c_str(), output.c_str(), &log).convert();
      ADD_FAILURE() << "converted a clip without sound";
    } catch (const VideoConverterException& e) {
      EXPECT_STREQ(e.getText(), "Create Analyser::Unknown File Format");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".mpv"));
  }
  // ADPCM at 11,025 Hz: the LPCM encoder refuses the rate once the video is under way.
  {
    const std::string input = copyClip("qt/qt-ima-ms.mov", folder, "adpcm11k");
    EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(input.c_str(), output.c_str(), nullptr).convert(); }),
              "LPCM Sample Rate Not Implemented");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".lpcm"));
  }
  // A user abort while the pipes are drained.
  {
    const std::string input = copyClip("movies/mov_640x360_ipb_pcm_s16le.mov", folder, "abort");
    LinesLogger log;
    log.abortAfter = "Video Pipe - ";
    EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(input.c_str(), output.c_str(), &log).convert(); }),
              "User Abort");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".lpcm"));
  }
  fs::remove_all(folder);
}

// A movie of one second whose time stamps jump by seconds, hours or as far as
// a 33-bit clock goes: the frames keep their neighbours' pace, so the output
// is what the undamaged movie gives; a damaged time scale gives an output of
// about the clip's length. Never hours of tables and clock references.
TEST(VideoConverterThreaded, DamagedTimeStampsNeitherBloatNorStretchTheOutput) {
  const std::string folder = testmedia::tempDir("convert-damaged");
  const Bytes clip = testmedia::readFile(testmedia::path("qt/qt-ima-ms-48k.mov"));
  auto convert = [&](const std::string& name, const Bytes& movie, Bytes& m2ts, LinesLogger& log) {
    const std::string input = folder + "/" + name + ".mov", output = folder + "/" + name + ".m2ts";
    writeBytes(input, movie);
    const std::string error = testsupport::thrownText([&] { VideoConverter(input.c_str(), output.c_str(), &log).convert(); });
    m2ts = error.empty() ? testmedia::readFile(output) : Bytes();
    for (const char* left : {".mov", ".m2ts", ".mov.mpv", ".mov.lpcm"}) fs::remove(folder + "/" + name + left);
    return error;
  };
  Bytes undamaged;
  LinesLogger plainLog;
  ASSERT_EQ(convert("undamaged", clip, undamaged, plainLog), "");
  ASSERT_FALSE(undamaged.empty());
  EXPECT_LT(clockReferences(undamaged), 3 * 34);
  EXPECT_EQ(plainLog.lines.find("Damaged"), std::string::npos);

  constexpr uint32_t kSecond = 12800;  // the video's time scale
  struct Damage {
    const char* name;
    Bytes movie;
    bool sameAsUndamaged;
  };
  const Damage damages[] = {
      {"one frame 5 s long", withFrameDurations(clip, 5 * kSecond, false), true},
      {"one frame 3 h long", withFrameDurations(clip, 3 * 3600 * kSecond, false), true},
      // 2^33 ticks of 90 kHz, the limit of a transport stream's time stamps.
      {"one frame up to the 33-bit limit", withFrameDurations(clip, 1221679000u, false), true},
      {"one frame at the table's limit", withFrameDurations(clip, 0xFFFFFFFFu, false), true},
      {"every frame 5 s long", withFrameDurations(clip, 5 * kSecond, true), true},
      {"every frame up to the 33-bit limit", withFrameDurations(clip, 48867000u, true), true},
      {"video time scale of 1", withVideoTimeScale(clip, 1), false},
      {"a composition offset of hours", withCompositionJump(clip, 0x7FFFFFFFu), false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.movie.empty()) << "the fixture no longer has the expected layout";
    Bytes m2ts;
    LinesLogger log;
    EXPECT_EQ(convert("damaged", d.movie, m2ts, log), "");
    EXPECT_LE(m2ts.size(), 2 * undamaged.size());
    EXPECT_LT(clockReferences(m2ts), 3 * 34);  // under 3 s
    if (d.sameAsUndamaged) {
      EXPECT_TRUE(m2ts == undamaged);
      EXPECT_TRUE(log.has("Damaged time-to-sample table: time stamps jump far beyond the movie; frames taken as "
                          "512 ticks of 12800 a second"));
    }
  }
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}
