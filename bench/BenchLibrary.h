#pragma once
// The 10,000-media library the window benchmarks time against, in a home of their own.

#include <stdlib.h>

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/cocoa/Bundle.h"

namespace bench {

// Points the home and XDG folders into work, so the library's defaults stay
// apart from the user's. Answers the base folder given as argv[1], or one
// made under work by bench_library --make beside this program; empty when
// making it failed (said on stderr). Texts come from the source tree's resources.
inline QString benchLibrary(int argc, char** argv, const QTemporaryDir& work, const char* name) {
  // The programs run from the build tree, where no resources folder sits beside them.
  Bundle::setResourcesDirectory(QStringLiteral(KESTRANI_RESOURCES));
  setenv("HOME", qPrintable(work.path()), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(work.path() + "/config"), 1);
  setenv("XDG_STATE_HOME", qPrintable(work.path() + "/state"), 1);
  if (argc > 1) return QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString base = work.path() + "/library";
  const QString maker = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/bench_library";
  if (QProcess::execute(maker, {"--make", base}) != 0) {
    std::fprintf(stderr, "%s: %s --make failed\n", name, qPrintable(maker));
    return QString();
  }
  return base;
}

}  // namespace bench
