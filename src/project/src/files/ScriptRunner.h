#pragma once

#include <QString>
#include <QStringList>

// Runs one of the application's own shell scripts (a resource of the
// bundle) with /bin/sh, an argument list and a working folder.
class ScriptRunner {
 public:
  // True when the script exists and exits with status 0 within the time
  // limit; its output goes to the log.
  static bool runScript(const QString& name, const QString& folder, const QStringList& arguments = {},
                        int timeoutMs = 10 * 60 * 1000);
};
