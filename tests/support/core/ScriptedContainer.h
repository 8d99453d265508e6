#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/core/VDMultiStream.h"
#include "support/core/StreamTestSupport.h"

namespace streamtest {

// A container packet of the script: stream id, payload, context tag.
struct ScriptPacket {
  unsigned id;
  std::vector<uint8_t> payload;
  unsigned tag;
};

class ScriptedPacket : public VDPacket {
 public:
  explicit ScriptedPacket(const ScriptPacket* p) : p(p) {}
  void init() override {}
  int getPacketId() override { return static_cast<int>(p->id); }
  VDContainerContext getContainerContext() override { return tagged(p->tag); }
  const ScriptPacket* p;
};

struct ScriptStream {
  int kind;
  int codec;
  unsigned id;
};

// The double of a demultiplexer: a first pass that adds the scripted streams
// and a packet reader that walks the script in order.
class ScriptedContainer : public VDMultiStream {
 public:
  ScriptedContainer(std::vector<ScriptStream> streams, std::vector<ScriptPacket> packets, VDLogger* logger = nullptr)
      : VDMultiStream(logger), declared(std::move(streams)), script(std::move(packets)) {}

  void firstPass() override {
    for (const ScriptStream& s : declared) addStream(s.kind, s.codec, s.id);
  }
  VDPacket* readNextPacket() override {
    reads.fetch_add(1);
    if (singleThreaded) {
      for (int i = 0; i < streamCount; ++i) maxQueued = std::max(maxQueued, packetQueues[i].size());
    }
    if (yieldEvery > 0 && next % static_cast<size_t>(yieldEvery) == 0) std::this_thread::yield();
    if (next >= script.size()) return nullptr;
    return new ScriptedPacket(&script[next++]);
  }
  int getPacketData(int, VDPacket* packet, int n, unsigned char* dst) override {
    const auto& payload = static_cast<ScriptedPacket*>(packet)->p->payload;
    if (n < static_cast<int>(payload.size())) throw VDException("Read size too small reading test packet");
    if (!payload.empty()) std::memcpy(dst, payload.data(), payload.size());
    return static_cast<int>(payload.size());
  }
  unsigned long long getStreamLength() override {
    unsigned long long total = 0;
    for (const auto& p : script) total += p.payload.size();
    return total;
  }
  void getMovieDesc(VDMovieDesc&) override {}

  // Bytes and per-byte context tags a stream of the script carries, in order.
  std::vector<uint8_t> bytesOf(unsigned id) const {
    std::vector<uint8_t> out;
    for (const auto& p : script) {
      if (p.id == id) out.insert(out.end(), p.payload.begin(), p.payload.end());
    }
    return out;
  }
  std::vector<unsigned> tagsOf(unsigned id) const {
    std::vector<unsigned> out;
    for (const auto& p : script) {
      if (p.id == id) out.insert(out.end(), p.payload.size(), p.tag);
    }
    return out;
  }

  std::vector<ScriptStream> declared;
  std::vector<ScriptPacket> script;
  size_t next = 0;
  int yieldEvery = 0;
  std::atomic<int> reads{0};
  size_t maxQueued = 0;  // longest packet queue seen; single-threaded runs only
};

}  // namespace streamtest
