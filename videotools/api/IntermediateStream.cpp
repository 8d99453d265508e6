// One converted stream read from its extraction pipe and written to its intermediate file in the same pass.
#include "videotools/api/IntermediateStream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "videotools/api/VideoConverterException.h"
#include "videotools/core/Thread.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeIn.h"

IntermediateStream::IntermediateStream(VDPipeFile* pipe, const char* name, const Thread* producer)
    : VDBufferedByteStream(kRingSize), pipe(pipe), fileName(name ? name : ""), producer(producer) {}

IntermediateStream::~IntermediateStream() {
  if (fd >= 0) ::close(fd);
}

void IntermediateStream::createFile() {
  if (fd >= 0) closeFile();
  // The last run's file goes first: a file emptied in place and written again
  // is flushed to disk whole when it is closed (ext4 guards that pattern), a
  // cost the new file need not carry.
  ::unlink(fileName.c_str());
  fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw VDStreamException("Can't open file for writing");
  written = delivered = 0;
  pipeDone = false;
}

void IntermediateStream::closeFile() {
  if (fd < 0) return;
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) throw VDStreamException("Can't close file");
}

void IntermediateStream::store(const unsigned char* bytes, int n) {
  if (fd < 0) throw VDStreamException("Can't write to file");
  int done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw VDStreamException("Can't write to file");
    done += static_cast<int>(w);
  }
  written += static_cast<uint64_t>(n);
}

void IntermediateStream::endPipe() {
  if (pipeDone) return;
  pipe->getPipeIn()->close();
  pipeDone = true;
}

bool IntermediateStream::producerEnded() const {
  if (getUserAbort()) throw VideoConverterException("User Abort");
  if (producer == nullptr || !producer->isFinished()) return false;
  if (producer->hasError()) {
    char text[Thread::kErrorSize];
    throw VideoConverterException(producer->getError(text));
  }
  return true;
}

int IntermediateStream::pump(int waitMs) {
  if (pipeDone) return 0;
  if (spill.empty()) spill.resize(kPumpBlock);
  const int n = pipe->readAvailable(kPumpBlock, spill.data(), waitMs);
  if (n > 0) {
    store(spill.data(), n);
  } else if (pipe->isEOS()) {
    endPipe();
  }
  return n;
}

int IntermediateStream::iReadBytes(int n, unsigned char* dst) {
  if (n <= 0) return 0;
  bool ended = false;
  for (;;) {
    if (delivered < written) {
      // Bytes that went to the file while this stream waited on the other.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), written - delivered));
      const ssize_t r = ::pread(fd, dst, want, static_cast<off_t>(delivered));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) throw VDStreamException("Can't read back the intermediate file");
      delivered += static_cast<uint64_t>(r);
      return static_cast<int>(r);
    }
    if (pipeDone) return 0;
    const int got = pipe->readAvailable(n, dst, 0);
    if (got > 0) {
      store(dst, got);
      delivered += static_cast<uint64_t>(got);
      return got;
    }
    if (pipe->isEOS() || ended) {
      // A thread that ended without closing the pipe wrote all it will.
      endPipe();
      return 0;
    }
    // Nothing here yet: the extraction may be waiting for room in the other pipe.
    if (partner != nullptr && partner->pump(0) > 0) continue;
    if (producerEnded()) {
      ended = true;
      continue;
    }
    const int waited = pipe->readAvailable(n, dst, kIdleWaitMs);
    if (waited > 0) {
      store(dst, waited);
      delivered += static_cast<uint64_t>(waited);
      return waited;
    }
  }
}

void IntermediateStream::finishWith(IntermediateStream& other) {
  IntermediateStream* both[2] = {this, &other};
  bool ended = false;
  while (!pipeDone || !other.pipeDone) {
    int moved = 0;
    for (IntermediateStream* s : both) moved += s->pump(0);
    if (moved > 0) continue;
    if (ended) {
      // A full pass after the thread's end found nothing more.
      for (IntermediateStream* s : both) s->endPipe();
      break;
    }
    if (producerEnded()) {
      ended = true;
      continue;
    }
    IntermediateStream* open = pipeDone ? &other : this;
    open->pump(kIdleWaitMs);
  }
}
