// Starts a helper executable on a private channel, reads the port it reports and ends it when done.
#include "taskmanager/src/HelperChild.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

extern char** environ;

namespace {

// "65535\n" and a little room; anything longer is not a port line.
constexpr size_t kMaxReport = 8;

}  // namespace

std::unique_ptr<HelperChild> HelperChild::launch(const char* path, const char* portText) {
  if (path == nullptr || portText == nullptr || *path == '\0') return nullptr;
  int ends[2];
  // Close-on-exec: no other program this process starts may hold the helper's lifeline.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::string program = path, port = portText;
  char* argv[] = {program.data(), port.data(), nullptr};
  pid_t pid;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (failed != 0) {
    close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<HelperChild>(new HelperChild(pid, ends[0]));
}

HelperChild::~HelperChild() {
  close(channel);
  if (child <= 0) return;
  // Ours until reaped, so the id cannot name another process yet.
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int HelperChild::waitForPort(int ms) {
  if (reportedPort > 0 || ended) return reportedPort;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    pollfd p{channel, POLLIN, 0};
    int ready = poll(&p, 1, left > 0 ? left : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    char bytes[kMaxReport];
    ssize_t got = recv(channel, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended = true;
      return 0;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] != '\n') {
        report.push_back(bytes[i]);
        continue;
      }
      char* stop = nullptr;
      long value = std::strtol(report.c_str(), &stop, 10);
      if (stop != report.c_str() && *stop == '\0' && value > 0 && value <= 65535) {
        reportedPort = static_cast<int>(value);
        return reportedPort;
      }
      ended = true;  // not a helper's report: treat it as gone
      return 0;
    }
    if (report.size() > kMaxReport) {
      ended = true;
      return 0;
    }
  }
}

bool HelperChild::running() {
  if (ended) return false;
  char byte;
  // The helper writes nothing after its report: an end of the channel means it has gone.
  if (recv(channel, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) ended = true;
  if (waitpid(child, nullptr, WNOHANG) == child) {
    ended = true;
    child = -1;
  }
  return !ended;
}
