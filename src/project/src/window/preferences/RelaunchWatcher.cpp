// The relaunch after a change of the base folder: a detached waiter that starts us again once we are gone.
#include "src/project/src/window/preferences/RelaunchWatcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <string>
#include <vector>

#include "platform/foundation/SystemLog.h"

extern char** environ;

namespace {

RelaunchWatcher::Launcher& installedLauncher() {
  static RelaunchWatcher::Launcher launcher;
  return launcher;
}

// Our end of the current waiter's socket pair; -1 when none waits.
int gWaiterPipe = -1;

// Runs in the forked waiter: only async-signal-safe calls from here on.
[[noreturn]] void waitThenExec(int readEnd, int polls, int pollMs, char* const* argv, char* const* envp) {
  struct pollfd fd = {readEnd, POLLIN, 0};
  for (int i = 0; i < polls; ++i) {
    int ready = poll(&fd, 1, pollMs);
    if (ready < 0 && errno != EINTR) _exit(1);
    if (ready <= 0) continue;
    char byte;
    ssize_t n = read(readEnd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) _exit(0);  // cancelled by a later request, or a read error
    close(readEnd);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  _exit(0);  // still running after the last poll: nothing is started
}

}  // namespace

void RelaunchWatcher::setLauncher(Launcher launcher) { installedLauncher() = std::move(launcher); }

bool RelaunchWatcher::relaunch(const Request& request) {
  if (installedLauncher()) return installedLauncher()(request);
  return startWaiter(request);
}

bool RelaunchWatcher::startWaiter(const Request& request, int polls, int pollMs) {
  // Everything the waiter needs is built before the fork: after it, a child
  // of a threaded process may not allocate.
  std::vector<std::string> args;
  args.push_back(QFile::encodeName(request.program).toStdString());
  for (const QString& a : request.arguments) args.push_back(a.toLocal8Bit().toStdString());
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (strncmp(*e, "LAUNCH_PATH=", 12) != 0) env.emplace_back(*e);
  }
  env.push_back("LAUNCH_PATH=" + QFile::encodeName(request.launchPath).toStdString());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A socket pair rather than a pipe: cancelling a waiter that has already
  // given up must not raise SIGPIPE here.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    systemLog("Relaunch: no socket pair (%s)\n", strerror(errno));
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    systemLog("Relaunch: cannot fork (%s)\n", strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    // The waiter is a grandchild, re-parented once this child ends, in a
    // session of its own, with nothing of ours open but its end of the pair.
    close(fds[1]);
    if (fork() != 0) _exit(0);
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    int readEnd = fds[0];
    if (readEnd != 3) {
      dup2(readEnd, 3);
      readEnd = 3;
    }
    close_range(4, ~0U, 0);
    waitThenExec(readEnd, polls, pollMs, argv.data(), envp.data());
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A waiter of an earlier request is told to give up.
  if (gWaiterPipe >= 0) {
    char cancel = 'c';
    ssize_t ignored = send(gWaiterPipe, &cancel, 1, MSG_NOSIGNAL);
    (void)ignored;
    close(gWaiterPipe);
  }
  // Kept open for the rest of this process: its closing when we end is the signal.
  gWaiterPipe = fds[1];
  systemLog("Relaunch of <%s> waits for process %d to end\n", qPrintable(request.program), int(getpid()));
  return true;
}
