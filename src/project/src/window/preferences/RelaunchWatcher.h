#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Starts the application again once this process has ended, so that two
// processes never share one library. A detached waiter process holds one
// end of a socket pair whose other end only this process holds; it reads
// end-of-file when this process is gone, and the waiter then starts the
// program with an argument list (no shell). A second request cancels the
// first waiter. Main thread.
class RelaunchWatcher {
 public:
  struct Request {
    QString program;
    QStringList arguments;  // without the program name
    // Given to the new process as LAUNCH_PATH; this process's own
    // environment is left as it is.
    QString launchPath;
  };
  // Answers whether the relaunch was arranged.
  using Launcher = std::function<bool(const Request&)>;

  // Polls of the waiter: it gives up after kMaxPolls x kPollMs (600 s) with
  // this process still running, and then starts nothing.
  static constexpr int kMaxPolls = 3000;
  static constexpr int kPollMs = 200;

  // Through the installed launcher (tests), else the waiter below.
  static bool relaunch(const Request& request);
  // nullptr puts the waiter back.
  static void setLauncher(Launcher launcher);

  // The waiter; polls and pollMs bound how long it waits.
  static bool startWaiter(const Request& request, int polls = kMaxPolls, int pollMs = kPollMs);
};
