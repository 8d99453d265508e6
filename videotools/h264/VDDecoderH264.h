#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "videotools/core/VDDecoder.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/DeblockState.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/IntraReferenceSamples.h"
#include "videotools/h264/MotionVectorCache.h"
#include "videotools/h264/PartitionMotion.h"
#include "videotools/h264/PredictionBlock.h"

class VDMacroBlock;
class VDDecodeThread;

// Plane of a deblocking edge.
enum SampleType : int { SAMPLE_CB = 0, SAMPLE_CR = 1, SAMPLE_LUMA = 2 };

// Boundary strengths of one macroblock: for each direction (0 vertical
// edges, 1 horizontal edges), each luma edge (0, 4, 8, 12) and each run of
// four luma lines along it. A chroma edge takes the strength of the luma
// edge it lies on, in the same direction.
struct DecodeHistory {
  int8_t bS[2][4][4];
};

// The toolkit's own H.264 decoder. Either a whole stream on three threads
// (init, then getNextFrame until null), or single parsed intra pictures on
// the caller's thread (decodePicture, without init).
class VDDecoderH264 : public VDDecoder {
 public:
  explicit VDDecoderH264(VDLogger* sink = nullptr);
  // Stops and joins the stage threads if they still run.
  ~VDDecoderH264() override;
  VDDecoderH264(const VDDecoderH264&) = delete;
  VDDecoderH264& operator=(const VDDecoderH264&) = delete;

  const char* getName() override { return "H264 Decoder"; }
  VDCodecDesc& getDecoderInfo() override { return decoderInfo; }
  // Starts the reader, decoder and deblocker threads over the stream given to init.
  void start() override;
  // The next frame in presentation order: a frame picture, or a field pair woven into one
  // frame (structure 0); a field whose pair never came is handed out alone. The frame stays
  // the decoder's and is valid until the next call. Null at the end; throws "Exception
  // thrown in decoder" after an error or an abort (the cause is in the log).
  VDPicture* getNextFrame() override;

  // Reconstructs and (unless skipDeblocking) deblocks a completely parsed
  // picture of intra macroblocks.
  void decodePicture(VDPicture* picture);
  void decodeMacroblock(VDPicture* picture, VDMacroBlock* mb);

  // The three stages; run by VDDecodeThread.
  void readPictures();
  void decodePictures();
  void deblockPictures();
  // Set by a stage that failed; never cleared.
  void setError() { error = true; wake(); }
  bool hasError() const { return error; }
  void setEndOfStream();

  // Intra prediction.
  void deriveIntra4x4PredModes(VDPicture* picture, VDMacroBlock* mb);
  void deriveIntra8x8PredModes(VDPicture* picture, VDMacroBlock* mb);
  void predictIntraNxN(VDPicture* picture, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb, int n);
  void predictIntra4x4(VDPicture* picture, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb);
  static void filterIntra8x8Samples(IntraReferenceSamples& s);
  void predictIntra16x16(VDPicture* picture, VDMacroBlock* mb, PredictionBlock& pb);
  void predictIntraChroma(VDPicture* picture, VDMacroBlock* mb, int component, PredictionBlock& pb);
  // Prediction and reconstruction of a whole intra macroblock; levels are its residual levels.
  void decodeIntraMacroblock(VDPicture* picture, VDMacroBlock* mb);

  // Residual added to the prediction and stored in the picture; the levels are those of the
  // record's coded blocks. mbLuma, when given, is the macroblock's top-left luma sample in the picture.
  void reconstructLuma4x4(VDPicture* picture, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                          uint8_t* mbLuma = nullptr);
  void reconstructLuma8x8(VDPicture* picture, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                          uint8_t* mbLuma = nullptr);
  void reconstructLuma16x16(VDPicture* picture, VDMacroBlock* mb, const PredictionBlock& pb);
  // mbChroma, when given, is the macroblock's top-left sample of the component in the picture.
  void reconstructChroma(VDPicture* picture, VDMacroBlock* mb, const PredictionBlock& pb, int component,
                         uint8_t* mbChroma = nullptr);

  // Deblocking.
  void deblockMacroBlock(VDPicture* picture, VDMacroBlock* mb);
  // Strength of the edge between the 4x4 luma blocks holding p0 (in p) and
  // q0 (in q), given as luma positions inside their macroblocks.
  int calculateBS(VDPicture* picture, bool verticalEdge, const VDMacroBlock& p, const VDMacroBlock& q, int xp,
                  int yp, int xq, int yq);

  // Inter prediction of P and B macroblocks (stream decoding).
  void decodeInterMacroblock(VDPicture* picture, VDMacroBlock* mb);
  void predictInter(VDPicture* picture, VDMacroBlock* mb, const int16_t* parsed, const InterTarget& target);
  // x, y, w, h: the (sub-)partition's luma block, which motion vector prediction needs.
  void deriveMotion(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, const int16_t* parsed,
                    PartitionMotion& m, int x = 0, int y = 0, int w = 16, int h = 16);
  void deriveSkipMotion(VDPicture* picture, VDMacroBlock* mb, PartitionMotion& m);
  void deriveDirectMotion(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, PartitionMotion& m);
  ColocatedInfo findColocated(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx);
  void predictMotionVector(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, int list,
                           int currSubMbType, int refIdx, bool medianOnly, int16_t* mvp);
  // From the records of the picture: the checked reference of the decoder's neighbour cache.
  NeighbourMotion getNeighbourMotion(VDPicture* picture, VDMacroBlock* mb, int n, int mbPartIdx, int subMbPartIdx,
                                     int currSubMbType, int list);
  // Predicts the luma block (x0, y0, w, h) of a partition and its chroma from the motion in the record.
  void predictInterSamples(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, int x0, int y0,
                           int w, int h, const InterTarget& target);
  void predictInterSamples(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, int x0, int y0,
                           int w, int h, PredictionBlock& luma, PredictionBlock& cb, PredictionBlock& cr);
  // The same for one partition over the whole macroblock.
  void predictInterSamples16x16(VDPicture* picture, VDMacroBlock* mb, const InterTarget& target);

  // Before inter prediction reads a reference frame: in the stream decoder, a frame may be
  // decoded while the frame before it is still being deblocked, so this waits until the lines
  // the prediction reads (luma and chroma, the last of each) are final. At once otherwise.
  // False when the decoder stops first: the lines may still be being written, so the
  // prediction must not read them (the picture is abandoned anyway).
  bool waitForReferenceLines(const VDFrameStore* store, int lastLumaLine, int lastChromaLine) {
    return !followsDeblocker || waitForDeblockedLines(store, lastLumaLine, lastChromaLine);
  }

  static constexpr size_t kCacheLine = 64;
  // Set before init: a positive value stops reading after that many pictures.
  int32_t frameLimit = -1;
  uint8_t skipDeblocking = 0;
  // Written for every macroblock by the decoder thread: a line of their own, so that the other
  // threads' reads of the fields above do not bounce it between cores.
  alignas(kCacheLine) VDPicture* currentPicture = nullptr;
  VDMacroBlock* currentMacroblock = nullptr;

  // Stages: 1 read, 2 decoded, 3 deblocked, 4 handed out.
  static constexpr int kStages = 5;
  // Stores the reader lets wait for the consumer beyond those the picture buffer holds back.
  static constexpr int kOutputSlack = 2;

 private:
  bool stopping() const { return error || stopRequested || getUserAbort(); }
  // Wakes the stages in the mask (bit s for stage s; 4 is the consumer).
  void wake(unsigned stages = kAllStages);
  VDPicture* getNextPicture(int stage);
  // The waiter (2 decoder, 3 deblocker) until stage has passed picture number.
  void waitForStage(int waiter, int stage, int number);
  // Until the decoder has started (or finished) the picture.
  void waitForDecoding(int number);
  // Until the decoder has finished the first rows of the picture; false when stopping.
  bool waitForDecodedRows(VDPicture* picture, int rows);
  void setStage(int stage, VDPicture* picture);
  bool waitForDeblockedLines(const VDFrameStore* store, int lastLumaLine, int lastChromaLine);
  void setDeblocked(int pictureNumber, int rows);
  // The decoder's row progress in the current picture (rows done, macroblocks per row).
  void setDecodedRows(int rows, int width);
  void joinThreads();
  void runStage(int stage);

  VDVideoDesc decoderInfo;
  VDDecodeThread* threads[3] = {nullptr, nullptr, nullptr};
  VDPictures pictures;
  VDPicture* lastHandedOut = nullptr;
  VDFrameStore* lastStore = nullptr;
  VDPicture outputFrame{-1};  // field pairs woven for the consumer

  alignas(kCacheLine) std::mutex stageMutex;
  // One per waiting stage (index 1 reader, 2 decoder, 3 deblocker, 4 consumer), so that a report
  // wakes only the stages it concerns: the decoder's row progress, for one, only the deblocker.
  std::condition_variable stageChanged[kStages];
  static constexpr unsigned kAllStages = 0x1e;
  int lastDone[kStages] = {-2, -2, -2, -2, -2};
  int macroblockProgress[kStages] = {};
  bool readerEnded = false;
  int decoding = -100;  // picture the decoder works on; the deblocker follows it row by row
  bool deblockerFinished = false;
  uint64_t events = 0;  // counts reports of the stages, so that no wake-up is lost
  // Rows of the decoded picture the sleeping deblocker waits for (INT_MAX: none).
  int deblockerWants = INT_MAX;
  // The stage whose report the sleeping decoder waits for (1 reader, 3 deblocker; 0 none).
  int decoderWaitsFor = 0;
  // The deblocker's place, (picture number << 32) | macroblock rows done; read by the decoder
  // without the lock. A picture the deblocker has left counts as done.
  std::atomic<int64_t> deblocked{int64_t(-1) * (int64_t(1) << 32)};
  // The place the decoder sleeps for; the deblocker wakes it only when it gets there.
  static constexpr int64_t kNothingWanted = INT64_MAX;
  std::atomic<int64_t> linesWanted{kNothingWanted};
  std::atomic<bool> error{false};
  std::atomic<bool> stopRequested{false};
  bool started = false;

  // The deblocker thread's own state.
  alignas(kCacheLine) DeblockStateCache deblockStates;  // the deblocking walk's compact macroblock states
  int deblockedRows = 0;  // of the picture deblocked last: the next is waited for in batches of its size

  // The decoder thread's own state.
  alignas(kCacheLine) bool followsDeblocker = false;  // the picture started before the previous was deblocked
  bool lastDecodedFrame = false;                      // the previous picture was a frame
  PredictionBlock predLuma{}, predCb{}, predCr{};
  // Spatial direct: reference indices and predictors shared by every block of one macroblock.
  struct SpatialDirect {
    const VDMacroBlock* mb = nullptr;
    int16_t refIdx[2] = {-1, -1};
    int16_t mvp[2][2] = {{0, 0}, {0, 0}};
  } spatial;
  MotionVectorCache motionCache;  // neighbours of the macroblock being decoded
};
