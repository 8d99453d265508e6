// Runs one of the application's own shell scripts with an argument list.
#include "src/project/src/files/ScriptRunner.h"

#include <QProcess>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"

bool ScriptRunner::runScript(const QString& name, const QString& folder, const QStringList& arguments,
                             int timeoutMs) {
  QString path = Bundle::pathForResource(name);
  systemLog("shell script path: %s curdir: %s\n", qPrintable(path), qPrintable(folder));
  if (path.isEmpty()) {
    systemLog("Script %s not found\n", qPrintable(name));
    return false;
  }
  QProcess process;
  process.setWorkingDirectory(folder);
  // Merging stderr into stdout lets the single readAll below log both streams together.
  process.setProcessChannelMode(QProcess::MergedChannels);
  // The script is passed to /bin/sh as its first argument, so it needs no execute permission of
  // its own.
  process.start("/bin/sh", QStringList{path} + arguments);
  if (!process.waitForStarted()) {
    systemLog("Script %s could not be started\n", qPrintable(name));
    return false;
  }
  QByteArray output;
  bool finished = process.waitForFinished(timeoutMs);
  output = process.readAll();
  // On a timeout the output read so far is kept, then the process is killed and reaped.
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  systemLog("script returned:\n%s\n", output.constData());
  // A crash counts as failure whatever its exit code.
  bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (!ok) systemLog("Script %s failed (exit status %d)\n", qPrintable(name), process.exitCode());
  return ok;
}
