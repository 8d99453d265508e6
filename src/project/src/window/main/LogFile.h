#pragma once

#include <QString>

// The application's log file, where standard error goes from the start.
class LogFile {
 public:
  static constexpr double kThresholdBytes = 300000.0;

  // $XDG_STATE_HOME/Kestrani/Kestrani.log (~/.local/state when unset).
  static QString path();
  // Deletes the log when it is larger than the threshold, then appends
  // standard error to it. Answers false when standard error could not be
  // reopened (it then stays where it was).
  static bool redirectStandardError(const QString& logPath);
};
