// Staged tree writing: the new tree is built beside the old one and swapped in by journaled renames that the next open finishes or undoes.
#include "videotools/bd/BDStagedTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDSystemError.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"

void (*BDStagedTree::stepHook)() = nullptr;

namespace {

constexpr const char* kClash = "A clip of the same name is already in the STREAM folder";

}  // namespace

BDStagedTree::BDStagedTree(VDFileManager* fileManager, std::vector<std::string> folders, const VDLogging* log)
    : manager(fileManager),
      tops(std::move(folders)),
      logging(log),
      staging("." + tops.front() + "-writing"),
      retired("." + tops.front() + "-replaced"),
      journalName("." + tops.front() + "-swap") {}

std::string BDStagedTree::full(const std::string& name) const { return manager->getFile(name.c_str())->getPath(); }

void BDStagedTree::rename(const std::string& from, const std::string& to) {
  manager->copyFile(full(from).c_str(), manager->getFile(to.c_str()), true);
}

void BDStagedTree::placeClip(const std::string& source, const std::string& target) {
  // A second name for the clip, not the clip itself: until the new tree
  // stands the source keeps it, and the staging folder holds only copies.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  manager->copyFile(source.c_str(), manager->getFile(target.c_str()), false);
}

void BDStagedTree::clearFolders() {
  // The old tree set aside lost its clips to the new one; should one still be
  // there, the folder stays rather than take it along.
  VDFileDescPtr oldStream = manager->getFile((retired + "/" + tops.front() + "/STREAM").c_str());
  if (oldStream->isDirectory() && !manager->listDirectory(oldStream, "*")->entries.empty()) {
    throw VDException(("Clips of the replaced disc tree are kept in " + std::string(oldStream->getPath())).c_str());
  }
  for (const std::string* folder : {&retired, &staging}) {
    VDFileDescPtr aside = manager->getFile(folder->c_str());
    if (!bdfile::isPresent(aside->getPath())) continue;
    step();
    aside->remove();
  }
}

bool BDStagedTree::undoSwap(BDSwapJournal& journal) noexcept {
  // The step after the last done one is looked at too: its rename may have
  // been made without its mark.
  const size_t first = std::min(journal.done, journal.steps.size() - 1);
  if (journal.steps.empty() || journal.undone > first) return true;
  for (size_t i = first - journal.undone + 1; i-- > 0;) {
    const Step& s = journal.steps[i];
    try {
      const bool from = bdfile::isPresent(full(s.first));
      const bool to = bdfile::isPresent(full(s.second));
      if (to && !from) {
        step();
        rename(s.second, s.first);
      } else if (to || !from) {
        return false;  // neither side or both: left for a person to look at
      }
      journal.markUndone();
    } catch (...) {
      return false;  // what cannot go back stays where it is, never removed
    }
  }
  return true;
}

void BDStagedTree::finishSwap(BDSwapJournal& journal) {
  for (size_t i = journal.done; i < journal.steps.size(); ++i) {
    const Step& s = journal.steps[i];
    const std::string from = full(s.first);
    const std::string to = full(s.second);
    const bool fromPresent = bdfile::isPresent(from);
    const bool toPresent = bdfile::isPresent(to);
    // Only the step after the last mark can be either way: a kill came
    // between its rename and its mark, or before both.
    if (fromPresent && !toPresent) {
      step();
      rename(s.first, s.second);
    } else if (fromPresent || !toPresent) {
      throw VDException(("Unable to finish an interrupted write of the disc tree: " + from + " and " + to + " are " +
                         (fromPresent ? "both present" : "both missing"))
                            .c_str());
    }
    journal.markDone();
  }
  clearFolders();
  step();
  journal.remove();
}

void BDStagedTree::recover() {
  BDSwapJournal journal(full(journalName));
  if (journal.exists()) {
    std::vector<std::string> folders = tops;
    folders.push_back(staging);
    folders.push_back(retired);
    journal.load(folders);
    if (!journal.undoing) {
      finishSwap(journal);
      return;
    }
    if (!undoSwap(journal)) {
      throw VDException(("Unable to undo an interrupted write of the disc tree: see " + full(journalName)).c_str());
    }
    // Gone first: without it what is staged is copies only.
    step();
    journal.remove();
    clearFolders();
    return;
  }
  // No journal: a write stopped before its swap, or none was made. A tree
  // set aside by a write of an earlier kind goes back when it is the only one.
  for (const std::string& top : tops) {
    const std::string aside = retired + "/" + top;
    if (!bdfile::isPresent(full(top)) && bdfile::isPresent(full(aside))) {
      step();
      rename(aside, top);
    }
  }
  clearFolders();
}

void BDStagedTree::write(const std::function<Moves(const char* base)>& build) {
  recover();
  const std::string& main = tops.front();
  BDSwapJournal journal(full(journalName));
  manager->makeDirectory(staging.c_str());
  Moves moves;
  std::vector<Step> steps;
  try {
    moves = build(staging.c_str());

    // Clips are not in the model: those of the old tree go into the new one.
    std::set<std::string> targets;
    VDFileDescPtr oldStream = manager->getFile((main + "/STREAM").c_str());
    if (oldStream->isDirectory()) {
      VDFileDescListPtr list = manager->listDirectory(oldStream, "*");
      for (auto& entry : list->entries) {
        const std::string name = entry->getName();
        Step carry(main + "/STREAM/" + name, staging + "/" + main + "/STREAM/" + name);
        const std::string target = full(carry.second);
        if (bdfile::isPresent(target)) throw VDException(kClash);
        targets.insert(target);
        steps.push_back(std::move(carry));
      }
    }
    // A rename replaces what lies at its destination: no two clips may meet there.
    for (const auto& move : moves) {
      if (bdfile::isPresent(move.second) || !targets.insert(move.second).second) throw VDException(kClash);
    }
    for (const auto& move : moves) {
      step();
      placeClip(move.first, move.second);
    }
    manager->makeDirectory(retired.c_str());
    for (const std::string& top : tops) {
      if (bdfile::isPresent(full(top))) steps.emplace_back(top, retired + "/" + top);
    }
    for (const std::string& top : tops) steps.emplace_back(staging + "/" + top, top);
    step();
    journal.create(steps);
  } catch (...) {
    // The old tree is untouched and the staged files are copies: they go,
    // unless a journal that names them could not be taken back.
    bool journalGone = true;
    try {
      journal.remove();
    } catch (...) {
      journalGone = false;
    }
    if (journalGone) {
      manager->getFile(staging.c_str())->removeIfExists();
      manager->getFile(retired.c_str())->removeIfExists();
    }
    throw;
  }

  size_t at = 0;
  try {
    for (; at < steps.size(); ++at) {
      step();
      rename(steps[at].first, steps[at].second);
      journal.markDone();
    }
  } catch (...) {
    // Undone only once the journal says so: a kill while undoing must not be
    // finished forward from a count that no longer holds.
    bool marked = true;
    try {
      journal.markUndoing();
    } catch (...) {
      marked = false;
    }
    if (marked && undoSwap(journal)) {
      try {
        step();
        journal.remove();
        clearFolders();
      } catch (...) {
        // The old tree is back; what is left is cleared by the next open.
      }
    }
    throw;
  }
  clearFolders();
  step();
  journal.remove();
  // The new tree stands: the moved clips' sources go.
  for (const auto& move : moves) {
    step();
    if (::unlink(move.first.c_str()) != 0 && errno != ENOENT && logging != nullptr) {
      logging->log("%s", bdfile::failureText("Unable to move file", move.first, errno).c_str());
    }
  }
}
