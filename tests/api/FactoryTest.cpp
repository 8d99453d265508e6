// File types from names, the factories' choices and refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "videotools/api/VDConverter.h"
#include "videotools/api/VDFactory.h"
#include "videotools/containers/AnalyserMTS.h"
#include "videotools/containers/AnalyserQT.h"
#include "videotools/containers/AudioInfoProcessor.h"
#include "videotools/containers/AudioInfoProcessorLPCM.h"
#include "videotools/containers/QTIPacketQueue.h"
#include "videotools/containers/QTIProcessorH264.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/Stream2FileProcessor.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/bd/FormatHandlerAPI.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/bd/VideoFormatHandler.h"
#include "videotools/bd/VideoFormatHandlerRef.h"
#include "videotools/containers/AC3Stream2FileProcessor.h"
#include "videotools/h264/H264Stream2FileProcessor.h"
#include "videotools/h264/VideoInfoProcessor.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

namespace {

// A container that only says which type it is.
class TypedContainer : public VDContainerBasic {
 public:
  explicit TypedContainer(int t) : type(t) {}
  int getContainerType() override { return type; }
  int type;
};

}  // namespace

// getFileType looks only at the text after the last dot, without regard to case: mts or m2ts gives
// 1, mov or mp4 gives 2, and anything else gives 5. So "clip.mts.bak" gives 5, "clip." with its
// empty extension gives 5, a dot in a folder name as in "/a.mts/clip" does not count, and ".mov"
// alone still gives 2.
TEST(FileType, ExtensionDecidesWithoutRegardToCase) {
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"00001.MTS", 1}, {"clip.mts", 1}, {"a.M2TS", 1}, {"/v/b.m2ts", 1}, {"x.MoV", 2}, {"x.MP4", 2},
      {"x.mp4", 2}, {"clip.mts.bak", 5}, {"clip", 5}, {"clip.", 5}, {"/a.mts/clip", 5}, {"", 5},
      {".mov", 2}, {"/Users/a.b/c/12.m2ts", 1}, {"x.mp", 5}, {"x.mpeg4", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(getFileType(c.name), c.type) << c.name;
  // A null name is not refused; it gets the same 5 as an unknown extension.
  EXPECT_EQ(getFileType(nullptr), 5);
  // Only the first 255 characters of an extension count.
  EXPECT_EQ(getFileType(("x." + std::string("mov") + std::string(300, 'q')).c_str()), 5);
  // An extension of 256 characters, one past the limit, also yields 5 and does not fail.
  EXPECT_EQ(getFileType(("x." + std::string(256, 'q')).c_str()), 5);
}

// createMultiStream picks by container type: 1 and 2 build the two demultiplexers, 5 (the unknown
// type from getFileType) and every other value are refused with different texts.
TEST(Factories, DemultiplexerForEachContainerType) {
  // A null byte stream and logger are accepted at construction, so only the choice of class is
  // checked here.
  std::unique_ptr<VDMultiStream> mts(createMultiStream(1, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<VDMultiStreamMTS*>(mts.get()), nullptr);
  std::unique_ptr<VDMultiStream> qt(createMultiStream(2, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<VDMultiStreamQT*>(qt.get()), nullptr);
  EXPECT_EQ(thrownText([] { createMultiStream(5, nullptr, nullptr); }), "Create MultiStream::Unknown File Format");
  // Negative and out-of-range types get the "Not Implemented" text, not the "Unknown File Format"
  // text kept for 5.
  for (int t : {0, 3, 4, 6, -1})
    EXPECT_EQ(thrownText([t] { createMultiStream(t, nullptr, nullptr); }),
              "Create MultiStream::Not Implemented for this type");
}

// createInfoProcessor picks by codec: 1 gives the video info processor, 2 the audio one and 4 the
// LPCM one. Any other codec gives null instead of throwing, unlike the other factories here.
TEST(Factories, InfoProcessorForH264Ac3AndLpcmOnly) {
  TypedContainer c(1);
  VDVideoDesc video;
  VDAudioDesc audio;
  // The description passed must match the codec, a video description for 1 and an audio one for 2
  // and 4.
  std::unique_ptr<VDStreamProcessor> p(createInfoProcessor(1, &c, &video, nullptr));
  EXPECT_NE(dynamic_cast<VideoInfoProcessor*>(p.get()), nullptr);
  p.reset(createInfoProcessor(2, &c, &audio, nullptr));
  EXPECT_NE(dynamic_cast<AudioInfoProcessor*>(p.get()), nullptr);
  p.reset(createInfoProcessor(4, &c, &audio, nullptr));
  EXPECT_NE(dynamic_cast<AudioInfoProcessorLPCM*>(p.get()), nullptr);
  for (int codec : {0, 3, 5, 6, 7, 8}) EXPECT_EQ(createInfoProcessor(codec, &c, &audio, nullptr), nullptr) << codec;
}

// g_userAbort is set first, so the test can show that createStringLogger itself clears a flag left
// over from an earlier job.
TEST(Factories, StringLoggerClearsTheUserAbort) {
  g_userAbort = true;
  std::unique_ptr<VDStringLogger> logger(createStringLogger(1000));
  EXPECT_FALSE(g_userAbort.load());
  logger->log("line");
  // Each logged line is stored with a trailing newline.
  EXPECT_STREQ(logger->getString(), "line\n");
}

// createAnalyser uses the same type numbers and texts as createMultiStream: 5 is unknown, 3 is not
// implemented.
TEST(Factories, AnalyserAndImportPacketiser) {
  std::unique_ptr<VDAnalyser> a(createAnalyser(1, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<AnalyserMTS*>(a.get()), nullptr);
  a.reset(createAnalyser(2, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<AnalyserQT*>(a.get()), nullptr);
  EXPECT_EQ(thrownText([] { createAnalyser(5, nullptr, nullptr); }), "Create Analyser::Unknown File Format");
  EXPECT_EQ(thrownText([] { createAnalyser(3, nullptr, nullptr); }), "Create Analyser::Not Implemented for this type");

  TypedContainer c(2);
  QTIPacketQueue queue;
  // For QuickTime import, only codec 1 gets a processor; 2, 7 and 0 all throw the same text.
  std::unique_ptr<VDStreamProcessor> p(createQTIProcessor(1, &c, 0, &queue, nullptr));
  EXPECT_NE(dynamic_cast<QTIProcessorH264*>(p.get()), nullptr);
  for (int codec : {2, 7, 0})
    EXPECT_EQ(thrownText([&] { createQTIProcessor(codec, &c, 0, &queue, nullptr); }),
              "Create QTImportProcessor::Not Implemented for this type");
}

TEST(Factories, ExtractionProcessorByCodecContainerCutoffAndName) {
  TypedContainer mts(1), qt(2);
  VDFileStreamOut wav("/t/a.wav"), upperWav("/t/a.WAV"), lpcm("/t/a.lpcm"), raw("/t/a.raw"), h264("/t/v.264");
  // The lambda takes ownership, so each processor is deleted after it is classified. The first
  // class that matches names it, starting from the most specific.
  auto kind = [](VDStreamProcessor* p) -> std::string {
    std::unique_ptr<VDStreamProcessor> owned(p);
    if (dynamic_cast<H264Stream2FileProcessor*>(p)) return "annexb";
    if (dynamic_cast<AC3Stream2FileProcessor*>(p)) return "ac3cut";
    if (dynamic_cast<Stream2FileProcessor*>(p)) return "copy";
    if (dynamic_cast<VDConverter*>(p)) return "convert";
    return "other";
  };
  EXPECT_EQ(kind(createExtractionProcessor(1, &mts, &h264, nullptr)), "copy");
  EXPECT_EQ(kind(createExtractionProcessor(1, &qt, &h264, nullptr)), "annexb");
  EXPECT_EQ(kind(createExtractionProcessor(2, &mts, &raw, nullptr)), "copy");
  // Only a lowercase ".wav" leads to conversion, so "/t/a.WAV" is copied as is, unlike
  // getFileType, which ignores case.
  EXPECT_EQ(kind(createExtractionProcessor(3, &qt, &upperWav, nullptr)), "copy");
  EXPECT_EQ(kind(createExtractionProcessor(3, &qt, &raw, nullptr)), "copy");
  // Codec 4 into a .lpcm name is copied, while codecs 3, 5 and 6 into the same name are converted
  // (see the loop below).
  EXPECT_EQ(kind(createExtractionProcessor(4, &mts, &lpcm, nullptr)), "copy");
  EXPECT_EQ(kind(createExtractionProcessor(5, &qt, &raw, nullptr)), "copy");
  EXPECT_EQ(kind(createExtractionProcessor(6, &qt, &raw, nullptr)), "copy");
  // PCM, ADPCM and LPCM decoded and written again as WAV or HDMV LPCM.
  for (int codec : {3, 5, 6}) {
    EXPECT_EQ(kind(createExtractionProcessor(codec, &qt, &wav, nullptr)), "convert") << codec;
    EXPECT_EQ(kind(createExtractionProcessor(codec, &qt, &lpcm, nullptr)), "convert") << codec;
  }
  EXPECT_EQ(kind(createExtractionProcessor(4, &mts, &wav, nullptr)), "convert");
  // The cutoff persists across calls. With it set, H.264 from a transport stream goes through the
  // Annex B processor and codec 2 through the cutting AC-3 processor. It is set back to 0 so the
  // later cases and tests see no cutoff.
  setExtractionCutoff(1000);
  EXPECT_EQ(kind(createExtractionProcessor(1, &mts, &h264, nullptr)), "annexb");
  EXPECT_EQ(kind(createExtractionProcessor(2, &mts, &raw, nullptr)), "ac3cut");
  setExtractionCutoff(0);
  // The extraction factory's refusals reuse the "Create Analyser" texts: 7 is unknown, while 0 and
  // 8 are not implemented.
  EXPECT_EQ(thrownText([&] { createExtractionProcessor(7, &mts, &raw, nullptr); }),
            "Create Analyser::Unknown File Format");
  for (int codec : {0, 8})
    EXPECT_EQ(thrownText([&] { createExtractionProcessor(codec, &mts, &raw, nullptr); }),
              "Create Analyser::Not Implemented for this type");
  // isWavOutput tests the output name for a lowercase ".wav" ending only.
  EXPECT_TRUE(isWavOutput(&wav));
  EXPECT_FALSE(isWavOutput(&upperWav));
  EXPECT_FALSE(isWavOutput(&lpcm));
}

namespace {

// The file manager's destructor adds 10 and the handler's adds 1, so 11 means both were deleted
// and 1 means only the handler was.
int destroyed = 0;

class CountedFileManager : public VDFileManager {
 public:
  ~CountedFileManager() override { destroyed += 10; }
  VDFileDescPtr getFile(const char*) override { return {}; }
  VDFileDescPtr getFile(const char*, const char*) override { return {}; }
  VDFileDescPtr getFile(const char*, const VDFileDescPtr&) override { return {}; }
  VDFileDescListPtr listDirectory(const VDFileDescPtr&, const char*) override { return {}; }
  VDFileDescPtr makeDirectory(const char*) override { return {}; }
  VDFileDescPtr makeDirectory(const char*, const VDFileDescPtr&) override { return {}; }
  void copyFile(const char*, const VDFileDescPtr&, bool) override {}
  void copy(const VDFileDescPtr&, const VDFileDescPtr&) override {}
};

// The handler keeps the manager pointer but never deletes it, so a count of 11 shows that
// destroyFormatHandler deleted the manager itself.
class CountedHandler : public VideoFormatHandler {
 public:
  explicit CountedHandler(VDFileManager* m) : manager(m) {}
  ~CountedHandler() override { destroyed += 1; }
  void readInfo() override {}
  void writeInfo() override {}
  VDFileManager* getFileManager() override { return manager; }
  void setFileManager(VDFileManager* m) override { manager = m; }
  void addClip(const char*, bool) override {}
  void logDetails() override {}
  VDFileManager* manager;
};

}  // namespace

TEST(Factories, DestroyFormatHandlerDeletesHandlerAndFileManager) {
  destroyed = 0;
  VideoFormatHandlerRef withManager(new CountedHandler(new CountedFileManager));
  destroyFormatHandler(&withManager);
  EXPECT_EQ(destroyed, 11);
  // destroyFormatHandler clears the reference's handler, which makes a second call on it a no-op.
  EXPECT_EQ(withManager.handler, nullptr);
  destroyFormatHandler(&withManager);  // nothing left to delete
  EXPECT_EQ(destroyed, 11);
  // Without a file manager, only the handler is deleted: 11 + 1 = 12.
  VideoFormatHandlerRef alone(new CountedHandler(nullptr));
  destroyFormatHandler(&alone);
  EXPECT_EQ(destroyed, 12);
  // A null reference is accepted and does nothing.
  destroyFormatHandler(nullptr);
}
