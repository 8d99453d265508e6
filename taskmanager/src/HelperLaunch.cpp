// Starts helper executables with an argument list, never through a shell.
#include "taskmanager/src/HelperLaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <thread>

extern char** environ;

std::unique_ptr<HelperChild> launchHelper(const char* path, const char* portText) {
  return HelperChild::launch(path, portText);
}

bool launchWithSystem(const char* path, int port) {
  if (path == nullptr) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%i", port);
  std::string program = path, portText = text;
  char* argv[] = {program.data(), portText.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Not waited for, but never left a zombie; SIGCHLD stays as it is, which QProcess relies on.
  try {
    std::thread([child] {
      int status;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the helper runs on and stays unreaped when it ends.
  }
  return true;
}

std::string executableFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
