// Starts helper executables with an argument list and reaps them when they end.
#include "taskmanager/src/HelperLaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <thread>

extern char** environ;

bool launchHelper(const char* path, const char* portText) {
  if (path == nullptr || portText == nullptr) return false;
  std::string program = path, port = portText;
  char* argv[] = {program.data(), port.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Not waited for, but never left a zombie; SIGCHLD stays as it is, which QProcess relies on.
  std::thread([child] {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool launchWithSystem(const char* path, int port) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", port);
  return launchHelper(path, text);
}

std::string executableFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
