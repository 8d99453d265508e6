// The buffered reader of one file: opening, refills, seeking, and writing in place.
#include "videotools/core/VDFileStream.h"

#include <cstdio>

#include "videotools/core/VDException.h"

// The ring size goes to the buffered base class, and the name is cut to fit fileName.
VDFileStream::VDFileStream(const char* name, bool isWritable) : VDBufferedByteStream(kRingSize), writable(isWritable) {
  std::snprintf(fileName, sizeof(fileName), "%s", name ? name : "");
}

// The file is closed by close(); a stream dropped while open still releases
// its descriptor.
VDFileStream::~VDFileStream() { delete file; }

// The size is taken before the open; a file that is not regular gets length 0, so its first read
// already sets endOfFile.
void VDFileStream::iOpen() {
  length = VDFile64::getFileSize(fileName);
  delete file;
  file = new VDFile64();
  try {
    file->open(fileName, writable);
  } catch (const VDException& e) {
    delete file;
    file = nullptr;
    // The VDFile64 is released before the error is thrown again, and building the new exception
    // prints its message a second time.
    throw VDException(e.getText());
  }
  filePos = 0;
  endOfFile = false;
  refill();
}

int VDFileStream::iReadBytes(int n, unsigned char* dst) {
  if (endOfFile || file == nullptr) return 0;
  const int got = file->read(n, dst);
  filePos += static_cast<unsigned long long>(got);
  // End is reached when the file reports it or when filePos reaches the size taken at open; with
  // length 100, a read that brings filePos to 100 sets it.
  if (file->isEOF() || filePos >= length) endOfFile = true;
  return got;
}

void VDFileStream::iClose() {
  if (file == nullptr) return;
  const bool closed = file->close();
  delete file;
  file = nullptr;
  // The file is released before the throw, and a failed close raises only on a writable stream,
  // where written data may be lost.
  if (!closed && writable) throw VDStreamException("Unable to close file");
}

// Both the file and filePos move, and the ring is emptied at pos; seeking to length or beyond
// marks the end at once.
void VDFileStream::seekAbsolute(unsigned long long pos) {
  if (file) file->seekAbsolute(pos);
  filePos = pos;
  const bool atEnd = pos >= length;
  endOfFile = atEnd;
  emptyRing(pos, atEnd);
}

int VDFileStream::iWriteBytes(int n, const unsigned char* data) {
  // The writable check comes first, so a read-only stream always gets its own message, even when
  // it has no file open.
  if (!writable) throw VDException("File was not opened for writing");
  if (file == nullptr) throw VDStreamException("Unable to write file");
  return file->write(n, data);
}
