// Multiplexes an H.264 and an audio stream into an M2TS file of 192-byte source packets in aligned units.
#include "videotools/containers/VideoWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "videotools/containers/MTSPacketGenAudioAC3.h"
#include "videotools/containers/MTSPacketGenAudioLPCM.h"
#include "videotools/containers/MTSPacketGenNonData.h"
#include "videotools/containers/MTSPacketGenVideo.h"
#include "videotools/containers/MTSPacketList.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDClockTime.h"
#include "videotools/core/VDCodecDesc.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStreamOut.h"

namespace {

// Gathers the 192-byte source packets into large writes: one system call per
// packet would cost more than making it. Packets are made in place.
class BlockOut : public VDByteStreamOut {
 public:
  static constexpr size_t kBlock = 192 * 4096;

  explicit BlockOut(const char* name) : file(name), block(std::make_unique_for_overwrite<unsigned char[]>(kBlock)) {}
  // A write that fails on the way leaves the file with what came before it.
  ~BlockOut() override {
    try {
      flush();
    } catch (const VDException&) {
    }
  }
  void open() override { file.open(); }
  void close() override {
    flush();
    file.close();
  }
  void writeByte(unsigned char b) override { writeBytes(1, &b); }
  void writeBytes(int n, const unsigned char* data) override {
    while (n > 0) {
      const size_t take = std::min(static_cast<size_t>(n), kBlock - used);
      std::memcpy(block.get() + used, data, take);
      used += take;
      data += take;
      n -= static_cast<int>(take);
      if (used == kBlock) flush();
    }
  }
  // Room for n more bytes (at most a block), to be filled before the next call.
  unsigned char* claim(size_t n) {
    if (used + n > kBlock) flush();
    unsigned char* at = block.get() + used;
    used += n;
    return at;
  }
  const char* getName() override { return file.getName(); }

 private:
  void flush() {
    if (used == 0) return;
    const size_t n = used;
    used = 0;
    file.writeBytes(static_cast<int>(n), block.get());
  }

  VDFileStreamOut file;
  std::unique_ptr<unsigned char[]> block;
  size_t used = 0;
};

}  // namespace

VideoWriter::VideoWriter(const char* name) {
  std::strncpy(outputName, name ? name : "", kNameSize - 1);
  outputName[kNameSize - 1] = 0;
  auto made = std::make_unique<MTSPacketGenNonData>();
  tables = made.get();
  generators[0] = tables;
  owned.push_back(std::move(made));
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::addGenerator(std::unique_ptr<MTSPacketGen> generator) {
  generators[generatorCount++] = generator.get();
  owned.push_back(std::move(generator));
}

void VideoWriter::addStream(VDByteStream* input, VDCodecDesc& desc) {
  if (generatorCount >= kMaxGenerators) return;
  if (desc.kind == VDStreamKindVideo) {
    addGenerator(std::make_unique<MTSPacketGenVideo>(input, desc));
    tables->setVideo(MTSPacketGenVideo::kPID, desc);
  } else if (desc.kind == VDStreamKindAudio) {
    if (desc.codecId == VDCodecAC3)
      addGenerator(std::make_unique<MTSPacketGenAudioAC3>(input, desc));
    else if (desc.codecId == VDCodecLPCM)
      addGenerator(std::make_unique<MTSPacketGenAudioLPCM>(input, desc));
    tables->setAudio(MTSPacketGenAudio::kPID, desc);
  }
}

int VideoWriter::writePacketHeader(VDPacketMTS* packet, unsigned char* d) {
  d[0] = 0x47;
  d[1] = static_cast<unsigned char>((packet->transport_error_indicator & 1) << 7 |
                                    (packet->payload_unit_start_indicator & 1) << 6 |
                                    (packet->transport_priority & 1) << 5 | ((packet->PID >> 8) & 0x1F));
  d[2] = static_cast<unsigned char>(packet->PID & 0xFF);
  d[3] = static_cast<unsigned char>((packet->transport_scrambling_control & 3) << 6 |
                                    (packet->adaptationFieldPresent & 1) << 5 | (packet->payloadPresent & 1) << 4 |
                                    (packet->continuity_counter & 0x0F));
  int length = packet->payloadLength;
  if (length < 0) length = 0;
  if (length > VDPacketMTS::kPayloadSize) length = VDPacketMTS::kPayloadSize;
  std::memcpy(d + 4, packet->payload, static_cast<size_t>(length));
  return 4 + length;
}

void VideoWriter::makeSourcePacket(VDPacketMTS* packet, unsigned char* bytes) {
  MTSPacketGen::writeSourceHeader(packet->arrivalTime, bytes);
  const int n = writePacketHeader(packet, bytes + 4);
  // A short payload is padded with 0xFF.
  if (4 + n < kSourcePacketSize) std::memset(bytes + 4 + n, 0xFF, static_cast<size_t>(kSourcePacketSize - 4 - n));
}

void VideoWriter::writePacket(VDPacketMTS* packet, VDByteStreamOut* output) {
  unsigned char bytes[kSourcePacketSize];
  makeSourcePacket(packet, bytes);
  output->writeBytes(sizeof bytes, bytes);
  ++written;
}

void VideoWriter::write() {
  BlockOut output(outputName);
  output.open();
  MTSPacketList list;
  written = 0;
  // Elementary stream packets come finished; tables and clock references
  // are made here from their fields.
  auto emitFront = [&] {
    unsigned char* to = output.claim(kSourcePacketSize);
    if (VDPacketMTS* packet = list.front())
      makeSourcePacket(packet, to);
    else
      std::memcpy(to, list.frontSourcePacket(), kSourcePacketSize);
    list.popFront();
    ++written;
  };
  bool aborted = false;
  while (true) {
    if (getUserAbort()) {
      log("User Abort called, finishing ...");
      aborted = true;
      break;
    }
    MTSPacketGen* chosen = nullptr;
    double chosenMs = 0.0;
    bool dataRemains = false;
    double nextDataMs = 0.0;
    for (int i = 0; i < generatorCount; ++i) {
      VDClockTime* clock = generators[i]->getClock();
      if (clock == nullptr) continue;
      const double ms = clock->getMs();
      if (chosen == nullptr || ms < chosenMs) {
        chosen = generators[i];
        chosenMs = ms;
      }
      if (generators[i]->isDataStream()) {
        if (!dataRemains || ms < nextDataMs) nextDataMs = ms;
        dataRemains = true;
      }
    }
    // A stream whose next frame lies far ahead (a picture every few seconds,
    // time stamps of a damaged clip) would have the gap filled with tables and
    // clock references: past a short stretch the tables wait for the data.
    if (dataRemains && chosen == tables && nextDataMs - chosenMs > kLongestQuietMs) {
      tables->skipTo(nextDataMs);
      if (tables->getClock()->getMs() > chosenMs) continue;
    }
    if (!dataRemains) {
      while (!list.isEmpty()) {
        emitFront();
      }
      break;
    }
    while (!list.isEmpty() && list.frontTime() < chosenMs) {
      emitFront();
    }
    chosen->createPackets(list);
  }
  if (!aborted) {
    VDPacketMTS null;
    null.syncByte = 0x47;
    null.PID = 0x1FFF;
    null.payloadPresent = 1;
    null.payloadLength = VDPacketMTS::kPayloadSize;
    std::memset(null.payload, 0xFF, VDPacketMTS::kPayloadSize);
    while (written % 32 != 0) writePacket(&null, &output);
  }
  output.close();
}
