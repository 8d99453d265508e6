#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "src/project/src/records/OrraMedia.h"

// What became of one file of an import: imported (with its saved media), or
// left out with why. The gathering's left-out files take the same form.
struct ImportFileResult {
  enum class Reason {
    None,  // imported
    DiskFull,
    CardRemoved,
    Unreadable,
    NotRegularFile,
    LinkSkipped,
    NameTooLong,
    NameUnreadable,
    Changed,
    NotWritten,
    NotSaved,
  };

  QString name;  // the file's name, without its folder
  Reason reason = Reason::None;
  std::shared_ptr<OrraMedia> media;  // the saved media of an imported file

  bool imported() const { return reason == Reason::None; }
  // The text key of a reason ("reasonDiskFull", ...), empty for None.
  static const char* reasonKey(Reason reason);
  // A key the notifications carried; an unknown or missing one reads as Unreadable.
  static Reason reasonFromKey(const QString& key);
  // The user's text of the reason.
  QString reasonText() const;

  // Pairs of names and reason keys, as the notifications list them; a name
  // without a key counts as unreadable.
  static QList<ImportFileResult> fromLists(const QStringList& names, const QStringList& reasonKeys);
  static QStringList names(const QList<ImportFileResult>& results);
  static QStringList reasonKeys(const QList<ImportFileResult>& results);
};
