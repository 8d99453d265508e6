// Demultiplexing: stream table, per-stream packet queues, and running the processors on one or many threads.
#include "videotools/core/VDMultiStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "videotools/core/StreamThread.h"
#include "videotools/core/VDException.h"

VDMultiStream::VDMultiStream(VDLogger* logger) : VDLogging(logger) {}

VDMultiStream::~VDMultiStream() {
  for (int i = 0; i < kMaxStreams; ++i) {
    delete streams[i];
    for (VDPacket* packet : packetQueues[i]) delete packet;
    for (VDPacket* packet : taken[i]) delete packet;
    for (VDPacket* packet : handOut[i]) delete packet;
  }
}

void VDMultiStream::checkFirstPass() {
  if (!firstPassDone) throw VDException("First Pass has not been run");
}

void VDMultiStream::checkIndex(int index) const {
  if (index < 0 || index >= streamCount) throw VDException("Bad stream index");
}

int VDMultiStream::addStream(int kind, int codec, unsigned id) {
  if (streamCount >= kMaxStreams) {
    log("Error: too many streams, stream %u ignored", id);
    return -1;
  }
  const int index = streamCount;
  streamIds[index] = id;
  streamKinds[index] = kind;
  streamCodecs[index] = codec;
  ++streamCount;
  if (kind == 1) ++videoStreamCount;
  if (kind == 2) ++audioStreamCount;
  return index;
}

int VDMultiStream::getStreamIndex(unsigned id) {
  for (int i = 0; i < streamCount; ++i) {
    if (streamIds[i] == id) return i;
  }
  return -1;
}

unsigned VDMultiStream::getStreamId(int index) {
  checkIndex(index);
  return streamIds[index];
}

int VDMultiStream::nthOfKind(int kind, int n) const {
  if (n < 0) return -1;
  for (int i = 0; i < streamCount; ++i) {
    if (streamKinds[i] == kind && n-- == 0) return i;
  }
  return -1;
}

int VDMultiStream::getAudioCodec(int n) {
  checkFirstPass();
  const int index = nthOfKind(2, n);
  return index < 0 ? 7 : streamCodecs[index];
}

int VDMultiStream::getVideoCodec(int n) {
  checkFirstPass();
  const int index = nthOfKind(1, n);
  return index < 0 ? 7 : streamCodecs[index];
}

int VDMultiStream::getAudioStreamIndex(int n) {
  checkFirstPass();
  return nthOfKind(2, n);
}

int VDMultiStream::getVideoStreamIndex(int n) {
  checkFirstPass();
  return nthOfKind(1, n);
}

VDByteStream* VDMultiStream::getStream(int index) {
  checkFirstPass();
  checkIndex(index);
  auto made = std::make_unique<VDMultiByteStream>(this, index);
  made->open();
  // An earlier stream for the index may still be held by its reader.
  if (streams[index]) retired.emplace_back(streams[index]);
  streams[index] = made.release();
  return streams[index];
}

void VDMultiStream::deleteStream(int index) {
  if (index < 0 || index >= kMaxStreams || streams[index] == nullptr) return;
  VDMultiByteStream* stream = streams[index];
  streams[index] = nullptr;
  stream->close();
  delete stream;
}

void VDMultiStream::setProcessor(int index, VDStreamProcessor* processor) {
  checkIndex(index);
  processors[index] = processor;
}

void VDMultiStream::initialise() {
  firstPassDone = true;
  firstPass();
}

void VDMultiStream::process(bool single) {
  singleThreaded = single;
  initNamedLockTable();
  if (single) {
    processSingleThreaded();
  } else {
    processThreaded();
  }
}

void VDMultiStream::pushPacket(int index, VDPacket* packet) {
  ScopedLock lock(&queueLocks[index], !singleThreaded);
  packetQueues[index].push_back(packet);
}

VDPacket* VDMultiStream::popPacket(int index) {
  ScopedLock lock(&queueLocks[index], !singleThreaded);
  if (packetQueues[index].empty()) return nullptr;
  VDPacket* packet = packetQueues[index].front();
  packetQueues[index].pop_front();
  return packet;
}

bool VDMultiStream::isStreamEOS(int index) {
  // End first: every packet queued before the end was set is then visible.
  if (!endOfContainer.load()) return false;
  if (!taken[index].empty()) return false;
  ScopedLock lock(&queueLocks[index], !singleThreaded);
  return packetQueues[index].empty();
}

void VDMultiStream::streamFinished(int index) {
  if (index < 0 || index >= kMaxStreams) return;
  finished[index] = true;
  std::deque<VDPacket*> dropped;
  {
    ScopedLock lock(&queueLocks[index], !singleThreaded);
    dropped.swap(packetQueues[index]);
  }
  for (VDPacket* packet : dropped) delete packet;
  // The stream's own thread calls this, so its taken packets are its to drop.
  for (VDPacket* packet : taken[index]) delete packet;
  taken[index].clear();
}

int VDMultiStream::getPacketDataWithContext(int index, VDPacket* packet, int n, unsigned char* dst,
                                            VDContainerContext& context) {
  const int got = getPacketData(index, packet, n, dst);
  context = packet->takeContainerContext();
  return got;
}

int VDMultiStream::deliver(int index, VDPacket* packet, int n, unsigned char* dst, VDContainerContext& context) {
  std::unique_ptr<VDPacket> owned(packet);
  return getPacketDataWithContext(index, packet, n, dst, context);
}

namespace {
struct ReadingMark {
  bool* flag;
  bool was;
  explicit ReadingMark(bool* f) : flag(f), was(*f) { *f = true; }
  ~ReadingMark() { *flag = was; }
};
}  // namespace

int VDMultiStream::readBytes(int index, int n, unsigned char* dst, VDContainerContext& context) {
  checkIndex(index);
  if (!singleThreaded) return readBytesThreaded(index, n, dst, context);
  if (!probing || readDepth > 0) return readBytesSingle(index, n, dst, context);
  struct Timed {
    VDMultiStream* self;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timed() {
      --self->readDepth;
      self->demuxNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
    }
  } timed{this};
  ++readDepth;
  return readBytesSingle(index, n, dst, context);
}

// Only ever on the one thread of a single-threaded run, so the queues are
// used without their locks.
int VDMultiStream::readBytesSingle(int index, int n, unsigned char* dst, VDContainerContext& context) {
  ReadingMark mark(&reading[index]);
  std::deque<VDPacket*>& queue = packetQueues[index];
  for (;;) {
    // Left over from a threaded run on this multistream; they come first.
    if (!taken[index].empty()) {
      VDPacket* packet = taken[index].front();
      taken[index].pop_front();
      const int got = deliver(index, packet, n, dst, context);
      if (got > 0) return got;
      continue;
    }
    if (!queue.empty()) {
      VDPacket* queued = queue.front();
      queue.pop_front();
      const int got = deliver(index, queued, n, dst, context);
      if (got > 0) return got;
      continue;
    }
    if (endOfContainer.load()) return 0;
    VDPacket* packet = readNextPacket();
    if (packet == nullptr) {
      endOfContainer = true;
      return 0;
    }
    const int target = getStreamIndex(static_cast<unsigned>(packet->getPacketId()));
    if (target < 0 || streams[target] == nullptr || finished[target].load()) {
      delete packet;
      continue;
    }
    if (target != index) {
      packetQueues[target].push_back(packet);
      if (!reading[target] && streams[target]->getCount() < kTopUpLevel) streams[target]->refill();
      continue;
    }
    // Per stream, payloads are copied in file order.
    const int got = deliver(index, packet, n, dst, context);
    if (got > 0) return got;
  }
}

void VDMultiStream::takeQueued(int index) {
  ScopedLock lock(&queueLocks[index], true);
  if (taken[index].empty()) {
    taken[index].swap(packetQueues[index]);
  } else {
    taken[index].insert(taken[index].end(), packetQueues[index].begin(), packetQueues[index].end());
    packetQueues[index].clear();
  }
}

void VDMultiStream::handOutBatch() {
  for (int i = 0; i < streamCount; ++i) {
    if (handOut[i].empty()) continue;
    {
      ScopedLock lock(&queueLocks[i], true);
      packetQueues[i].insert(packetQueues[i].end(), handOut[i].begin(), handOut[i].end());
    }
    handOut[i].clear();
  }
}

void VDMultiStream::readBatch(int index) {
  bool ended = false;
  auto read = [&] {
    int own = 0;
    for (int count = 0; count < kMaxBatch; ++count) {
      // Enough for this reader, and enough read to be worth the lock.
      if (own > 0 && count >= kBatch) return;
      VDPacket* packet = readNextPacket();
      if (packet == nullptr) {
        ended = true;
        return;
      }
      const int target = getStreamIndex(static_cast<unsigned>(packet->getPacketId()));
      if (target < 0 || streams[target] == nullptr || finished[target].load()) {
        delete packet;
      } else if (target == index) {
        taken[index].push_back(packet);
        ++own;
      } else {
        handOut[target].push_back(packet);
      }
    }
  };
  // Packets read before a failure still belong to their streams.
  try {
    read();
  } catch (...) {
    handOutBatch();
    throw;
  }
  handOutBatch();
  // Only now: a reader that sees the end without the lock must find every
  // packet of the batch already queued.
  if (ended) endOfContainer = true;
}

// Per stream, packets reach their reader in file order: a batch's packets for
// other streams are queued before the read lock is let go, and a reader takes
// its queue, which holds only packets read before, ahead of reading more.
int VDMultiStream::readBytesThreaded(int index, int n, unsigned char* dst, VDContainerContext& context) {
  std::deque<VDPacket*>& mine = taken[index];
  for (;;) {
    if (mine.empty()) takeQueued(index);
    if (mine.empty()) {
      ScopedLock lock(&readLock, true);
      // Another reader may have queued packets for this stream while this
      // one waited for the lock, the container's last one included.
      takeQueued(index);
      if (mine.empty()) {
        if (endOfContainer.load()) return 0;
        readBatch(index);
      }
    }
    if (mine.empty()) continue;
    VDPacket* packet = mine.front();
    mine.pop_front();
    // Payloads are copied on the stream's own thread.
    const int got = deliver(index, packet, n, dst, context);
    if (got > 0) return got;
  }
}

int VDMultiStream::nextToRun(VDStreamProcessor* const* running) const {
  // A stream whose reader takes only a packet per refill would otherwise fall
  // ever further behind the others, which keep queuing its packets: memory
  // without bound.
  int best = -1;
  size_t bestQueued = 0;
  int bestCount = -1;
  for (int i = 0; i < streamCount; ++i) {
    if (running[i] == nullptr) continue;
    const size_t queued = packetQueues[i].size();
    const int buffered = streams[i] ? streams[i]->getCount() : 0;
    if (best < 0 || queued > bestQueued || (queued == bestQueued && buffered > bestCount)) {
      best = i;
      bestQueued = queued;
      bestCount = buffered;
    }
  }
  return best;
}

void VDMultiStream::processSingleThreaded() {
  for (int i = 0; i < streamCount; ++i) {
    if (processors[i]) processors[i]->init(getStream(i));
  }
  for (;;) {
    if (getUserAbort() || streamCount == 0) return;
    const int best = nextToRun(processors);
    if (best < 0) return;
    if (!processors[best]->runPiece()) {
      deleteStream(best);
      processors[best] = nullptr;
    }
  }
}

bool VDMultiStream::runHere(VDStreamProcessor** running, std::string* errors, bool probe) {
  using Clock = std::chrono::steady_clock;
  auto nanos = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); };
  const Clock::time_point start = Clock::now();
  // Every kProbeEvery-th piece is timed: timing every packet read would cost
  // a quarter of the demultiplexing.
  int64_t own[kMaxStreams] = {};
  int timed[kMaxStreams] = {};
  int pieces = 0;
  demuxNanos = 0;
  struct EndProbe {
    bool* flag;
    ~EndProbe() { *flag = false; }
  } endProbe{&probing};
  for (;;) {
    if (getUserAbort()) return false;
    const int index = nextToRun(running);
    if (index < 0) return false;
    probing = probe && pieces++ % kProbeEvery == 0;
    const Clock::time_point before = probing ? Clock::now() : Clock::time_point();
    const int64_t demuxBefore = demuxNanos;
    bool more = false;
    try {
      more = running[index]->runPiece();
    } catch (const VDException& e) {
      errors[index] = e.getText();
    } catch (...) {
      errors[index] = "Unknown Exception";
    }
    if (!more) {
      running[index] = nullptr;
      streamFinished(index);
    }
    if (!probing) continue;
    probing = false;
    const Clock::time_point after = Clock::now();
    own[index] += nanos(after - before) - (demuxNanos - demuxBefore);
    ++timed[index];
    bool sampled = true;
    for (int i = 0; i < streamCount; ++i) sampled = sampled && (running[i] == nullptr || timed[i] >= kProbeSamples);
    if (!sampled && after - start < std::chrono::duration<double>(kProbeSeconds)) continue;
    std::copy(own, own + kMaxStreams, probeFigures.ownNanos);
    std::copy(timed, timed + kMaxStreams, probeFigures.timedPieces);
    probeFigures.demuxNanos = demuxNanos;
    std::sort(own, own + kMaxStreams, [](int64_t a, int64_t b) { return a > b; });
    const bool pay = static_cast<double>(own[1]) >= kOwnWorkShare * static_cast<double>(demuxNanos);
    log("Threads %s: own work %.1f ms and %.1f ms, demultiplexing %.1f ms (timed pieces)",
        pay ? "pay" : "do not pay", static_cast<double>(own[0]) / 1e6, static_cast<double>(own[1]) / 1e6,
        static_cast<double>(demuxNanos) / 1e6);
    return pay;
  }
}

void VDMultiStream::processThreaded() {
  for (int i = 0; i < streamCount; ++i) {
    if (processors[i]) processors[i]->init(getStream(i));
  }
  threadsStarted = false;
  probeFigures = Probe();
  VDStreamProcessor* running[kMaxStreams] = {};
  std::string errors[kMaxStreams];
  int active = 0;
  for (int i = 0; i < streamCount; ++i) {
    running[i] = processors[i];
    if (running[i]) ++active;
  }
  bool threads = threadUse == ThreadUse::Always;
  if (!threads) {
    singleThreaded = true;
    if (active == 1) {
      // Nothing to overlap: the processor runs whole here, as its thread would.
      const int only = static_cast<int>(
          std::find_if(running, running + streamCount, [](VDStreamProcessor* p) { return p != nullptr; }) -
          running);
      try {
        running[only]->runTotal();
      } catch (const VDException& e) {
        errors[only] = e.getText();
      } catch (...) {
        errors[only] = "Unknown Exception";
      }
      streamFinished(only);
    } else {
      threads = runHere(running, errors, true);
      if (!threads) runHere(running, errors, false);
    }
  }
  if (threads) {
    singleThreaded = false;
    runThreads(running, errors);
  }
  // As with threads, every stream ran to its end; the last stream's error wins.
  for (int i = streamCount - 1; i >= 0; --i) {
    if (errors[i].empty()) continue;
    log("Detected Error in thread.");
    log("Error: %s", errors[i].c_str());
    throw VDException(errors[i].c_str());
  }
  log("Threads finished without error");
}

void VDMultiStream::runThreads(VDStreamProcessor* const* running, std::string* errors) {
  log("Starting threads");
  threadsStarted = true;
  std::vector<std::unique_ptr<StreamThread>> threads;
  for (int i = 0; i < streamCount; ++i) {
    threads.push_back(std::make_unique<StreamThread>(this, i));
    if (running[i] == nullptr) continue;
    threads.back()->processor = running[i];
    // A thread that cannot start completes at once with an error text.
    threads.back()->start();
  }
  char error[Thread::kErrorSize];
  for (int i = 0; i < streamCount; ++i) {
    if (running[i] == nullptr) continue;
    threads[static_cast<size_t>(i)]->wait();
    if (threads[static_cast<size_t>(i)]->hasError()) errors[i] = threads[static_cast<size_t>(i)]->getError(error);
  }
  log("Deleting threads");
  threads.clear();
}
