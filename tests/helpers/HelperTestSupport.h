#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TestMedia.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/ProcessTaskQueue.h"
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

// A port bound by this process and not listened on: connecting to it is refused
// for as long as the returned descriptor stays open.
inline int refusingPort(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A raw connection to the port; -1 when refused.
inline int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool canConnect(int port) {
  int fd = connectTo(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// True when the peer closed the connection within the time.
inline bool closedByPeer(int fd, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return false;
    char bytes[4096];
    ssize_t got = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// A child process started with an argument list; killed and reaped at the end
// unless it ended. With a channel, its standard input and output are a socket
// pair whose other end the test holds, as the task manager's launcher does.
class Child {
 public:
  explicit Child(std::vector<std::string> args, bool withChannel = false, std::vector<std::string> extraEnv = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    env = std::move(extraEnv);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int ends[2] = {-1, -1};
    if (withChannel && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
      posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
      channel = ends[0];
    }
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0) close(ends[1]);
  }
  ~Child() {
    closeChannel();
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
  // The first line the child writes on its channel, within the time.
  std::string readLine(std::chrono::milliseconds limit) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    while (channel >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{channel, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (recv(channel, &c, 1, 0) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  void closeChannel() {
    if (channel >= 0) close(channel);
    channel = -1;
  }
  pid_t pid = -1;
  bool ended = false;
  int channel = -1;

 private:
  std::vector<std::string> env;
};

inline std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The built helper on a port of the system's choosing, as the task manager
// launches it, listening when the constructor returns (port 0 when it did not start).
class RunningHelper : public Child {
 public:
  explicit RunningHelper(std::vector<std::string> extraEnv = {}, std::vector<std::string> prefix = {})
      : Child(joined(std::move(prefix), {helperPath(), "0"}), true, std::move(extraEnv)),
        port(std::atoi(readLine(30s).c_str())) {}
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

// A task as the client sends it: the id, type and file name.
inline std::unique_ptr<OrraTask> newTask(int id, int type, const std::string& fileName) {
  auto task = std::make_unique<OrraTask>(true, 2, nullptr, std::make_shared<VDStringLogger>(50000));
  task->id = id;
  task->type = type;
  task->status = TASK_RUNNING;
  task->withParams([&](OrraTaskParams& p) { p.setString("__filename", fileName.c_str()); });
  return task;
}

// Runs a task in the helper through a client and returns once it is answered.
inline void runThrough(OrraProcessClient& client, OrraTask& task) {
  ProcessTaskQueue q;
  client.sendTask({&task, &q});
  ProcessTask answered;
  auto end = std::chrono::steady_clock::now() + 60s;
  while (!q.waitPop(answered, 50) && std::chrono::steady_clock::now() < end) {
  }
  ASSERT_EQ(answered.task, &task);
}

// The text of the OrraException a call raises; empty when it returns.
inline std::string raisedText(const std::function<void()>& f) {
  try {
    f();
  } catch (const OrraException& e) {
    return e.message();
  }
  return "";
}

// Sets every client's silence limit for a test and restores the default at its end.
struct SilenceLimit {
  explicit SilenceLimit(int ms) { OrraProcessClient::setSilenceLimitMs(ms); }
  ~SilenceLimit() { OrraProcessClient::setSilenceLimitMs(0); }
};

}  // namespace helpertest
