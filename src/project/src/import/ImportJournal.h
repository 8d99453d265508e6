#pragma once

#include <QString>
#include <QStringList>

// The mark an import leaves in a new event's folder of the library while it
// copies into it: the names its copies may take, written before the first
// copy and removed once the event is saved. A folder that still holds one
// after the import is gone was left by an interrupted import; the clean-up
// then removes what is provably ours there (copies under a listed name that
// no media row references) and the event when nothing of it was saved. Our
// temporaries (hidden, with our suffix) go from any event folder not in use.
// Nothing else in the library is touched.
class ImportJournal {
 public:
  static constexpr const char* kFileName = ".kestrani-import";

  // For folder, which the import is about to fill: from now on the clean-up
  // of this process leaves it alone.
  explicit ImportJournal(const QString& folder);
  // Closes the journal; unless finished, it stays for the clean-up.
  ~ImportJournal();
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Lists the names (as asked for, before a free variant is chosen) durably,
  // and holds a lock on the journal while this import lives: the clean-up of
  // any process leaves a locked folder alone, and the lock goes with a
  // killed process.
  bool write(const QStringList& names);
  // The event is saved: nothing to clean.
  void finish();

  // Whether fileName is one of names or a free variant of one (name_2.ext ...).
  static bool isListedName(const QString& fileName, const QStringList& names);
  // Cleans the event folders of <base>/Library after interrupted imports;
  // answers how many files and events it removed. Folders of imports still
  // running are skipped; when the library cannot be read, only temporaries
  // are removed.
  static int cleanUp();

 private:
  QString folder_;
  int fd_ = -1;
};
