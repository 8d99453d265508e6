// Staged tree writing: the new tree is built in a folder beside the old one and swapped in by undoable renames.
#include "videotools/bd/BDStagedTree.h"

#include <set>

#include "videotools/bd/BDFileBlocks.h"
#include "videotools/core/VDException.h"

namespace {

// Renames done so far, undone in reverse order when a later step fails.
class RenameJournal {
 public:
  explicit RenameJournal(VDFileManager* manager) : manager(manager) {}
  void rename(const std::string& from, const std::string& to) {
    manager->copyFile(from.c_str(), manager->getFile(to.c_str()), true);
    done.emplace_back(from, to);
  }
  void undo() noexcept {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        manager->copyFile(it->second.c_str(), manager->getFile(it->first.c_str()), true);
      } catch (...) {
        // Keep undoing the others; what cannot go back stays where it is, never removed.
      }
    }
    done.clear();
  }

 private:
  VDFileManager* manager;
  std::vector<std::pair<std::string, std::string>> done;
};

}  // namespace

BDStagedTree::BDStagedTree(VDFileManager* fileManager, std::vector<std::string> folders)
    : manager(fileManager),
      tops(std::move(folders)),
      staging("." + tops.front() + "-writing"),
      retired("." + tops.front() + "-replaced") {}

void BDStagedTree::write(const std::function<Moves(const char* base)>& build) {
  const char* main = tops.front().c_str();
  VDFileDescPtr live = manager->getFile(main);
  VDFileDescPtr retiredDir = manager->getFile(retired.c_str());
  // A write stopped in the middle of the swap left the only tree aside.
  if (!live->exists() && manager->getFile(main, retired.c_str())->exists()) {
    manager->copyFile(manager->getFile(main, retired.c_str())->getPath(), live, true);
  }
  retiredDir->removeIfExists();
  VDFileDescPtr stagingDir = manager->getFile(staging.c_str());
  stagingDir->removeIfExists();
  manager->makeDirectory(staging.c_str());

  RenameJournal journal(manager);
  try {
    const Moves moves = build(staging.c_str());

    // Clips are not in the model: those of the old tree go into the new one.
    VDFileDescPtr stream = manager->getFile("STREAM", manager->getFile(main, staging.c_str()));
    Moves carried;
    VDFileDescPtr oldStream = manager->getFile("STREAM", live);
    if (oldStream->isDirectory()) {
      VDFileDescListPtr list = manager->listDirectory(oldStream, "*");
      for (auto& entry : list->entries) {
        VDFileDescPtr target = manager->getFile(entry->getName(), stream);
        if (bdfile::isPresent(target->getPath())) {
          throw VDException("A clip of the same name is already in the STREAM folder");
        }
        carried.emplace_back(entry->getPath(), target->getPath());
      }
    }
    // A rename replaces what lies at its destination: no two clips may meet there.
    std::set<std::string> targets;
    for (const auto& entry : carried) targets.insert(entry.second);
    for (const auto& move : moves) {
      if (bdfile::isPresent(move.second) || !targets.insert(move.second).second) {
        throw VDException("A clip of the same name is already in the STREAM folder");
      }
    }
    for (const auto& move : moves) journal.rename(move.first, move.second);
    for (const auto& entry : carried) journal.rename(entry.first, entry.second);

    manager->makeDirectory(retired.c_str());
    for (const std::string& name : tops) {
      VDFileDescPtr old = manager->getFile(name.c_str());
      if (bdfile::isPresent(old->getPath())) {
        journal.rename(old->getPath(), manager->getFile(name.c_str(), retired.c_str())->getPath());
      }
    }
    for (const std::string& name : tops) {
      journal.rename(manager->getFile(name.c_str(), staging.c_str())->getPath(), manager->getFile(name.c_str())->getPath());
    }
  } catch (...) {
    journal.undo();
    stagingDir->removeIfExists();
    retiredDir->removeIfExists();
    throw;
  }
  retiredDir->removeIfExists();
  stagingDir->removeIfExists();
}
