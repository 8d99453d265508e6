#pragma once

#include <memory>
#include <string>

#include "videotools/bd/VDFileDescImpl.h"

class VDFileManager;

// A descriptor over a POSIX path.
class VDFileDescImplStd : public VDFileDescImpl {
 public:
  VDFileDescImplStd(VDFileManager* fileManager, std::string path);
  ~VDFileDescImplStd() override;

  const char* getName() override;
  const char* getPath() override { return path.c_str(); }
  bool isDirectory() override;
  bool isFile() override { return !isDirectory(); }
  bool exists() override;
  // A folder is emptied and removed, anything else unlinked; a symbolic link
  // is removed itself, never what it points to. Failures are not reported.
  bool remove() override;
  bool removeIfExists() override;
  VDFileStream* openRead() override;
  VDByteStreamOut* openWrite() override;
  VDFileStream* openReadWrite() override;
  VDFileDescImpl* clone() override;

 private:
  std::string path;
  VDFileManager* fileManager;
  std::unique_ptr<VDFileStream> input;
  std::unique_ptr<VDByteStreamOut> output;
};
