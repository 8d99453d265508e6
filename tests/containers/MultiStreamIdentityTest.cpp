// Tests: real clips demultiplex to the same streams on one thread and on stream threads, run after run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDStreamProcessor.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> transportStreams() {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(testmedia::path(""), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file(ec) && (ext == ".m2ts" || ext == ".mts")) out.push_back(it->path().string());
  }
  return out;
}

// Reads its stream in pieces of varying size.
class Drain : public VDStreamProcessor {
 public:
  void begin() override {}
  bool runPiece() override {
    if (input->isEOS()) return false;
    unsigned char buffer[4096];
    size = size * 7 % 4093 + 1;
    const int n = input->readBytes(size, buffer);
    bytes.insert(bytes.end(), buffer, buffer + n);
    return true;
  }
  int size = 1;
  Bytes bytes;
};

// Every stream of the clip, demultiplexed by a run of the processors on the
// calling thread or on stream threads (forced: whether or not they pay).
std::map<int, Bytes> processed(const std::string& clip, bool singleThreaded, bool forceThreads = false) {
  VDFileStream in(clip.c_str(), false);
  in.open();
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  std::vector<std::unique_ptr<Drain>> drains;
  for (int i = 0; i < ms.getStreamCount(); ++i) {
    drains.push_back(std::make_unique<Drain>());
    ms.setProcessor(i, drains.back().get());
  }
  if (forceThreads) ms.setThreadUse(VDMultiStream::ThreadUse::Always);
  ms.process(singleThreaded);
  std::map<int, Bytes> out;
  for (int i = 0; i < ms.getStreamCount(); ++i) out[i] = drains[static_cast<size_t>(i)]->bytes;
  in.close();
  return out;
}

// One stream read alone through its byte stream; the others' packets are
// skipped since they have no byte stream.
Bytes alone(const std::string& clip, int index) {
  VDFileStream in(clip.c_str(), false);
  in.open();
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  VDByteStream* stream = ms.getStream(index);
  Bytes out;
  while (!stream->isEOS()) out.push_back(stream->readByte());
  in.close();
  return out;
}

}  // namespace

// The same bytes per stream whichever way the container is driven.
TEST(MultiStreamIdentityThreaded, RealClipsAgreeAcrossRuns) {
  const auto clips = transportStreams();
  ASSERT_FALSE(clips.empty());
  int compared = 0;
  for (const std::string& clip : clips) {
    SCOPED_TRACE(clip);
    std::map<int, Bytes> single;
    try {
      single = processed(clip, true);
    } catch (const VDException&) {
      continue;  // clips made to be refused are another test's business
    }
    const auto threaded = processed(clip, false);
    const auto forced = processed(clip, false, true);
    ASSERT_EQ(single.size(), threaded.size());
    ASSERT_EQ(single.size(), forced.size());
    for (const auto& [index, bytes] : single) {
      EXPECT_FALSE(bytes.empty()) << "stream " << index;
      EXPECT_EQ(threaded.at(index), bytes) << "stream " << index;
      EXPECT_EQ(forced.at(index), bytes) << "stream " << index;
      EXPECT_EQ(alone(clip, index), bytes) << "stream " << index;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}
