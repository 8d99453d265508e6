#pragma once

#include <QString>

// The scratch folder below the base folder that start-up empties: only one
// we made (it holds our marker) or an empty one may be emptied.
class ScratchFolder {
 public:
  // The marker file that makes a scratch folder ours to empty.
  static inline const QString kMarker = QStringLiteral(".kestrani-scratch");
  // Missing, marked as ours, or empty; never a link.
  static bool isOurs(const QString& path);
};
