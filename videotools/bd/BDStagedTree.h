#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "videotools/bd/VDFileManager.h"

// Writes a disc tree beside the live one and swaps it in by renames, so that
// a failure at any step leaves the old tree as it was. The clips of the old
// "STREAM" folder are carried into the new one; a clip of the same name is
// refused before anything is renamed.
class BDStagedTree {
 public:
  using Moves = std::vector<std::pair<std::string, std::string>>;

  // tops: the folders under the root that make the tree, the first holding "STREAM".
  BDStagedTree(VDFileManager* manager, std::vector<std::string> tops);

  // build writes the whole new tree under the staging folder it is given and
  // returns the clips to rename into its "STREAM" (source, destination); they
  // are moved only once every file is written.
  void write(const std::function<Moves(const char* base)>& build);

 private:
  VDFileManager* manager;
  std::vector<std::string> tops;
  std::string staging;
  std::string retired;
};
