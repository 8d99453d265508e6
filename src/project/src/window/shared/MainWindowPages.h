#pragma once

#include <QString>

// The identifiers of the main window's central pages, in page order; the
// window and the parts that switch its pages share them.
struct MainWindowPages {
  static inline const QString kProgressPage = QStringLiteral("MainProgressView");
  static inline const QString kImportPage = QStringLiteral("MainImportView");
  static inline const QString kBrowsePage = QStringLiteral("MainBrowseMediaView");
  static inline const QString kFilmstripPage = QStringLiteral("MainFilmstripView");
};
