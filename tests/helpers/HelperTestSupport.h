#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestMedia.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskSerialised.h"

extern char** environ;

namespace helpertest {

using namespace std::chrono_literals;

inline std::string helperPath() { return testmedia::besideProgram(KESTRANI_HELPER); }

// A loopback socket listening on a port of the system's choosing.
inline int listenAnyPort(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// A port nothing listens on (just now).
inline int freePort() {
  int port = 0;
  int fd = listenAnyPort(&port);
  close(fd);
  return port;
}

inline bool canConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A child process started with an argument list; killed and reaped at the end unless it ended.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
  }
  ~Child() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Waits up to the time for the child to end; its exit status, or -1.
  int waitExit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  pid_t pid = -1;
  bool ended = false;
};

// The built helper on a free port, listening when the constructor returns.
class RunningHelper : public Child {
 public:
  explicit RunningHelper(int listenPort = freePort())
      : Child({helperPath(), std::to_string(listenPort)}), port(listenPort) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!canConnect(port) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  }
  const int port;
};

// Whole reads and writes on a raw socket; false when the connection ended.
inline bool readAll(int fd, void* to, size_t n) {
  auto* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

inline bool writeAll(int fd, const void* from, size_t n) {
  auto* p = static_cast<const uint8_t*>(from);
  while (n > 0) {
    ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Reads one request as a helper would; false when the connection ended or the header is refused.
inline bool readRequest(int fd, TaskSerialised& m) {
  try {
    return m.read(
        [&](uint8_t* to, size_t n) {
          if (!readAll(fd, to, n)) throw std::runtime_error("closed");
        },
        true);
  } catch (const std::runtime_error&) {
    return false;
  }
}

inline std::vector<uint8_t> messageBytes(TaskSerialised& m) {
  std::vector<uint8_t> out(m.getHeader(), m.getHeader() + TaskSerialised::kHeaderSize);
  if (m.dataSize()) out.insert(out.end(), m.getDataBuffer(), m.getDataBuffer() + m.dataSize());
  if (m.extraSize()) out.insert(out.end(), m.getExtraBuffer(), m.getExtraBuffer() + m.extraSize());
  return out;
}

// The reply a helper would send for a task.
inline std::vector<uint8_t> replyBytes(OrraTask& task) {
  TaskSerialised m;
  m.fromTask(task, false);
  return messageBytes(m);
}

// A stand-in helper on a free port: accepts one connection and runs the
// script on it in a thread of its own; the socket is closed when the script returns.
class FakeHelper {
 public:
  using Script = std::function<void(int fd)>;
  explicit FakeHelper(Script s) : script(std::move(s)) {
    listener = listenAnyPort(&port);
    thread = std::thread([this] {
      // A connection already made is served even when the test ends first.
      pollfd p{listener, POLLIN, 0};
      while (poll(&p, 1, 20) == 0) {
        if (stopping) return;
      }
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      script(fd);
      shutdown(fd, SHUT_RDWR);
      close(fd);
    });
  }
  ~FakeHelper() {
    stopping = true;
    thread.join();
    close(listener);
  }
  int port = 0;

 private:
  Script script;
  std::atomic<bool> stopping{false};
  int listener = -1;
  std::thread thread;
};

}  // namespace helpertest
