// Writes one file, checking every write, the flush and the close.
#include "videotools/core/VDFileStreamOut.h"

#include "videotools/core/VDException.h"

VDFileStreamOut::VDFileStreamOut(const char* name) {
  std::snprintf(fileName, sizeof(fileName), "%s", name ? name : "");
}

// An output dropped without close() releases its handle; its data was not
// confirmed, and nobody is told it was.
VDFileStreamOut::~VDFileStreamOut() {
  if (handle) std::fclose(handle);
}

void VDFileStreamOut::open() {
  if (handle) close();
  handle = std::fopen(fileName, "wb");
  if (handle == nullptr) throw VDStreamException("Can't open file for writing");
}

void VDFileStreamOut::close() {
  if (handle == nullptr) return;
  FILE* closing = handle;
  handle = nullptr;
  const bool flushed = std::fflush(closing) == 0 && std::ferror(closing) == 0;
  const bool closed = std::fclose(closing) == 0;
  if (!flushed || !closed) throw VDStreamException("Can't close file");
}

void VDFileStreamOut::writeByte(unsigned char b) {
  if (handle == nullptr) throw VDStreamException("Can't write to file");
  if (std::fputc(b, handle) == EOF) throw VDStreamException("Can't write to file");
}

void VDFileStreamOut::writeBytes(int n, const unsigned char* data) {
  if (n <= 0) return;
  if (handle == nullptr) throw VDStreamException("Can't write to file");
  if (std::fwrite(data, 1, static_cast<size_t>(n), handle) != static_cast<size_t>(n)) {
    throw VDStreamException("Can't write to file");
  }
}
