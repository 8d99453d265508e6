#pragma once

#include "videotools/bd/VDFileDescImpl.h"
#include "videotools/bd/VDFileDescListImpl.h"

// Every file and folder of a disc tree is reached through one of these.
// Returned descriptors and lists belong to the caller; descriptor arguments
// are borrowed.
class VDFileManager {
 public:
  virtual ~VDFileManager() = default;

  virtual VDFileDescPtr getFile(const char* name) = 0;
  virtual VDFileDescPtr getFile(const char* name, const char* folder) = 0;
  virtual VDFileDescPtr getFile(const char* name, const VDFileDescPtr& parent) = 0;
  // Every entry but "." and ".."; the pattern is not applied and nothing is sorted.
  virtual VDFileDescListPtr listDirectory(const VDFileDescPtr& folder, const char* pattern) = 0;
  virtual VDFileDescPtr makeDirectory(const char* name) = 0;
  virtual VDFileDescPtr makeDirectory(const char* name, const VDFileDescPtr& parent) = 0;
  virtual void copyFile(const char* source, const VDFileDescPtr& destination, bool move) = 0;
  virtual void copy(const VDFileDescPtr& source, const VDFileDescPtr& destination) = 0;
};
