// The log file: its place, its size threshold, and standard error appended to it.
#include "src/project/src/window/main/LogFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/window/shared/FileUtilities.h"

QString LogFile::path() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
  return state + '/' + Bundle::name() + '/' + Bundle::name() + ".log";
}

bool LogFile::redirectStandardError(const QString& logPath) {
  QByteArray name = QFile::encodeName(logPath);
  struct stat st;
  if (lstat(name.constData(), &st) == 0 && static_cast<double>(st.st_size) > kThresholdBytes) {
    systemLog(" Deleting log file <%s>... \n", name.constData());
    deleteFileIfExists(logPath);
  }
  QDir().mkpath(QFileInfo(logPath).absolutePath());
  fflush(stderr);
  // dup2 keeps standard error usable when the log cannot be opened.
  int fd = open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = dup2(fd, STDERR_FILENO) >= 0;
  close(fd);
  return ok;
}
