#pragma once

#include <cstdint>
#include <deque>

#include "videotools/core/VDByteStream.h"

// Ring-buffered base of the readable streams. The source is asked for large
// blocks (half a ring, never fewer than 500 bytes) so that a byte read costs
// an index step; the ring also lets the reader step back and remembers which
// container context each buffered byte came from.
class VDBufferedByteStream : public VDByteStream {
 public:
  explicit VDBufferedByteStream(int size);
  ~VDBufferedByteStream() override;
  VDBufferedByteStream(const VDBufferedByteStream&) = delete;
  VDBufferedByteStream& operator=(const VDBufferedByteStream&) = delete;

  void open() override;
  void close() override;
  bool isEOS() override { return exhausted && count == 0; }
  inline unsigned char readByte() final;
  int readBytes(int n, unsigned char* dst) final;
  int backupSize() override { return size / 2; }
  void backup(int n) override;
  unsigned long long getStreamPos() override { return streamPos; }
  VDContainerContext getCurrentContext() override;

  // What a subclass implements to supply bytes.
  virtual int iReadBytes(int n, unsigned char* dst);
  virtual int iReadBytes(int n, unsigned char* dst, VDContainerContext& context);
  virtual void iOpen() = 0;
  virtual void iClose() = 0;
  virtual bool iIsEOS() = 0;

  // Asks the source for more bytes; subclasses call it at the end of iOpen.
  void refill();
  // Bytes buffered and not yet delivered.
  int getCount() const { return count; }
  // The undelivered bytes that lie in one piece from the read position, left undelivered: n gets
  // their count, 0 only at the end of the stream. Valid until the next read.
  const unsigned char* peekRun(int& n);
  // The next n bytes in place when they lie in one piece with more buffered
  // after them, so that taking them needs no refill; null otherwise. Valid
  // until the next read. skipPeeked(n) then takes them as readBytes would.
  const unsigned char* peekWhole(int n) const {
    return n < count && n <= size - readIndex ? buffer + readIndex : nullptr;
  }
  inline void skipPeeked(int n);

  static constexpr int kMinRequest = 500;

 protected:
  // Forgets the buffered bytes, as a seek must; the next read refills.
  void emptyRing(unsigned long long position, bool atEnd);

  struct ContextRange {
    unsigned long long start;
    unsigned long long end;
    VDContainerContext context;
  };

  unsigned char* buffer;
  unsigned long long streamPos = 0;
  int32_t readIndex = 0;
  int32_t size;
  int32_t count = 0;
  bool exhausted = false;
  int32_t refillSize;
  int32_t minRequest = kMinRequest;
  std::deque<ContextRange> contexts;
  // Where a refill receives the context of its bytes. Kept from one refill to
  // the next: a source handing out the same context again then need not copy it.
  VDContainerContext incoming;
  // Bytes from the last reset to the write position that hold the stream's
  // data (at most size); bounds how far backup may go.
  int32_t valid = 0;

 private:
  unsigned char readByteSlow();
  void addContext(const VDContainerContext& context, unsigned long long first, int n);
  void dropPassedContexts() {
    while (!contexts.empty() && contexts.front().end < streamPos) contexts.pop_front();
  }
};

inline unsigned char VDBufferedByteStream::readByte() {
  if (count > 1) {
    unsigned char b = buffer[readIndex];
    if (++readIndex == size) readIndex = 0;
    ++streamPos;
    --count;
    if (!contexts.empty()) dropPassedContexts();
    return b;
  }
  return readByteSlow();
}

inline void VDBufferedByteStream::skipPeeked(int n) {
  readIndex += n;
  if (readIndex == size) readIndex = 0;
  streamPos += static_cast<unsigned long long>(n);
  count -= n;
  if (!contexts.empty()) dropPassedContexts();
}
