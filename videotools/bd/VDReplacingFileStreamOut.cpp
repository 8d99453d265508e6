// Writes to a temporary file beside the target and renames it over the target on a successful close.
#include "videotools/bd/VDReplacingFileStreamOut.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "videotools/bd/BDSystemError.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDTemporaryFile.h"

// A null path is kept as empty. The durable flag decides whether close calls fsync.
VDReplacingFileStreamOut::VDReplacingFileStreamOut(const char* path, bool sync)
    : path(path ? path : ""), durable(sync) {}

// Unless close succeeded, the temporary file is removed here and the target stays as it was.
VDReplacingFileStreamOut::~VDReplacingFileStreamOut() { discard(); }

// error is set before discard and the throw, so lastError reports it afterwards.
void VDReplacingFileStreamOut::fail(const char* text, int number) {
  error = number;
  discard();
  throw VDStreamException(bdfile::failureText(text, path, number).c_str());
}

void VDReplacingFileStreamOut::open() {
  // Any unfinished earlier write is dropped first, so reopening starts over.
  discard();
  error = 0;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file starts with "/d/.a.m2ts." for target "/d/a.m2ts" and ends in ".tmp".
  // Keeping it in the same folder keeps the final rename on one file system.
  fd = VDTemporaryFile::create(folder + "." + name + ".", ".tmp", tempPath);
  if (fd >= 0) {
    buffer.reserve(kBufferSize);
    return;
  }
  // errno is saved before fail runs discard, whose calls could change it.
  const int reason = errno;
  fail("Can't open file for writing", reason);
}

void VDReplacingFileStreamOut::flush() {
  size_t done = 0;
  // Loops over partial writes, and a write interrupted by EINTR is retried.
  while (done < buffer.size()) {
    const ssize_t wrote = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail("Can't write to file", errno);
    }
    // A write that takes nothing makes no progress: the device is full.
    if (wrote == 0) fail("Can't write to file", ENOSPC);
    done += static_cast<size_t>(wrote);
  }
  buffer.clear();
}

void VDReplacingFileStreamOut::close() {
  if (fd < 0) return;
  flush();
  if (durable && ::fsync(fd) != 0) fail("Can't close file", errno);
  const int closing = fd;
  // fd is cleared before close, so a failing close is not closed a second time by discard.
  fd = -1;
  if (::close(closing) != 0) fail("Can't close file", errno);
  if (::rename(tempPath.c_str(), path.c_str()) != 0) fail("Can't replace file", errno);
  // Once renamed, the temporary name no longer exists. Clearing it stops discard from unlinking
  // anything under that name later.
  tempPath.clear();
}

void VDReplacingFileStreamOut::writeByte(unsigned char b) { writeBytes(1, &b); }

void VDReplacingFileStreamOut::writeBytes(int n, const unsigned char* data) {
  if (n <= 0) return;
  if (fd < 0) {
    error = EBADF;
    throw VDStreamException(bdfile::failureText("Can't write to file", path, EBADF).c_str());
  }
  const size_t count = static_cast<size_t>(n);
  // With the 5000-byte chunks from copyFileContents, 13 chunks (65000 bytes) fit in the buffer,
  // and the 14th forces a flush. Data of 64 KiB or more is flushed straight through.
  if (buffer.size() + count > kBufferSize) flush();
  if (count >= kBufferSize) {
    buffer.assign(data, data + count);
    flush();
    return;
  }
  buffer.insert(buffer.end(), data, data + count);
}

void VDReplacingFileStreamOut::discard() {
  buffer.clear();
  if (fd >= 0) {
    ::close(fd);  // the data is being dropped: nobody needs its close status
    fd = -1;
  }
  if (!tempPath.empty()) {
    ::unlink(tempPath.c_str());
    tempPath.clear();
  }
}
