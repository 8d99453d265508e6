// Accepts the task manager's connections and answers their requests, within bounds on its peers.
#include "taskmanager/helper/HelperServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "taskmanager/helper/HelperWork.h"
#include "taskmanager/src/HelperLimits.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/PeerUser.h"
#include "taskmanager/src/TaskSerialised.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace helperlimits;

constexpr int kTickMs = 250;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Tests shorten the idle limits through the environment; nothing else is read from it.
int limitFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 && value <= fallback ? static_cast<int>(value) : fallback;
}

struct Limits {
  int idleConnectionMs = kIdleConnectionMs;
  int messageSilenceMs = kMessageSilenceMs;
  int idleHelperMs = kIdleHelperMs;
};

Limits gLimits;
std::atomic<int> gConnections{0};
std::atomic<int64_t> gLastConnectionEnd{0};

// A reply for task id 0, which no client waits for: tells the client the helper still works.
const std::vector<uint8_t>& keepAliveBytes() {
  static const std::vector<uint8_t> bytes = [] {
    OrraTask alive(true, 2, nullptr, nullptr);
    alive.id = 0;
    alive.type = TASK_FILMSTRIP;
    alive.status = TASK_RUNNING;
    TaskSerialised m;
    m.fromTask(alive, false);
    std::vector<uint8_t> out(m.getHeader(), m.getHeader() + TaskSerialised::kHeaderSize);
    out.insert(out.end(), m.getDataBuffer(), m.getDataBuffer() + m.dataSize());
    return out;
  }();
  return bytes;
}

class Connection {
 public:
  explicit Connection(int socket) : fd(socket) {
    lastByte = nowMs();
    timeval limit{kMessageSilenceMs / 1000, 0};
    // A peer that stops reading cannot hold a reply's writer for ever.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  ~Connection() {
    close(fd);
    gLastConnectionEnd = nowMs();
    --gConnections;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The whole of the bytes, or the connection is marked broken and shut down.
  void write(const uint8_t* bytes, size_t n) {
    std::lock_guard<std::mutex> hold(writeLock);
    while (n > 0 && !broken) {
      ssize_t put = send(fd, bytes, n, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        breakOff();
        return;
      }
      bytes += put;
      n -= static_cast<size_t>(put);
    }
    lastWrite = nowMs();
  }

  void keepAliveIfDue() {
    if (inWorkNow() > 0 && nowMs() - lastWrite >= kKeepAliveMs) write(keepAliveBytes().data(), keepAliveBytes().size());
  }

  int inWorkNow() {
    std::lock_guard<std::mutex> hold(lock);
    return inWork;
  }

  void breakOff() {
    broken = true;
    shutdown(fd, SHUT_RDWR);
  }

  const int fd;
  std::mutex writeLock;  // replies of concurrent requests never interleave
  std::mutex lock;       // inWork
  std::condition_variable changed;
  int inWork = 0;
  std::atomic<int64_t> lastByte{0}, lastWrite{0};
  std::atomic<bool> broken{false};
};

void answer(const std::shared_ptr<Connection>& connection, const std::shared_ptr<OrraTask>& task) {
  try {
    int status;
    try {
      status = runHelperTask(*task);
    } catch (...) {
      task->setError("Unknown Exception Caught");
      status = TASK_FAILED;
    }
    task->status = status;
    TaskSerialised reply;
    try {
      reply.fromTask(*task, false);
    } catch (...) {
      // What a reply cannot carry (an oversized record) still gets an answer.
      task->withParams([](OrraTaskParams& p) { p = OrraTaskParams(); });
      task->setError("Reply too large");
      task->status = TASK_FAILED;
      reply.fromTask(*task, false);
    }
    std::vector<uint8_t> bytes(reply.getHeader(), reply.getHeader() + TaskSerialised::kHeaderSize);
    bytes.insert(bytes.end(), reply.getDataBuffer(), reply.getDataBuffer() + reply.dataSize());
    if (reply.extraSize() > 0) bytes.insert(bytes.end(), reply.getExtraBuffer(), reply.getExtraBuffer() + reply.extraSize());
    connection->write(bytes.data(), bytes.size());
  } catch (...) {
    // Out of memory for the reply: the client cannot be answered, so it is let go.
    connection->breakOff();
  }
  {
    std::lock_guard<std::mutex> hold(connection->lock);
    --connection->inWork;
    connection->lastByte = nowMs();  // idleness counts from the last answer
  }
  connection->changed.notify_all();
}

struct Dropped {};

void serve(const std::shared_ptr<Connection>& connection) {
  Connection& c = *connection;
  bool started = false;
  // Between messages a connection with nothing in work may idle so long; within one, bytes must keep coming.
  auto tick = [&] {
    c.keepAliveIfDue();
    if (c.broken) throw Dropped();
    const int64_t silent = nowMs() - c.lastByte;
    if (started ? silent > gLimits.messageSilenceMs : c.inWorkNow() == 0 && silent > gLimits.idleConnectionMs) {
      throw Dropped();
    }
  };
  auto readExact = [&](uint8_t* to, size_t n) {
    while (n > 0) {
      pollfd p{c.fd, POLLIN, 0};
      int ready = poll(&p, 1, kTickMs);
      if (ready < 0 && errno != EINTR) throw Dropped();
      if (ready <= 0) {
        tick();
        continue;
      }
      ssize_t got = recv(c.fd, to, n, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) throw Dropped();
      started = true;
      c.lastByte = nowMs();
      to += got;
      n -= static_cast<size_t>(got);
    }
  };
  try {
    for (;;) {
      TaskSerialised request;
      started = false;
      // A message outside the rules ends the connection: nothing after it can be trusted.
      if (!request.read(readExact, true)) break;
      if (request.isKill()) {
        std::fflush(stdout);
        std::_Exit(0);
      }
      std::shared_ptr<OrraTask> task(request.toTask().release());
      {
        std::unique_lock<std::mutex> hold(c.lock);
        while (c.inWork >= kMaxRequestsInWork) {
          c.changed.wait_for(hold, std::chrono::milliseconds(kTickMs));
          hold.unlock();
          c.keepAliveIfDue();
          if (c.broken) throw Dropped();
          hold.lock();
        }
        ++c.inWork;
      }
      try {
        std::thread(answer, connection, task).detach();
      } catch (...) {
        answer(connection, task);  // no thread to spare: answered here, in turn
      }
    }
  } catch (...) {
  }
  c.breakOff();
}

void accept(int listener) {
  sockaddr_in remote{}, local{};
  socklen_t size = sizeof remote;
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&remote), &size, SOCK_CLOEXEC);
  if (fd < 0) return;
  size = sizeof local;
  // Refused by closing at once: over the bound, or not this user's.
  if (gConnections >= kMaxConnections || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      !peerIsSameUser(ntohl(local.sin_addr.s_addr), ntohs(local.sin_port), ntohl(remote.sin_addr.s_addr),
                      ntohs(remote.sin_port))) {
    close(fd);
    return;
  }
  ++gConnections;
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(fd);
  } catch (...) {
    close(fd);
    --gConnections;
    return;
  }
  try {
    std::thread(serve, connection).detach();
  } catch (...) {
    // No thread to spare: the connection is closed when it is let go here.
  }
}

}  // namespace

int HelperServer::run() {
  signal(SIGPIPE, SIG_IGN);
  gLimits.idleConnectionMs = limitFromEnvironment("ORRAQTHELPER_IDLE_CONNECTION_MS", kIdleConnectionMs);
  gLimits.messageSilenceMs = std::min(gLimits.idleConnectionMs, kMessageSilenceMs);
  gLimits.idleHelperMs = limitFromEnvironment("ORRAQTHELPER_IDLE_MS", kIdleHelperMs);
  gLastConnectionEnd = nowMs();

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  int one = 1;
  socklen_t size = sizeof address;
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "OrraQTHelper: cannot listen on port %i: %s\n", port, std::strerror(errno));
    return 1;
  }
  const bool tiedToParent = port == 0;
  if (tiedToParent) {
    if (std::printf("%u\n", ntohs(address.sin_port)) < 0 || std::fflush(stdout) != 0) return 1;
    // Whatever the work prints later goes with the log, never into the channel nobody reads.
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }

  for (;;) {
    pollfd watched[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int ready = poll(watched, tiedToParent ? 2 : 1, kTickMs);
    if (ready < 0 && errno != EINTR) std::_Exit(1);
    if (ready > 0 && tiedToParent && watched[1].revents) {
      char bytes[64];
      ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) std::_Exit(0);
    }
    if (ready > 0 && (watched[0].revents & POLLIN)) accept(listener);
    if (gConnections == 0 && nowMs() - gLastConnectionEnd > gLimits.idleHelperMs) std::_Exit(0);
  }
}
