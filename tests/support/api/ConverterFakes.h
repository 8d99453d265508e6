#pragma once
// A scripted decoder and a recording encoder around the converter, with real
// 16-bit audio frames, so the converter's choices show in the bytes encoded.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "videotools/containers/VDStandardAudioFrame.h"
#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDDecoder.h"
#include "videotools/core/VDEncoder.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"

namespace convertertest {

class LinesLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(text);
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

// Hands out `groups` groups of `frames` stereo frames; samples count up from 1.
// A group index in throwAt throws instead.
class ScriptedDecoder : public VDDecoder {
 public:
  ScriptedDecoder(int groups, int frames, bool littleEndian = true, int throwAt = -1)
      : groups(groups), frames(frames), littleEndian(littleEndian), throwAt(throwAt) {
    desc.channels = 2;
    desc.bitsPerSample = 16;
    desc.sampleRate = 48000;
  }
  VDCodecDesc& getDecoderInfo() override { return desc; }
  VDFrameGroup* getNextFrame() override {
    if (handed == throwAt) throw VDException("decoder broke");
    if (handed >= groups) return nullptr;
    if (handed > 0 && switchOrder) littleEndian = !littleEndian;
    ++handed;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < frames * 2; ++i) {
      const int v = next++;
      const unsigned char hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
      bytes.push_back(littleEndian ? lo : hi);
      bytes.push_back(littleEndian ? hi : lo);
    }
    group = std::make_unique<VDStandardAudioFrameGroup>(16, 2, littleEndian, true, frames, bytes.data());
    return group.get();
  }
  const char* getName() override { return "Scripted Decoder"; }
  void start() override { started = true; }
  void finish() override { finished = true; }

  int groups, frames;
  bool littleEndian;
  int throwAt;
  bool switchOrder = false;  // every group after the first in the other byte order
  int handed = 0;
  int next = 1;
  bool started = false;
  std::atomic<bool> finished{false};  // the converter's last act on a thread of its own
  VDAudioDesc desc;
  std::unique_ptr<VDStandardAudioFrameGroup> group;
};

// A frame of another kind, with `width` samples it cannot give out.
class OtherFrame : public VDFrame {
 public:
  explicit OtherFrame(VDFrameType type, unsigned width = 2) : type(type), width(width) {}
  VDFrameType getType() const override { return type; }
  unsigned getWidth() const override { return width; }
  unsigned getHeight() const override { return 1; }
  VDSample& getSample(unsigned, unsigned) override { throw VDException("no samples"); }
  void setSample(unsigned, unsigned, VDSample&) override { throw VDException("no samples"); }
  VDFrameType type;
  unsigned width;
};

// Records the samples it is given as host integers, and which frame object came.
class RecordingEncoder : public VDEncoder {
 public:
  RecordingEncoder(bool allowSkip, bool littleEndian = true, int channels = 2)
      : allowSkip(allowSkip), buffer(static_cast<size_t>(2 * channels)),
        own(16, channels, littleEndian, true, buffer.data()) {}
  void encode(VDFrame* frame, VDCodecDesc&) override {
    if (frame == &own) ++ownFrames;
    auto* audio = dynamic_cast<VDStandardAudioFrame*>(frame);
    if (audio == nullptr) {
      ++foreignFrames;
      return;
    }
    for (int c = 0; c < audio->channels; ++c) {
      const unsigned char* d = audio->data + 2 * c;
      samples.push_back(static_cast<int16_t>(audio->littleEndian ? d[0] | (d[1] << 8) : (d[0] << 8) | d[1]));
    }
  }
  void finish(VDCodecDesc&) override {
    if (finishThrows) throw VDException("finish broke");
    finished = true;
  }
  VDFrame* getInputFrame(VDAudioDesc&) override { return replacement ? replacement : &own; }
  bool allowSkipEncode() override { return allowSkip; }
  void start() override { started = true; }

  bool allowSkip;
  std::vector<unsigned char> buffer;
  VDStandardAudioFrame own;
  VDFrame* replacement = nullptr;
  std::vector<int> samples;
  int ownFrames = 0, foreignFrames = 0;
  bool started = false, finishThrows = false;
  std::atomic<bool> finished{false};
};

}  // namespace convertertest
