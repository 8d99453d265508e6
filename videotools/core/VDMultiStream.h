#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "videotools/core/Thread.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDMultiByteStream.h"
#include "videotools/core/VDPacket.h"
#include "videotools/core/VDStreamProcessor.h"

// Base of the demultiplexers. A subclass supplies the first pass, the next
// packet in file order and a packet's payload; on that the multistream hands
// out one byte stream per elementary stream, queues the packets one stream's
// reader pulls out on behalf of the others, and runs the attached stream
// processors on the calling thread or one thread each.
//
// The container is read once, in file order: whichever stream needs bytes
// reads the next packet and queues it for its owner.
//
// A threaded run starts its threads only where they pay: handing packets from
// the thread that read them to another costs more processor time than the
// demultiplexing itself, so unless a second stream has work of its own to
// overlap, the run stays on the calling thread (with the threaded run's
// handling of errors).
class VDMultiStream : public VDLogging, public VDContainerBasic {
 public:
  static constexpr int kMaxStreams = 10;
  // How long a threaded run measures its processors on the calling thread
  // before it decides (shorter windows see too little of a sparse stream),
  // and which pieces it times.
  static constexpr double kProbeSeconds = 0.1;
  static constexpr int kProbeEvery = 8;
  // It decides sooner once every running stream has had this many pieces
  // timed: the timing costs light processors several percent of the run.
  static constexpr int kProbeSamples = 32;
  // Threads pay once the second busiest stream's own work, beyond reading its
  // bytes, reaches this multiple of the demultiplexing work: measured about
  // 0.7, they were a toss-up for half as much processor time again; from 1.0
  // on they saved a third of the wall time and more.
  static constexpr double kOwnWorkShare = 1.0;
  enum class ThreadUse { WhenTheyPay, Always };
  // Below this many buffered bytes a single-threaded run tops a stream up at once.
  static constexpr int kTopUpLevel = 2000;
  // A threaded reader holding the read lock reads at least this many packets
  // (and at most kMaxBatch) before it lets another reader in.
  static constexpr int kBatch = 32;
  static constexpr int kMaxBatch = 512;

  explicit VDMultiStream(VDLogger* logger);
  ~VDMultiStream() override;

  virtual int getStreamCount() { return streamCount; }
  virtual int getAudioStreamCount() { return audioStreamCount; }
  virtual int getVideoStreamCount() { return videoStreamCount; }
  // The n-th stream of a kind, counting from 0: codec 7 / index -1 when there
  // is none. These and getStream raise "First Pass has not been run" before
  // initialise().
  virtual int getAudioCodec(int n);
  virtual int getVideoCodec(int n);
  virtual int getAudioStreamIndex(int n);
  virtual int getVideoStreamIndex(int n);
  // A new, opened byte stream over the stream; the multistream keeps it.
  virtual VDByteStream* getStream(int index);
  virtual void deleteStream(int index);
  // Not owned; null detaches.
  virtual void setProcessor(int index, VDStreamProcessor* processor);
  virtual void process(bool singleThreaded);
  // WhenTheyPay (the default) or, for callers that know their processors are
  // heavy, threads for every processor.
  void setThreadUse(ThreadUse use) { threadUse = use; }
  // Whether the last threaded run started its threads.
  bool startedThreads() const { return threadsStarted; }
  // What the last threaded run measured before it decided, by stream: the
  // timed pieces and their work beyond reading (nanoseconds); and the
  // demultiplexing within those pieces.
  struct Probe {
    int timedPieces[kMaxStreams] = {};
    int64_t ownNanos[kMaxStreams] = {};
    int64_t demuxNanos = 0;
  };
  const Probe& lastProbe() const { return probeFigures; }
  virtual void initialise();
  virtual void firstPass() = 0;
  virtual void processSingleThreaded();
  virtual void processThreaded();
  // The payload of the stream's next packet (one packet per call); 0 once the
  // container has ended and nothing is queued for the stream.
  virtual int readBytes(int index, int n, unsigned char* dst, VDContainerContext& context);
  virtual bool isEOS() { return endOfContainer.load(); }
  // The next packet in file order, owned by the caller; null at the end.
  virtual VDPacket* readNextPacket() = 0;
  // Copies the packet's payload for the stream into dst and returns its
  // length (0 or less when it carries nothing for the stream).
  virtual int getPacketData(int index, VDPacket* packet, int n, unsigned char* dst) = 0;
  // The same, with the packet's context for the stream put in context; by
  // default the packet's own.
  virtual int getPacketDataWithContext(int index, VDPacket* packet, int n, unsigned char* dst,
                                       VDContainerContext& context);
  virtual unsigned long long getStreamLength() = 0;
  virtual void getMovieDesc(VDMovieDesc& desc) = 0;

  // For the demultiplexers. A stream beyond the tenth is refused: logged, -1.
  int addStream(int kind, int codec, unsigned id);
  int getStreamIndex(unsigned id);
  unsigned getStreamId(int index);
  void pushPacket(int index, VDPacket* packet);
  VDPacket* popPacket(int index);
  void checkFirstPass();

  // The container has ended and nothing is queued for the stream.
  bool isStreamEOS(int index);
  // A threaded run's processor has ended: later packets of its stream are dropped.
  void streamFinished(int index);

 protected:
  int32_t streamCount = 0;
  int32_t audioStreamCount = 0;
  int32_t videoStreamCount = 0;
  bool singleThreaded = true;
  uint32_t streamIds[kMaxStreams] = {};
  int32_t streamKinds[kMaxStreams] = {};
  int32_t streamCodecs[kMaxStreams] = {};
  VDMultiByteStream* streams[kMaxStreams] = {};
  std::deque<VDPacket*> packetQueues[kMaxStreams];
  VDStreamProcessor* processors[kMaxStreams] = {};
  std::atomic<bool> endOfContainer{false};
  bool firstPassDone = false;

 private:
  void checkIndex(int index) const;
  int nthOfKind(int kind, int n) const;
  int deliver(int index, VDPacket* packet, int n, unsigned char* dst, VDContainerContext& context);
  int readBytesThreaded(int index, int n, unsigned char* dst, VDContainerContext& context);
  // Moves everything queued for the stream to its taken packets under one lock.
  void takeQueued(int index);
  // With the read lock held: reads a batch of packets, keeps the stream's own
  // and hands the others' to their queues, one lock per stream.
  void readBatch(int index);
  void handOutBatch();
  int readBytesSingle(int index, int n, unsigned char* dst, VDContainerContext& context);
  // The stream whose processor runs next on the calling thread, -1 for none:
  // queued packets first, then the fullest ring.
  int nextToRun(VDStreamProcessor* const* running) const;
  // Runs pieces of the processors on the calling thread as stream threads
  // would: a processor that fails or ends is let go, its error kept; with
  // probe set, only until kProbeSeconds have passed (or every running stream
  // has kProbeSamples timed pieces), and answers whether
  // threads pay for the rest.
  bool runHere(VDStreamProcessor** running, std::string* errors, bool probe);
  // One thread for each processor still running; their errors by stream.
  void runThreads(VDStreamProcessor* const* running, std::string* errors);

  // Per multistream rather than named process-wide, so that unrelated clips
  // read on other task threads do not wait for each other.
  Mutex readLock;
  Mutex queueLocks[kMaxStreams];
  // Packets already moved out of a stream's queue, in order; touched only by
  // the stream's own reader, so a threaded reader locks the queue once for
  // all of them rather than once a packet.
  std::deque<VDPacket*> taken[kMaxStreams];
  // Under the read lock: packets of a batch for other streams, not yet queued.
  std::vector<VDPacket*> handOut[kMaxStreams];
  std::atomic<bool> finished[kMaxStreams] = {};
  // Single-threaded: streams whose readBytes is on the stack; a top-up of one
  // of them would refill a ring in the middle of its own refill.
  bool reading[kMaxStreams] = {};
  ThreadUse threadUse = ThreadUse::WhenTheyPay;
  bool threadsStarted = false;
  // While a threaded run measures: nanoseconds spent reading packets and
  // filling rings, and the depth of nested reads (a read tops up other rings).
  bool probing = false;
  int64_t demuxNanos = 0;
  int readDepth = 0;
  Probe probeFigures;
  // Byte streams replaced by a second getStream for the same index.
  std::vector<std::unique_ptr<VDMultiByteStream>> retired;
};
