#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDStagedTree.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/core/VDException.h"

class VDLogging;

// The folder steps the BDMV and BDAV handlers take alike; top names the
// tree's folder under the root ("BDMV", "BDAV").
namespace bdfile {

// The top folder, which must exist ("Top level BDMV directory does not exist").
VDFileDescPtr openTop(VDFileManager* manager, const VDLogging& logging, const char* top);

// Reads each file of the folder under top whose name has the ending into a
// new record, made from its path, at the end of records; the folder must
// exist ("Missing CLIPINF directory").
template <class Record, class Read>
void readFolder(VDFileManager* manager, const VDFileDescPtr& top, const char* folder, const char* ending,
                std::vector<Record>& records, Read read) {
  VDFileDescPtr directory = manager->getFile(folder, top);
  if (!directory->isDirectory()) throw VDException(("Missing " + std::string(folder) + " directory").c_str());
  VDFileDescListPtr files = manager->listDirectory(directory, ("*" + std::string(ending)).c_str());
  for (auto& entry : files->entries) {
    VDFileDescPtr file(entry->clone());
    if (!hasEnding(file->getPath(), ending)) continue;
    records.emplace_back(file->getPath());
    read(*file, records.back());
  }
}

// Writes each record into the folder under top, under the record's file name.
template <class Record, class Write>
void writeFolder(VDFileManager* manager, const VDFileDescPtr& top, const char* folder, std::vector<Record>& records,
                 Write write) {
  VDFileDescPtr directory = manager->getFile(folder, top);
  for (Record& record : records) write(*manager->getFile(record.fileName, directory), record);
}

// Reads "CLIPINF" and then "PLAYLIST" of the top into the handler's clip
// information and play lists; play list files have the ending given.
template <class Handler>
void readRecords(Handler& handler, const VDFileDescPtr& top, const char* playListEnding) {
  readFolder(handler.fileManager, top, "CLIPINF", ".clpi", handler.clipInfos,
             [&handler](VDFileDescImpl& file, auto& clipInfo) { handler.readClipInfo(file, clipInfo); });
  readFolder(handler.fileManager, top, "PLAYLIST", playListEnding, handler.playLists,
             [&handler](VDFileDescImpl& file, auto& playList) { handler.readPlayList(file, playList); });
}

// Writes the handler's play lists into "PLAYLIST" and its clip information
// into "CLIPINF" of the top.
template <class Handler>
void writeRecords(Handler& handler, const VDFileDescPtr& top) {
  writeFolder(handler.fileManager, top, "PLAYLIST", handler.playLists,
              [&handler](VDFileDescImpl& file, auto& playList) { handler.writePlayList(file, playList); });
  writeFolder(handler.fileManager, top, "CLIPINF", handler.clipInfos,
              [&handler](VDFileDescImpl& file, auto& clipInfo) { handler.writeClipInfo(file, clipInfo); });
}

// Removes the tops under base and makes them again, the first with the
// folders and a "BACKUP" holding "CLIPINF" and "PLAYLIST", the others with a
// "BACKUP" each; returns the first.
VDFileDescPtr makeTreeFolders(VDFileManager* manager, const char* base, std::initializer_list<const char*> tops,
                              std::initializer_list<const char*> folders);

// Copies the named files and folders of the top under base into its "BACKUP".
void backupFiles(VDFileManager* manager, const char* base, const char* top, std::initializer_list<const char*> names);

// Copies the queued clips into "STREAM" of the top as "%.5i.m2ts" of their
// numbers; the moves are returned as (source, destination) instead.
BDStagedTree::Moves placeClips(VDFileManager* manager, const VDFileDescPtr& top, const std::vector<BDMVClip>& clips);

}  // namespace bdfile
