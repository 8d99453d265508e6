#pragma once

#include <memory>

#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDByteStreamOut.h"

// One file or folder of a disc tree, which need not exist yet. The streams it
// hands out stay owned by the descriptor.
class VDFileDescImpl {
 public:
  virtual const char* getName() = 0;
  virtual const char* getPath() = 0;
  virtual bool isDirectory() = 0;
  // True for anything that is not a folder, a missing path included.
  virtual bool isFile() = 0;
  virtual bool exists() = 0;
  virtual bool remove() = 0;
  // Whether the path existed.
  virtual bool removeIfExists() = 0;
  // Each open closes and replaces the descriptor's previous stream of its kind.
  // Nothing is opened yet: the caller opens, uses and closes the stream.
  virtual VDFileStream* openRead() = 0;
  // Output replaces the file only when it is closed after a complete write.
  virtual VDByteStreamOut* openWrite() = 0;
  virtual VDFileStream* openReadWrite() = 0;
  virtual VDFileDescImpl* clone() = 0;
  virtual ~VDFileDescImpl() = default;
};

using VDFileDescPtr = std::unique_ptr<VDFileDescImpl>;
