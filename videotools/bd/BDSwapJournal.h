#pragma once

#include <string>
#include <utility>
#include <vector>

// The renames that swap a new disc tree in, written to a file beside the
// tree and synced before the first of them, with a mark appended as each is
// done (and, when the swap is undone, as each is taken back). A write killed
// part way leaves it behind, and the next open of the tree reads it to
// finish the swap, or to go on undoing it when undoing had begun. Only the
// step after the last mark can be either way, and the disc tells which.
// That holds after a power loss too: each mark reaches the disc after the
// rename it records and before the next rename is made.
//
// The file is outside input (it lies on the disc): it is read bounded and
// refused whole when anything in it is out of place.
class BDSwapJournal {
 public:
  // From and to, each a name under the disc folder.
  using Step = std::pair<std::string, std::string>;

  explicit BDSwapJournal(std::string path);

  bool exists() const;
  // Writes the steps under a temporary name, syncs it and renames it into
  // place; the journal is then either whole or absent.
  void create(const std::vector<Step>& steps);
  // Reads the journal: its steps, how many were done, whether undoing began.
  // Each name must be relative, without "..", and start with one of the
  // folders given; "Damaged disc tree journal <path>" otherwise.
  void load(const std::vector<std::string>& folders);
  void markDone() { append('+'); }
  void markUndoing() { append('!'); }
  // One step looked at while undoing, from the last done one back.
  void markUndone() { append('-'); }
  void remove();

  // Called after each sync the journal makes: of the whole disc (the renames
  // made so far) or of the journal alone. Tests trace the order of writes
  // and syncs with it.
  static void (*syncHook)(bool wholeDisc);

  std::vector<Step> steps;
  size_t done = 0;
  bool undoing = false;
  size_t undone = 0;

 private:
  static constexpr size_t kMaxBytes = 16 * 1024 * 1024;
  static constexpr size_t kMaxName = 4096;

  void append(char mark);
  void syncFolder() const;
  void syncFileSystem() const;
  [[noreturn]] void damaged() const;

  std::string path;
};
