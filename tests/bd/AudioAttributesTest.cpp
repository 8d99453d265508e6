// The audio attributes that adding a clip gives, for AC-3 and LPCM from mono to 7.1 with and without descriptors, against ffprobe and libbluray.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/BDStreamAttrAudio.h"
#include "videotools/bd/VDFileManagerStd.h"

namespace {

// What ffprobe said of a clip's audio, recorded beside it.
struct AudioOracle {
  std::string clip;
  int channels = 0;
  int rate = 0;
};

// tests/media/bd/audio/<name>.audio.txt ("channels=1" lines) or, for the
// camcorder clips, the audio stream of their flat ffprobe output.
AudioOracle audioOracle(const std::string& clip) {
  AudioOracle o;
  o.clip = clip;
  const bool camcorder = clip.rfind("avchd-", 0) == 0;
  std::ifstream in(testmedia::path(camcorder ? "ts/avchd/" + clip + ".ffprobe.txt" : "bd/audio/" + clip + ".audio.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // The camcorder clips' audio is their second stream.
    std::sscanf(line.c_str(), camcorder ? "streams.stream.1.channels=%d" : "channels=%d", &o.channels);
    std::sscanf(line.c_str(), camcorder ? "streams.stream.1.sample_rate=\"%d\"" : "sample_rate=%d", &o.rate);
  }
  EXPECT_GT(o.channels, 0) << clip;
  EXPECT_GT(o.rate, 0) << clip;
  return o;
}

std::string clipPath(const std::string& clip) {
  return testmedia::path(clip.rfind("avchd-", 0) == 0 ? "ts/avchd/" + clip + ".m2ts" : "bd/audio/" + clip + ".m2ts");
}

// The codes of the stream attributes: presentation type 1 mono, 3 stereo,
// 6 multi-channel; sampling frequency 1 for 48 kHz, 4 for 96 kHz.
uint32_t presentationOf(int channels) { return channels == 1 ? 1 : channels == 2 ? 3 : 6; }
uint32_t frequencyOf(int rate) { return rate == 48000 ? 1 : rate == 96000 ? 4 : 5; }

const BDStreamAttrAudio& audioOf(const std::vector<BDStreamEntry>& entries) {
  for (const BDStreamEntry& entry : entries) {
    if (auto* audio = dynamic_cast<const BDStreamAttrAudio*>(entry.attributes.get())) return *audio;
  }
  static const BDStreamAttrAudio none;
  ADD_FAILURE() << "no audio entry";
  return none;
}

// format= and rate= of the audio line of libbluray's reading of a play list.
std::pair<unsigned, unsigned> blurayAudio(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  unsigned pid = 0, coding = 0, format = 0, rate = 0;
  while (std::getline(in, line)) {
    if (std::sscanf(line.c_str(), "  audio pid=%x coding=%x format=%u rate=%u", &pid, &coding, &format, &rate) == 4) {
      return {format, rate};
    }
  }
  return {0, 0};
}

}  // namespace

TEST(AudioAttributes, EveryClipGetsItsOwnChannelsAndRate) {
  bdtest::QuietGlobalLog quiet;
  // Without descriptors (ffmpeg's muxer writes none per stream), then with
  // them: the camcorder-patched clips.
  const std::vector<std::string> clips = {
      "ac3-1ch",       "ac3-2ch",       "ac3-6ch",  "lpcm-1ch", "lpcm-2ch", "lpcm-6ch", "lpcm-8ch", "lpcm-2ch-96k",
      "ac3-1ch-hdmv",  "lpcm-1ch-hdmv", "avchd-1080i25-ac3-2ch", "avchd-1080i2997-ac3-6ch",
      "avchd-1080p25-lpcm-2ch", "avchd-720p5994-lpcm-6ch"};
  const std::string root = testmedia::tempDir("bd-audio");
  VDFileManagerStd manager(root.c_str());
  BDMV bdmv(&manager, nullptr);
  BDAV bdav(&manager, nullptr);
  std::vector<AudioOracle> oracles;
  for (size_t i = 0; i < clips.size(); ++i) {
    const AudioOracle o = audioOracle(clips[i]);
    oracles.push_back(o);
    SCOPED_TRACE(o.clip);
    bdmv.addClip(clipPath(o.clip).c_str(), false);
    bdav.addClip(clipPath(o.clip).c_str(), false);
    const uint32_t presentation = presentationOf(o.channels);
    const uint32_t frequency = frequencyOf(o.rate);
    for (const BDStreamAttrAudio* audio : {&audioOf(bdmv.playLists[i].playItems.at(0).audioEntries),
                                           &audioOf(bdmv.clipInfos[i].programStreams),
                                           &audioOf(bdav.playLists.at(0).playItems.at(i).audioEntries),
                                           &audioOf(bdav.clipInfos[i].programStreams)}) {
      EXPECT_EQ(audio->AudioPresentationType, presentation);
      EXPECT_EQ(audio->SamplingFrequencyType, frequency);
    }
  }

  // libbluray reads the same codes from the written tree.
  bdmv.writeInfo();
  for (size_t i = 0; i < oracles.size(); ++i) {
    SCOPED_TRACE(oracles[i].clip);
    char text[4096];
    ASSERT_EQ(blurayDescribePlayList(root.c_str(), static_cast<unsigned>(i + 1), text, sizeof(text)), 1);
    EXPECT_EQ(blurayAudio(text), std::make_pair(presentationOf(oracles[i].channels), frequencyOf(oracles[i].rate)))
        << text;
  }
  bdtest::removeTree(root);
}
