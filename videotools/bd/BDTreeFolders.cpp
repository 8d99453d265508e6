// The folder steps shared by the BDMV and BDAV handlers: the top folder, the tree's folders, backups and clip copies.
#include "videotools/bd/BDTreeFolders.h"

#include <cstdio>

#include "videotools/core/VDLogging.h"

namespace bdfile {

// Looks the folder up through the manager and throws, naming it, if it does not exist; otherwise
// logs and returns it.
VDFileDescPtr openTop(VDFileManager* manager, const VDLogging& logging, const char* top) {
  VDFileDescPtr folder = manager->getFile(top);
  if (!folder->exists()) throw VDException(("Top level " + std::string(top) + " directory does not exist").c_str());
  logging.log("Top Level %s directory Found", top);
  return folder;
}

VDFileDescPtr makeTreeFolders(VDFileManager* manager, const char* base, std::initializer_list<const char*> tops,
                              std::initializer_list<const char*> folders) {
  // The tops list must not be empty, because its first entry is always read.
  const char* first = *tops.begin();
  // Every top is removed, but only the first one is checked for absence before all of them are
  // remade.
  for (const char* top : tops) manager->getFile(top, base)->removeIfExists();
  if (manager->getFile(first, base)->exists()) {
    throw VDException(("Unable to remove existing " + std::string(first) + " directory.").c_str());
  }
  std::vector<VDFileDescPtr> made;
  for (const char* top : tops) made.push_back(manager->makeDirectory(manager->getFile(top, base)->getPath()));
  // The named folders go inside the first top; each other top gets only a BACKUP folder.
  for (const char* name : folders) manager->makeDirectory(name, made.front());
  for (size_t i = 1; i < made.size(); ++i) manager->makeDirectory("BACKUP", made[i]);
  // The first top's BACKUP is only looked up here, so folders must name it for CLIPINF and
  // PLAYLIST to have a parent.
  VDFileDescPtr backupDir = manager->getFile("BACKUP", made.front());
  manager->makeDirectory("CLIPINF", backupDir);
  manager->makeDirectory("PLAYLIST", backupDir);
  return std::move(made.front());
}

// Copies each named file from the top folder into its BACKUP folder under the same name; that
// folder must already exist, as makeTreeFolders makes it.
void backupFiles(VDFileManager* manager, const char* base, const char* top, std::initializer_list<const char*> names) {
  VDFileDescPtr folder = manager->getFile(top, base);
  VDFileDescPtr backupDir = manager->getFile("BACKUP", folder);
  for (const char* name : names) manager->copy(manager->getFile(name, folder), manager->getFile(name, backupDir));
}

BDStagedTree::Moves placeClips(VDFileManager* manager, const VDFileDescPtr& top, const std::vector<BDMVClip>& clips) {
  VDFileDescPtr stream = manager->getFile("STREAM", top);
  BDStagedTree::Moves moves;
  for (size_t i = 0; i < clips.size(); ++i) {
    // A clip uses its own number when positive, otherwise its 1-based position, so a third clip
    // numbered 0 becomes 00003.m2ts in STREAM.
    const int clip = clips[i].number > 0 ? clips[i].number : static_cast<int>(i + 1);
    char name[32];
    std::snprintf(name, sizeof(name), "%.5i.m2ts", clip);
    VDFileDescPtr target = manager->getFile(name, stream);
    // A move is left for last: a failed write must not take the clip with it.
    if (clips[i].move) {
      // Moves are only returned as from and to paths for the caller to carry out; copies are made
      // now.
      moves.emplace_back(clips[i].path, target->getPath());
    } else {
      manager->copyFile(clips[i].path, target, false);
    }
  }
  return moves;
}

}  // namespace bdfile
