#pragma once

#include <string>
#include <utility>
#include <vector>

#include "videotools/bd/BDIndex.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDClipInfo.h"
#include "videotools/bd/BDObject.h"
#include "videotools/bd/BDPlayList.h"
#include "videotools/bd/VDFileDescImpl.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/bd/VideoFormatHandler.h"
#include "videotools/core/VDLogging.h"

class VDParser;
class VDWriter;

// The handler of BDMV trees. Every line it logs goes through its logger; a
// null logger keeps it silent. The file manager is borrowed.
class BDMV : public VDLogging, public VideoFormatHandler {
 public:
  BDMV(VDFileManager* fileManager, VDLogger* logger);
  ~BDMV() override = default;
  BDMV(const BDMV&) = delete;
  BDMV& operator=(const BDMV&) = delete;

  // Reading, adding a clip and writing first finish (or undo) a write that
  // was killed during its swap.
  void readInfo() override;
  // The new tree is built in a staging folder beside the old one and swapped
  // in by journaled renames; files of the old STREAM folder are carried over.
  // On any failure the old tree and the model stay as they were.
  void writeInfo() override;
  // Both take the folder, under the root, that holds "BDMV" and "CERTIFICATE".
  void createTree(const char* base);
  void backup(const char* base);
  // Builds the navigation for the queued clips and copies those that are not
  // moved into "STREAM"; the moves are returned as (source, destination).
  std::vector<std::pair<std::string, std::string>> createDefaultNavigation(const VDFileDescPtr& bdmv);
  VDFileManager* getFileManager() override { return fileManager; }
  void setFileManager(VDFileManager* manager) override { fileManager = manager; }
  void addClip(const char* path, bool move) override;
  void logDetails() override;
  void logPlayList(BDPlayList& playList);
  void logClipInfo(BDClipInfo& clipInfo);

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

  // A play list file; reading fills the given record.
  void readPlayList(VDFileDescImpl& file, BDPlayList& playList);
  void readPlayListData(const std::vector<unsigned char>& bytes, BDPlayList& playList);
  void writePlayList(VDFileDescImpl& file, BDPlayList& playList);
  std::vector<unsigned char> playListBytes(BDPlayList& playList);

  // A clip information file; reading fills the given record.
  void readClipInfo(VDFileDescImpl& file, BDClipInfo& clipInfo);
  void readClipInfoData(const std::vector<unsigned char>& bytes, BDClipInfo& clipInfo);
  void writeClipInfo(VDFileDescImpl& file, BDClipInfo& clipInfo);
  std::vector<unsigned char> clipInfoBytes(BDClipInfo& clipInfo);
  void readCPI(VDParser& parser, uint32_t address, BDClipInfo& clipInfo);
  void writeClipInfoBlock(VDWriter& writer, BDClipInfo& clipInfo);
  void writeSequenceInfo(VDWriter& writer, BDClipInfo& clipInfo);
  void writeProgramInfo(VDWriter& writer, BDClipInfo& clipInfo);
  void writeCPI(VDWriter& writer, BDClipInfo& clipInfo);

  VDFileManager* fileManager;
  BDIndex index;
  BDObject movieObjects;
  std::vector<BDPlayList> playLists;
  std::vector<BDClipInfo> clipInfos;
  std::vector<BDMVClip> addedClips;
  bool clipsAdded = false;
  // 0 = 60, 1 = 50, 2 = 24 pictures per second; set by addClip.
  uint32_t discFrameRate = 0;
};
