#pragma once

#include <vector>

#include "videotools/bd/BDAVClipInfo.h"
#include "videotools/bd/BDAVIndex.h"
#include "videotools/bd/BDAVPlayList.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDStagedTree.h"
#include "videotools/bd/VDFileDescImpl.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/bd/VideoFormatHandler.h"
#include "videotools/core/VDLogging.h"

class VDParser;
class VDWriter;

// The handler of BDAV trees ("BDAV" with "info.bdav", "PLAYLIST", "CLIPINF",
// "STREAM" and "BACKUP"). Every line it logs goes through its logger; a null
// logger keeps it silent. The file manager is borrowed.
class BDAV : public VDLogging, public VideoFormatHandler {
 public:
  BDAV(VDFileManager* fileManager, VDLogger* logger);
  ~BDAV() override = default;
  BDAV(const BDAV&) = delete;
  BDAV& operator=(const BDAV&) = delete;

  // Appends the tree's play lists and clip information to the model. Like
  // adding a clip and writing, it first finishes (or undoes) a write that was
  // killed during its swap.
  void readInfo() override;
  // Built in a staging folder beside the old tree and swapped in by journaled
  // renames; the old "STREAM" clips are carried over. On failure the old tree stays.
  void writeInfo() override;
  VDFileManager* getFileManager() override { return fileManager; }
  void setFileManager(VDFileManager* manager) override { fileManager = manager; }
  // The next clip starts a new play list.
  virtual void closePlayList() { currentPlayList = -1; }
  void addClip(const char* path, bool move) override;
  void logDetails() override;
  void logPlayList(BDAVPlayList& playList);
  void logClipInfo(BDAVClipInfo& clipInfo);

  // info.bdav. Reading keeps the index's own fields but the header, and
  // appends the table's names and the extension entries.
  void readIndex(VDFileDescImpl& file);
  void readIndexData(const std::vector<unsigned char>& bytes);
  void writeIndex(VDFileDescImpl& file);
  std::vector<unsigned char> indexBytes();
  void writeUIAppInfo(VDWriter& writer);
  void writeTableOfPlaylists(VDWriter& writer);

  // Under the given folder of the root.
  void createTree(const char* base);
  void backup(const char* base);
  // The queued clips' copies into "STREAM" of the given "BDAV" folder; the
  // moves are returned as (source, destination) for the tree writer.
  BDStagedTree::Moves copyAddedClips(const VDFileDescPtr& bdav);

  void readPlayList(VDFileDescImpl& file, BDAVPlayList& playList);
  void readPlayListData(const std::vector<unsigned char>& bytes, BDAVPlayList& playList);
  void writePlayList(VDFileDescImpl& file, BDAVPlayList& playList);
  std::vector<unsigned char> playListBytes(BDAVPlayList& playList);
  void writeUIAppInfoPlayList(VDWriter& writer, BDAVPlayList& playList);
  void writePlayListBlock(VDWriter& writer, BDAVPlayList& playList);
  void writePlayListMarks(VDWriter& writer, BDAVPlayList& playList);

  void readClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo);
  void readClipInfoData(const std::vector<unsigned char>& bytes, BDAVClipInfo& clipInfo);
  void writeClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo);
  std::vector<unsigned char> clipInfoBytes(BDAVClipInfo& clipInfo);
  void writeClipInfoBlock(VDWriter& writer, BDAVClipInfo& clipInfo);
  void writeProgramInfo(VDWriter& writer, BDAVClipInfo& clipInfo);

  VDFileManager* fileManager;
  BDAVIndex index;
  std::vector<BDAVPlayList> playLists;
  std::vector<BDAVClipInfo> clipInfos;
  std::vector<BDMVClip> addedClips;
  // Position in playLists of the play list that takes new play items; -1 for none.
  int currentPlayList = -1;
  bool clipsAdded = false;
  // 0 = 60, 1 = 50, 2 = 24 pictures per second; set by addClip, read nowhere.
  uint32_t discFrameRate = 0;
};
