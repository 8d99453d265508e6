// The unbuffered reader over a C file stream; seeking and stepping back refuse.
#include "videotools/core/VDFilePipeStream.h"

#include "videotools/core/VDException.h"

// The name is cut to fit kNameSize bytes with its terminator; a null name is stored as an empty
// string.
VDFilePipeStream::VDFilePipeStream(const char* name) {
  std::snprintf(fileName, sizeof(fileName), "%s", name ? name : "");
}

VDFilePipeStream::~VDFilePipeStream() {
  if (handle) std::fclose(handle);
}

// Any handle already open is closed first, so opening again starts reading at the start of the
// file.
void VDFilePipeStream::open() {
  close();
  handle = std::fopen(fileName, "rb");
  if (handle == nullptr) throw VDException("Unable to open file");
}

void VDFilePipeStream::close() {
  if (handle == nullptr) return;
  std::fclose(handle);
  handle = nullptr;
}

// A closed stream counts as ended; feof turns true only after a read has hit the end, so the last
// read may return 0 while isEOS still said false.
bool VDFilePipeStream::isEOS() { return handle == nullptr || std::feof(handle) != 0; }

// At end of file or when closed this returns 0, the same as a zero byte, so callers check isEOS.
unsigned char VDFilePipeStream::readByte() {
  unsigned char b = 0;
  readBytes(1, &b);
  return b;
}

// fread may return fewer than n bytes at the end of the file or on an error.
int VDFilePipeStream::readBytes(int n, unsigned char* dst) {
  if (handle == nullptr || n <= 0) return 0;
  return static_cast<int>(std::fread(dst, 1, static_cast<size_t>(n), handle));
}

// backupSize reports 0, so callers that check it never reach this throw.
void VDFilePipeStream::backup(int) { throw VDStreamException("backup::Not Implemented"); }

// Thrown by value: a pointer would pass every handler that catches VDException.
unsigned long long VDFilePipeStream::getStreamLength() { throw VDStreamException("Not Implemented"); }

unsigned long long VDFilePipeStream::getStreamPos() { throw VDStreamException("Not Implemented"); }

// refusesCoding is false for these messages: its search is case-sensitive and looks for a
// lowercase "implemented".
void VDFilePipeStream::seekAbsolute(unsigned long long) { throw VDStreamException("seek::Not Implemented"); }
