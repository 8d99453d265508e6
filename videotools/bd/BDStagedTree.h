#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "videotools/bd/BDSwapJournal.h"
#include "videotools/bd/VDFileManager.h"

class VDLogging;

// Writes a disc tree beside the live one and swaps it in by renames that a
// journal records first, so that a failure or a kill at any step leaves the
// old tree or the new one whole. The clips of the old "STREAM" folder are
// carried into the new one; a clip of the same name is refused before
// anything is renamed. What is staged before the journal is written holds
// copies only (clips to be moved are linked or copied in, and their sources
// removed once the new tree stands), so it may always be thrown away.
class BDStagedTree {
 public:
  using Moves = std::vector<std::pair<std::string, std::string>>;

  // tops: the folders under the root that make the tree, the first holding
  // "STREAM". Lines go through the logging object when there is one.
  BDStagedTree(VDFileManager* manager, std::vector<std::string> tops, const VDLogging* logging = nullptr);

  // Finishes a swap that a killed write left part done (or undoes it, when
  // undoing had begun) and clears what a write stopped before its swap left.
  // Called before the tree is read, added to or written; does nothing when
  // nothing was left.
  void recover();

  // build writes the whole new tree under the staging folder it is given and
  // returns the clips to move into its "STREAM" (source, destination).
  void write(const std::function<Moves(const char* base)>& build);

  // Called before each step that changes the disc in a write or a recovery;
  // tests end the process there to see what a kill at that step leaves.
  static void (*stepHook)();

 private:
  using Step = BDSwapJournal::Step;

  std::string full(const std::string& name) const;
  void rename(const std::string& from, const std::string& to);
  void placeClip(const std::string& source, const std::string& target);
  // Completes the steps from the journal's count on and clears the folders.
  void finishSwap(BDSwapJournal& journal);
  // Takes back the done steps, last first, from where the journal's marks
  // say undoing stopped; false when one could not be.
  bool undoSwap(BDSwapJournal& journal) noexcept;
  void clearFolders();
  static void step() {
    if (stepHook != nullptr) stepHook();
  }

  VDFileManager* manager;
  std::vector<std::string> tops;
  const VDLogging* logging;
  std::string staging;
  std::string retired;
  std::string journalName;
};
