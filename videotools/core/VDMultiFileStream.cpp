// Reads the parts of a split clip end to end as one stream, seeking across the parts.
#include "videotools/core/VDMultiFileStream.h"

#include <cstdio>
#include <string>

#include "videotools/core/VDException.h"

VDMultiFileStream::VDMultiFileStream(int ringSize) : VDBufferedByteStream(ringSize) {
  for (int i = 0; i < kMaxFiles; ++i) {
    fileNames[i][0] = '\0';
    fileSizes[i] = 0;
    files[i] = nullptr;
  }
}

VDMultiFileStream::~VDMultiFileStream() {
  for (int i = 0; i < kMaxFiles; ++i) delete files[i];
}

void VDMultiFileStream::addFile(const char* name) {
  if (fileCount >= kMaxFiles) throw VDStreamException("Too many files in split file");
  std::snprintf(fileNames[fileCount], kNameSize, "%s", name ? name : "");
  fileSizes[fileCount] = 0;
  files[fileCount] = nullptr;
  ++fileCount;
}

void VDMultiFileStream::iOpen() {
  totalLength = 0;
  for (int i = 0; i < fileCount; ++i) {
    const unsigned long long partSize = VDFile64::getFileSize(fileNames[i]);
    if (partSize == 0) {
      // Parts opened so far would otherwise stay open with nobody to close them.
      iClose();
      throw VDStreamException("File does not exist");
    }
    totalLength += partSize;
    fileSizes[i] = partSize;
    delete files[i];
    files[i] = new VDFile64();
    try {
      files[i]->open(fileNames[i], false);
    } catch (const VDException&) {
      iClose();
      const std::string text = std::string("Can't open file ") + fileNames[i];
      throw VDStreamException(text.c_str());
    }
  }
  currentFile = 0;
  endOfFiles = false;
  refill();
}

// A request that reaches past a part continues in the next ones, so even parts
// of a few bytes fill whole requests.
int VDMultiFileStream::iReadBytes(int n, unsigned char* dst) {
  if (endOfFiles) return 0;
  int total = 0;
  while (total < n) {
    if (currentFile >= fileCount || files[currentFile] == nullptr) {
      endOfFiles = true;
      break;
    }
    total += files[currentFile]->read(n - total, dst + total);
    if (total == n) break;
    if (currentFile + 1 >= fileCount) {
      endOfFiles = true;
      break;
    }
    ++currentFile;
    if (files[currentFile]) files[currentFile]->seekAbsolute(0);
  }
  return total;
}

void VDMultiFileStream::iClose() {
  for (int i = 0; i < fileCount; ++i) {
    if (files[i] == nullptr) continue;
    files[i]->close();
    delete files[i];
    files[i] = nullptr;
  }
}

void VDMultiFileStream::seekAbsolute(unsigned long long pos) {
  unsigned long long start = 0;
  int part = 0;
  while (part < fileCount && start + fileSizes[part] <= pos) {
    start += fileSizes[part];
    ++part;
  }
  currentFile = part;
  const bool beyond = part >= fileCount;
  if (!beyond && files[part]) files[part]->seekAbsolute(pos - start);
  endOfFiles = beyond;
  emptyRing(pos, beyond);
}
