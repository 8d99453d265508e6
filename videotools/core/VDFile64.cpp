// File access through plain descriptors with 64-bit offsets: open, read, write, seek and size.
#include "videotools/core/VDFile64.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "videotools/core/VDException.h"

// Plain descriptors with an explicit position: offsets are 64-bit whatever the
// C library's stream functions were built with, and reading and writing the
// same file need no repositioning between them.

VDFile64::~VDFile64() {
  // A failure to close is ignored here; a caller that needs the result calls close() first.
  if (fd >= 0) ::close(fd);
}

// Reopening closes the current file first. O_CLOEXEC keeps the descriptor out of programs started
// by exec. A directory can be opened read-only, so fstat rejects it with the same message.
void VDFile64::open(const char* path, bool forWriting) {
  if (fd >= 0) close();
  int opened = ::open(path, (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (opened < 0) throw VDException("Unable to open file");
  struct stat info;
  if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(opened);
    throw VDException("Unable to open file");
  }
  fd = opened;
  readOnly = !forWriting;
  // The read-ahead window and the position belonged to the previous file; the buffer itself stays
  // allocated.
  aheadLength = 0;
  position = 0;
  endOfFile = false;
}

int VDFile64::read(int n, unsigned char* dst) {
  if (fd < 0 || n <= 0) return 0;
  // A position above INT64_MAX cannot be passed as an off_t offset, so the read reports end of
  // file instead.
  if (position > static_cast<unsigned long long>(INT64_MAX)) {
    endOfFile = true;
    return 0;
  }
  if (!readOnly) return readDirect(n, dst);
  int total = 0;
  while (total < n) {
    // Bytes are served from the window while position lies inside it: with the window at 0 of
    // length 65536, position 65000 and n 2048, 536 bytes are copied, and the loop refills at 65536
    // for the other 1512.
    if (aheadLength > 0 && position >= aheadStart &&
        position < aheadStart + static_cast<unsigned long long>(aheadLength)) {
      const int offset = static_cast<int>(position - aheadStart);
      const int chunk = std::min(n - total, aheadLength - offset);
      std::memcpy(dst + total, ahead.get() + offset, static_cast<size_t>(chunk));
      total += chunk;
      position += static_cast<unsigned long long>(chunk);
      continue;
    }
    // A block at least as large as the read-ahead goes straight to its destination.
    if (n - total >= kReadAhead) return total + readDirect(n - total, dst + total);
    // The buffer is allocated on the first buffered read and then reused.
    if (!ahead) ahead = std::make_unique<unsigned char[]>(kReadAhead);
    // The window is cleared before pread, so a throw leaves no stale bytes to serve.
    aheadLength = 0;
    ssize_t got;
    do {
      got = ::pread(fd, ahead.get(), kReadAhead, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw VDStreamException("Unable to read file");
    // At end of file the loop stops and returns what it has copied so far.
    if (got == 0) {
      endOfFile = true;
      break;
    }
    aheadStart = position;
    // A short block is kept as it is; the next pass copies from it or, once position is past it,
    // reads again.
    aheadLength = static_cast<int>(got);
  }
  return total;
}

// Loops because pread may return fewer bytes than asked; it reads at the tracked position and does
// not move the descriptor's own offset.
int VDFile64::readDirect(int n, unsigned char* dst) {
  int total = 0;
  while (total < n) {
    ssize_t got = ::pread(fd, dst + total, static_cast<size_t>(n - total), static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw VDStreamException("Unable to read file");
    }
    if (got == 0) {
      endOfFile = true;
      break;
    }
    total += static_cast<int>(got);
    position += static_cast<unsigned long long>(got);
  }
  return total;
}

// Partial writes are continued until all n bytes are written; any other outcome throws, so the
// return value is always n.
int VDFile64::write(int n, const unsigned char* data) {
  if (n <= 0) return 0;
  if (fd < 0) throw VDStreamException("Unable to write file");
  int total = 0;
  while (total < n) {
    ssize_t put = ::pwrite(fd, data + total, static_cast<size_t>(n - total), static_cast<off_t>(position));
    if (put < 0) {
      if (errno == EINTR) continue;
      throw VDStreamException("Unable to write file");
    }
    // A write of zero bytes would never finish the loop, so it is treated as an error.
    if (put == 0) throw VDStreamException("Unable to write file");
    total += static_cast<int>(put);
    position += static_cast<unsigned long long>(put);
  }
  return n;
}

// Only the position moves: a target past the end is accepted and is noticed by the next read, and
// a window that is still held can serve reads after a seek back.
void VDFile64::seekAbsolute(unsigned long long pos) {
  position = pos;
  endOfFile = false;
}

void VDFile64::seekCurrent(long long offset) {
  long long target = static_cast<long long>(position) + offset;
  // A negative target clamps to 0: position 10 with offset -20 gives 0.
  position = target < 0 ? 0 : static_cast<unsigned long long>(target);
  endOfFile = false;
}

// Closing a file that is not open succeeds; any buffered window is dropped.
bool VDFile64::close() {
  if (fd < 0) return true;
  int rc = ::close(fd);
  fd = -1;
  aheadLength = 0;
  position = 0;
  endOfFile = false;
  return rc == 0;
}

unsigned long long VDFile64::getFileSize(const char* path) {
  struct stat info;
  // A null path, a failed stat or a file that is not regular, such as a pipe or a device, gives 0.
  if (path == nullptr || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<unsigned long long>(info.st_size);
}
