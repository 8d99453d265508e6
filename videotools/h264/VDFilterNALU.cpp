// Splits an H.264 stream into NAL units, inserting delimiters and out-of-band parameter sets per access unit.
#include "videotools/h264/VDFilterNALU.h"

#include <algorithm>
#include <cstring>

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/NalUnitType.h"
#include "videotools/h264/ZeroPairScan.h"

namespace {

// Handed-out copies carry the context of the unit they copy.
void copyUnit(VDPacketNALU& dst, const VDPacketNALU& src) {
  dst = src;
  dst.context = src.context;
}

std::unique_ptr<VDPacketNALU> cloneUnit(const VDPacketNALU& src) {
  auto copy = std::make_unique<VDPacketNALU>();
  copyUnit(*copy, src);
  return copy;
}

}  // namespace

VDFilterNALU::VDFilterNALU(VDByteStream* source, int sizeLength)
    : VDFilter(source, nullptr), naluSizeLength(sizeLength) {
  if (naluSizeLength < 0 || naluSizeLength > 4) throw VDException("NAL length prefix size out of range");
}

VDFilterNALU::~VDFilterNALU() = default;

void VDFilterNALU::addParameterSet(VDPacketNALU* unit) {
  if (unit != nullptr) parameterSets.push_back(unit);
}

namespace {

// Per-byte access to the source, for the start code in front of a unit. Ring-buffered streams are
// read through their inline readByte and asked for their end only when their ring is empty; any
// other stream through its virtual calls.
struct AnyStream {
  VDByteStream* s;
  bool atEnd() { return s->isEOS(); }
  unsigned char next() { return s->readByte(); }
};
struct RingStream {
  VDBufferedByteStream* s;
  bool atEnd() { return s->getCount() == 0 && s->isEOS(); }
  unsigned char next() { return s->readByte(); }
};

// Makes room for at least one byte more than n, up to the reader's bound. Units are mostly small:
// the buffer grows with the largest one seen instead of being reserved whole up front.
unsigned char* growBuffer(std::vector<unsigned char>& buffer, int n) {
  if (n >= VDFilterNALU::kBufferSize) throw VDException("NAL unit too large");
  size_t want = std::max<size_t>(buffer.size() * 2, 4096);
  buffer.resize(std::min<size_t>(want, VDFilterNALU::kBufferSize));
  return buffer.data();
}

// The index in w[0, m) of the 01 of the first 00 00 01 whose zeros lie in the body buf[start, n)
// followed by w; -1 when there is none.
int findStartCode(const unsigned char* buf, int start, int n, const unsigned char* w, int m) {
  const bool zero1 = n - 1 >= start && buf[n - 1] == 0;
  const bool zero2 = zero1 && n - 2 >= start && buf[n - 2] == 0;
  if (m > 0 && w[0] == 1 && zero2) return 0;
  if (m > 1 && w[1] == 1 && w[0] == 0 && zero1) return 1;
  // Every later 01 of a start code stands behind a pair of zeros within w.
  int from = 0;
  while (from + 2 < m) {
    const int z = from + static_cast<int>(findZeroPair(w + from, static_cast<size_t>(m - 1 - from)));
    if (z + 2 >= m) break;
    if (w[z + 2] == 1) return z + 2;
    from = z + 1;
  }
  return -1;
}

// A unit's body after its start code, read in blocks up to the next start code, which goes back to
// the stream; n is the end of what buffer holds. A ring-buffered stream is scanned where its bytes
// lie and hands over only the body's, so its container contexts stay where the unit ends; any
// other stream is read ahead by what it can step back and given the rest back.
void scanBody(VDBufferedByteStream* ring, VDByteStream* source, std::vector<unsigned char>& buffer, int start,
              int& n) {
  int capacity = static_cast<int>(buffer.size());
  int block = 4096;
  for (;;) {
    const unsigned char* w = nullptr;
    int m = 0;
    if (ring) {
      w = ring->peekRun(m);
      if (m == 0) return;
    } else if (source->isEOS()) {
      return;
    }
    if (n >= capacity) {
      growBuffer(buffer, n);
      capacity = static_cast<int>(buffer.size());
    }
    unsigned char* buf = buffer.data();
    int found = -1;
    if (ring) {
      m = std::min(m, capacity - n);
      found = findStartCode(buf, start, n, w, m);
      const int take = found >= 0 ? found + 1 : m;
      ring->readBytes(take, buf + n);
      n += take;
    } else {
      // The start code's zeros may lie before this block: at most three bytes more go back.
      const int ask = std::max(1, std::min({block, capacity - n, source->backupSize() - 3}));
      block = std::min(2 * block, 1 << 16);
      m = source->readBytes(ask, buf + n);
      found = findStartCode(buf, start, n, buf + n, m);
      if (found < 0) {
        n += m;
        if (m < ask) return;  // the stream's end
        continue;
      }
      n += found + 1;
    }
    if (found < 0) continue;
    // A four-byte start code is preferred, so zeros in front of it stay with this unit.
    const int codeLength = (n - start >= 4 && buf[n - 4] == 0) ? 4 : 3;
    source->backup(codeLength + (ring ? 0 : m - found - 1));
    n -= codeLength;
    return;
  }
}

// One start-code unit into buffer: returns false at the normal end of the stream, else the unit's
// start index in buffer and its byte count (0 for a start code straight after another).
template <class Stream>
bool scanAnnexB(Stream in, VDBufferedByteStream* ring, VDByteStream* source, std::vector<unsigned char>& buffer,
                VDPacketNALU& packet, int& start, int& count) {
  unsigned char* buf = buffer.data();
  int capacity = static_cast<int>(buffer.size());
  int n = 0;
  while (!in.atEnd()) {
    if (n >= capacity) {
      buf = growBuffer(buffer, n);
      capacity = static_cast<int>(buffer.size());
    }
    buf[n] = in.next();
    if (buf[n++] != 0) break;
  }
  if (in.atEnd()) {
    if (n == 0) return false;
    throw VDException("GetAnnexbNALU can't read start code");
  }
  packet.context = source->getCurrentContext();
  if (buf[n - 1] != 0x01) throw VDException("GetAnnexbNALU: no Start Code at the begin of the NALU");
  if (n < 3) throw VDException("GetAnnexbNALU: no Start Code at the begin of the NALU, return -1\n");
  start = n;
  packet.startCodeLength = (n == 3) ? 3 : 4;
  scanBody(ring, source, buffer, start, n);
  count = n - start;
  return true;
}

}  // namespace

bool VDFilterNALU::GetAnnexbNALU(VDPacketNALU& packet) {
  auto* ring = dynamic_cast<VDBufferedByteStream*>(source);
  for (;;) {
    packet.init();
    int start = 0, count = 0;
    bool got = ring ? scanAnnexB(RingStream{ring}, ring, source, buffer, packet, start, count)
                    : scanAnnexB(AnyStream{source}, nullptr, source, buffer, packet, start, count);
    if (!got) return false;
    if (count == 0) continue;  // a start code straight after another: nothing to hand out
    packet.setData(buffer.data() + start, count, true);
    return true;
  }
}

bool VDFilterNALU::readLengthPrefixedNALU(VDPacketNALU& packet) {
  for (;;) {
    if (source->isEOS()) return false;
    uint32_t size = 0;
    for (int i = 0; i < naluSizeLength; i++) {
      if (source->isEOS()) return false;  // a cut length prefix ends the stream
      size = (size << 8) | source->readByte();
    }
    if (size > static_cast<uint32_t>(kBufferSize)) throw VDException("NAL unit too large");
    if (size == 0) continue;
    // The buffer grows with the bytes that really arrive, not with what a prefix claims.
    size_t have = 0;
    while (have < size) {
      if (buffer.size() <= have) buffer.resize(std::min<size_t>(size, std::max<size_t>(2 * have, 65536)));
      int take = static_cast<int>(std::min<size_t>(size, buffer.size()) - have);
      int got = source->readBytes(take, buffer.data() + have);
      if (got > 0) have += got;
      // A unit cut short by the end of the stream keeps the bytes that are there.
      if (got < take) break;
    }
    if (have == 0) return false;
    packet.setData(buffer.data(), static_cast<int>(have), true);
    return true;
  }
}

bool VDFilterNALU::readUnit(VDPacketNALU& packet) {
  return naluSizeLength > 0 ? readLengthPrefixedNALU(packet) : GetAnnexbNALU(packet);
}

bool VDFilterNALU::startsAccessUnit(const VDPacketNALU& unit, int last) const {
  int cur = unit.nal_unit_type;
  if (cur == NAL_ACCESS_UNIT_DELIMITER || last == 0) return true;
  if (!isSliceNal(last)) return false;
  if (isSliceNal(cur)) {
    if (unit.length < 2) return false;
    VDParser p(unit.data + 1, static_cast<unsigned>(unit.length - 1), nullptr);
    return p.ue() == 0;
  }
  // End of sequence, end of stream and filler data close the access unit they follow.
  return cur != 10 && cur != 11 && cur != 12;
}

bool VDFilterNALU::isNewAccessUnit(const VDPacketNALU& unit) { return startsAccessUnit(unit, lastNalType); }

bool VDFilterNALU::readNextNALU(VDPacketNALU& packet) {
  if (emitParameterSets && nextParameterSet < parameterSets.size()) {
    const VDPacketNALU* set = parameterSets[nextParameterSet++];
    packet = *set;
    lastNalType = packet.nal_unit_type;
    return true;
  }
  if (!pending.empty()) {
    copyUnit(packet, *pending.front());
    pending.pop_front();
    lastNalType = packet.nal_unit_type;
    return true;
  }
  if (!readUnit(packet)) return false;
  if (!insertAUDs) {
    lastNalType = packet.nal_unit_type;
    return true;
  }
  if (packet.nal_unit_type == NAL_ACCESS_UNIT_DELIMITER) {
    insertAUDs = false;
    emitParameterSets = true;
    lastNalType = 9;
    return true;
  }
  if (!startsAccessUnit(packet, lastNalType)) {
    lastNalType = packet.nal_unit_type;
    return true;
  }

  // A new access unit: hold its units back up to its first slice and hand out a delimiter first.
  pending.push_back(cloneUnit(packet));
  while (!isSliceNal(packet.nal_unit_type) && pending.size() < kMaxPending) {
    packet.init();
    if (!readUnit(packet)) {
      // The stream ended without another picture: what was held back is handed out as it is.
      copyUnit(packet, *pending.front());
      pending.pop_front();
      lastNalType = packet.nal_unit_type;
      return true;
    }
    pending.push_back(cloneUnit(packet));
  }
  VDContainerContext keep = packet.context;
  packet.init();
  unsigned char aud[2] = {0x09, 0x50};
  packet.setData(aud, 2, false);
  packet.context = keep;
  lastNalType = 9;
  emitParameterSets = true;
  return true;
}

bool VDFilterNALU::getNextPacket(VDPacketNALU& packet) {
  if (!peeked.empty()) {
    copyUnit(packet, *peeked.front());
    peeked.pop_front();
    return true;
  }
  return readNextNALU(packet);
}

bool VDFilterNALU::peekPacket(VDPacketNALU& packet, int n) {
  if (n < 0) return false;
  while (peeked.size() < static_cast<size_t>(n) + 1) {
    auto unit = std::make_unique<VDPacketNALU>();
    if (!readNextNALU(*unit)) return false;
    peeked.push_back(std::move(unit));
  }
  copyUnit(packet, *peeked[n]);
  return true;
}

void VDFilterNALU::pushFront(const VDPacketNALU& packet) { peeked.push_front(cloneUnit(packet)); }

void VDFilterNALU::checkSplitFile() {
  // Looks no further than this many units for the parameter sets.
  const int kMaxLook = 1000;
  int sps = -1, pps = -1, slice = -1;
  VDPacketNALU unit;
  for (int i = 0; i < kMaxLook && (sps < 0 || pps < 0); i++) {
    if (!peekPacket(unit, i)) break;
    int type = unit.nal_unit_type;
    if (type == NAL_SPS && sps < 0) sps = i;
    if (type == NAL_PPS && pps < 0) pps = i;
    if ((isSliceNal(type) && slice < 0) || type == NAL_IDR_SLICE) slice = i;
  }
  if (sps < 0 || pps < 0 || slice < 0 || (slice > sps && slice > pps)) return;
  auto spsCopy = cloneUnit(*peeked[sps]);
  auto ppsCopy = cloneUnit(*peeked[pps]);
  pushFront(*ppsCopy);
  pushFront(*spsCopy);
}

VDFilterNALU* createNALReader(VDByteStream* stream, VDContainer* container) {
  auto reader = std::make_unique<VDFilterNALU>(stream, container ? container->h264_naluSizeLength() : 0);
  if (container && container->h264_hasExternalParameterSets()) {
    reader->addParameterSet(container->h264_getExternalSPS());
    reader->addParameterSet(container->h264_getExternalPPS());
  }
  return reader.release();
}
