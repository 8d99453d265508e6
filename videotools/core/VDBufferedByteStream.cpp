// The ring-buffered reader: block refills, byte and block reads with their contexts, backing up.
#include "videotools/core/VDBufferedByteStream.h"

#include <algorithm>
#include <cstring>

#include "videotools/core/VDException.h"

VDBufferedByteStream::VDBufferedByteStream(int ringSize) : size(ringSize), refillSize(ringSize / 2) {
  // The refill's split at the ring's end relies on two minimum requests fitting.
  if (ringSize < 2 * kMinRequest) throw VDException("Buffer too small in Buffered Byte Stream");
  buffer = new unsigned char[static_cast<size_t>(ringSize)];
}

VDBufferedByteStream::~VDBufferedByteStream() { delete[] buffer; }

void VDBufferedByteStream::open() {
  streamPos = 0;
  readIndex = 0;
  count = 0;
  valid = 0;
  exhausted = false;
  iOpen();
}

void VDBufferedByteStream::close() { iClose(); }

void VDBufferedByteStream::emptyRing(unsigned long long position, bool atEnd) {
  streamPos = position;
  readIndex = 0;
  count = 0;
  valid = 0;
  exhausted = atEnd;
}

int VDBufferedByteStream::iReadBytes(int, unsigned char*) { throw VDException("Not Implemented"); }

int VDBufferedByteStream::iReadBytes(int n, unsigned char* dst, VDContainerContext& context) {
  context.clear();
  return iReadBytes(n, dst);
}

namespace {
// A source that claims more than it was asked for cannot be trusted with the
// ring's accounting.
int clampGot(int got, int asked) { return got < 0 ? 0 : (got > asked ? asked : got); }
}  // namespace

// New bytes always go to (readIndex + count) mod size, so nothing undelivered
// is overwritten: a first piece too short for a minimum request spills the rest
// of its request to the ring's start, and the second piece begins after it.
void VDBufferedByteStream::refill() {
  const int toRead = std::min(refillSize, size - count);
  if (toRead < 0) throw VDException("Buffer Overrun in Buffered Byte Stream");
  // Less room than one minimum request: the reader has plenty buffered.
  if (toRead < minRequest) return;

  const unsigned long long first = streamPos + static_cast<unsigned long long>(count);
  // readIndex < size and count <= size: one step back stays in the ring, and
  // spares a division on every refill.
  int write = readIndex + count;
  if (write >= size) write -= size;
  const int piece1 = std::min(toRead, size - write);
  VDContainerContext& context = incoming;
  int got;
  if (piece1 >= minRequest) {
    got = clampGot(iReadBytes(piece1, buffer + write, context), piece1);
  } else {
    // piece1 ends at the ring's end here and toRead >= minRequest, so the
    // spill fits at the ring's start.
    unsigned char block[kMinRequest];
    got = clampGot(iReadBytes(minRequest, block, context), minRequest);
    const int head = std::min(got, piece1);
    std::memcpy(buffer + write, block, static_cast<size_t>(head));
    std::memcpy(buffer, block + head, static_cast<size_t>(got - head));
  }
  addContext(context, first, got);

  const int rest = toRead - got;
  if (got >= piece1 && rest > minRequest) {
    context.clear();
    const int at = (write + got) % size;
    const int got2 = clampGot(iReadBytes(rest, buffer + at, context), rest);
    addContext(context, first + static_cast<unsigned long long>(got), got2);
    got += got2;
  }

  count += got;
  valid = std::min(size, valid + got);
  if (got < toRead && iIsEOS()) exhausted = true;
}

void VDBufferedByteStream::addContext(const VDContainerContext& context, unsigned long long first, int n) {
  if (context.getType() == 0 || n <= 0) return;
  const unsigned long long end = first + static_cast<unsigned long long>(n);
  if (!contexts.empty() && contexts.back().context == context) {
    contexts.back().end = end;
  } else {
    contexts.push_back(ContextRange{first, end, context});
  }
}

unsigned char VDBufferedByteStream::readByteSlow() {
  if (count == 0) {
    if (!exhausted) refill();
    // Also when a source delivered nothing without reporting its end: an
    // error is better than a reader spinning on an empty ring.
    if (count == 0) throw VDException("Stream Empty");
  }
  unsigned char b = buffer[readIndex];
  if (++readIndex == size) readIndex = 0;
  ++streamPos;
  --count;
  // Refilling at once lets isEOS answer true right after the last byte.
  if (count == 0 && !exhausted) refill();
  dropPassedContexts();
  return b;
}

const unsigned char* VDBufferedByteStream::peekRun(int& n) {
  if (count == 0 && !exhausted) {
    refill();
    if (count == 0 && !exhausted) throw VDException("Stream Empty");
  }
  n = std::min(count, size - readIndex);
  return buffer + readIndex;
}

int VDBufferedByteStream::readBytes(int n, unsigned char* dst) {
  if (n <= 0) return 0;
  // Most reads are small and lie in one piece inside what is buffered; a
  // transport packet's header is read four bytes at a time.
  if (n < count && n <= size - readIndex) {
    const unsigned char* from = buffer + readIndex;
    if (n <= 8) {
      for (int i = 0; i < n; ++i) dst[i] = from[i];
    } else {
      std::memcpy(dst, from, static_cast<size_t>(n));
    }
    skipPeeked(n);
    return n;
  }
  int taken = 0;
  while (taken < n) {
    if (count == 0) {
      if (exhausted) break;
      refill();
      if (count == 0) {
        if (exhausted) break;
        throw VDException("Stream Empty");
      }
    }
    const int chunk = std::min({n - taken, count, size - readIndex});
    std::memcpy(dst + taken, buffer + readIndex, static_cast<size_t>(chunk));
    readIndex += chunk;
    if (readIndex == size) readIndex = 0;
    streamPos += static_cast<unsigned long long>(chunk);
    count -= chunk;
    taken += chunk;
  }
  if (count == 0 && !exhausted) refill();
  dropPassedContexts();
  return taken;
}

void VDBufferedByteStream::backup(int n) {
  if (n <= 0) return;
  // Only bytes still in the ring behind the read position can be stepped back
  // over. Since valid <= size, a whole ring of undelivered bytes is the limit,
  // which keeps the promise of backupSize() even right after a refill.
  if (n > valid - count) throw VDException("Buffer depleted can't backup");
  streamPos -= static_cast<unsigned long long>(n);
  count += n;
  readIndex -= n;
  if (readIndex < 0) readIndex += size;
}

VDContainerContext VDBufferedByteStream::getCurrentContext() {
  if (!contexts.empty()) {
    const ContextRange& range = contexts.front();
    if (range.start <= streamPos && streamPos <= range.end) return range.context;
  }
  return VDContainerContext();
}
