#pragma once

#include <vector>

#include "videotools/bd/BDIndex.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDObject.h"
#include "videotools/bd/VDFileDescImpl.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/bd/VideoFormatHandler.h"
#include "videotools/core/VDLogging.h"

class VDWriter;

// The handler of BDMV trees. Every line it logs goes through its logger; a
// null logger keeps it silent. The file manager is borrowed.
class BDMV : public VDLogging, public VideoFormatHandler {
 public:
  BDMV(VDFileManager* fileManager, VDLogger* logger);
  ~BDMV() override = default;
  BDMV(const BDMV&) = delete;
  BDMV& operator=(const BDMV&) = delete;

  void readInfo() override;
  void writeInfo() override;
  VDFileManager* getFileManager() override { return fileManager; }
  void setFileManager(VDFileManager* manager) override { fileManager = manager; }
  void addClip(const char* path, bool move) override;
  void logDetails() override;

  // index.bdmv. Reading appends the file's titles and replaces the two entries;
  // what was read before a failure stays in the model.
  void readIndex(VDFileDescImpl& file);
  // The same from the file's bytes.
  void readIndexData(const std::vector<unsigned char>& bytes);
  void writeIndex(VDFileDescImpl& file);
  void writeIndexes(VDWriter& writer);
  void writeAppInfo(VDWriter& writer);

  // MovieObject.bdmv. Reading appends the file's movie objects.
  void readMovieObjects(VDFileDescImpl& file);
  void readMovieObjectData(const std::vector<unsigned char>& bytes);
  void writeMovieObjects(VDFileDescImpl& file);
  void writeMovieObjectList(VDWriter& writer);

  VDFileManager* fileManager;
  BDIndex index;
  BDObject movieObjects;
  std::vector<BDMVClip> addedClips;
  bool clipsAdded = false;
  // 0 = 60, 1 = 50, 2 = 24 pictures per second; set by addClip.
  uint32_t discFrameRate = 0;
};
