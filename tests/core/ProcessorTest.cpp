// Tests: analyser parameters, the stream-to-file and empty processors with abort, and frame defaults.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/core/StreamTestSupport.h"
#include "videotools/core/EmptyProcessor.h"
#include "videotools/core/Stream2FileProcessor.h"
#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDDecoder.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFrame.h"
#include "videotools/core/VDParameters.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

namespace {

// Serves the bytes of an in-memory vector through the buffered stream's read hooks; pos counts the
// bytes already handed out and never passes data.size().
class MemoryStream : public VDBufferedByteStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes) : VDBufferedByteStream(1000), data(std::move(bytes)) {}
  int iReadBytes(int n, unsigned char* dst) override {
    // Clamps the request to what is left, so a read at the end returns 0. For example, with 250
    // bytes and pos at 200, a request for 100 gives 50.
    const size_t give = std::min(static_cast<size_t>(n), data.size() - pos);
    std::copy_n(data.begin() + static_cast<long>(pos), give, dst);
    pos += give;
    return static_cast<int>(give);
  }
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override { refill(); }
  void iClose() override {}
  // An empty vector is at end of stream from the start, which the empty-processor test relies on.
  bool iIsEOS() override { return pos >= data.size(); }
  unsigned long long getStreamLength() override { return data.size(); }
  std::vector<uint8_t> data;
  size_t pos = 0;
};

// Records everything written. writes keeps the length of each writeBytes call so a test can see
// how output was chunked, and opens and closes count the calls.
class MemoryOut : public VDByteStreamOut {
 public:
  void open() override { ++opens; }
  void close() override { ++closes; }
  void writeByte(unsigned char b) override { bytes.push_back(b); }
  void writeBytes(int n, const unsigned char* d) override {
    bytes.insert(bytes.end(), d, d + n);
    // Only writeBytes adds to writes; single bytes from writeByte land in bytes alone.
    writes.push_back(n);
  }
  const char* getName() override { return "memory"; }
  std::vector<uint8_t> bytes;
  std::vector<int> writes;
  int opens = 0, closes = 0;
};

}  // namespace

// Parameters are matched by name text rather than pointer, keep one type per name, and are cut to
// fixed lengths.
TEST(Parameters, FoundByNameTypedAndBounded) {
  VDParameters p;
  EXPECT_EQ(p.getInt("level", 5), 5);
  p.setInt("level", 7);
  const std::string sameName = "level";
  EXPECT_EQ(p.getInt(sameName.c_str(), 0), 7);  // same characters, another address
  p.setBool("plot", true);
  p.setBool("plot", false);
  EXPECT_FALSE(p.getBool("plot", true));
  // Once "plot" holds a bool, both setting and reading it as another type throw.
  EXPECT_EQ(thrownText([&] { p.setString("plot", "x"); }), "Parameter type mismatch");
  EXPECT_EQ(thrownText([&] { p.getInt("plot", 0); }), "Parameter type mismatch");
  // A 300-character string value comes back cut to 99 characters.
  p.setString("file", std::string(300, 'a').c_str());
  EXPECT_EQ(std::string(p.getString("file", "")), std::string(99, 'a'));
  EXPECT_STREQ(p.getString("none", "dflt"), "dflt");
  // A 40-character name is stored cut to 27 characters.
  VDParameter longName(std::string(40, 'n').c_str(), 3);
  EXPECT_EQ(std::string(longName.name), std::string(27, 'n'));
}

// Copies 250 bytes in pieces of at most 100, giving writes of 100, 100 and 50. Output is opened by
// init and closed only by the runPiece call that returns false.
TEST(Processors, StreamToFileInPieces) {
  const auto bytes = streamtest::randomBytes(250, 1);
  MemoryStream in(bytes);
  in.open();
  MemoryOut out;
  Stream2FileProcessor p(nullptr, &out, nullptr);
  p.init(&in);
  EXPECT_EQ(out.opens, 1);
  EXPECT_TRUE(p.runPiece());
  EXPECT_TRUE(p.runPiece());
  EXPECT_TRUE(p.runPiece());
  EXPECT_EQ(out.closes, 0);
  EXPECT_FALSE(p.runPiece());
  EXPECT_EQ(out.closes, 1);
  EXPECT_EQ(out.writes, std::vector<int>({100, 100, 50}));
  EXPECT_EQ(out.bytes, bytes);

  // runTotal drives the same copy to the end over a larger input and still closes the output
  // exactly once.
  MemoryStream in2(streamtest::randomBytes(25000, 2));
  in2.open();
  MemoryOut out2;
  Stream2FileProcessor whole(nullptr, &out2, nullptr);
  whole.init(&in2);
  whole.runTotal();
  EXPECT_EQ(out2.bytes, in2.data);
  EXPECT_EQ(out2.closes, 1);
}

TEST(Processors, EmptyAndAbort) {
  MemoryStream empty({});
  empty.open();
  EmptyProcessor e;
  e.init(&empty);
  // With nothing to read, the first piece already reports that it is done.
  EXPECT_FALSE(e.runPiece());

  // Never ends by itself and raises the logger's user-abort flag on its fifth piece, so pieces ==
  // 5 shows that runTotal stops right after that piece.
  struct Forever : VDStreamProcessor {
    using VDStreamProcessor::VDStreamProcessor;
    void begin() override {}
    bool runPiece() override {
      if (++pieces == 5) getLogger()->setUserAbort(true);
      return true;
    }
    int pieces = 0;
  };
  VDStdoutLogger logger;
  Forever f(&logger);
  f.runTotal();
  EXPECT_EQ(f.pieces, 5);
}

namespace {

// A 1x1 frame with no sample storage. Its type's second part is what getSampleType is expected to
// return.
struct Picture : VDFrame {
  VDFrameType getType() const override { return {2, {101, 0}}; }
  unsigned int getWidth() const override { return 1; }
  unsigned int getHeight() const override { return 1; }
  VDSample& getSample(unsigned int, unsigned int) override { throw VDException("none"); }
  void setSample(unsigned int, unsigned int, VDSample&) override {}
};

// Records each start call together with the stream and container it can see at that moment.
struct Decoder : VDDecoder {
  VDCodecDesc& getDecoderInfo() override { throw VDException("none"); }
  VDFrameGroup* getNextFrame() override { return nullptr; }
  const char* getName() override { return "test"; }
  void start() override {
    ++starts;
    sawStream = stream;
    sawContainer = container;
  }
  int starts = 0;
  VDByteStream* sawStream = nullptr;
  VDContainer* sawContainer = nullptr;
};

}  // namespace

TEST(Frames, BaseBehaviour) {
  Picture p;
  VDFrameGroup& group = p;
  // A frame acts as a group of one: any index, here 5, returns the frame itself.
  EXPECT_EQ(group.getFrameCount(), 1u);
  EXPECT_EQ(group.getFrame(5), &p);
  EXPECT_TRUE((p.getSampleType() == VDSampleType{101, 0}));
  EXPECT_EQ(thrownText([&] { p.copyTo(&p); }), "Copy To Not Implemented");
  EXPECT_EQ(thrownText([&] { p.getRawData(); }), "VDFrame getRawData not implemented");
  EXPECT_EQ(thrownText([&] { p.getDataSize(); }), "VDFrame getDataSize not implemented");

  MemoryStream in({1, 2, 3});
  VDContainerBasic container;
  Decoder d;
  // init must set stream and container before calling start, and call start exactly once.
  d.init(&in, &container);
  EXPECT_EQ(d.starts, 1);
  EXPECT_EQ(d.sawStream, &in);
  EXPECT_EQ(d.sawContainer, &container);
}
