// The connection to one helper process: sending requests, pending answers, abort.
#include "taskmanager/src/OrraProcessClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>


#include "taskmanager/src/ClassCheck.h"
#include "taskmanager/src/ClientReadThread.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/PeerUser.h"
#include "taskmanager/src/TaskSerialised.h"

std::mutex gClientLock;

OrraProcessClient::OrraProcessClient(int helperPort) : socket(io), port(helperPort) { gClassCheck().add(this); }

OrraProcessClient::~OrraProcessClient() {
  gClassCheck().check(this);
  if (reader) {
    disconnect();
    reader->wait();
    reader.reset();
  }
  gClassCheck().remove(this);
  // Closed only now: the reader that used it has ended.
  std::lock_guard<std::mutex> hold(gClientLock);
  asio::error_code ignored;
  socket.close(ignored);
}

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowTicks() { return Clock::now().time_since_epoch().count(); }

int millisecondsUntil(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

[[noreturn]] void raiseErrno(int code) { throw asio::system_error(asio::error_code(code, asio::system_category())); }

// Waits for the socket to become ready; false when the time ran out.
bool waitReady(int fd, short events, int ms) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) raiseErrno(errno);
  }
}

std::atomic<int> gSilenceLimitMs{OrraProcessClient::kSilenceLimitMs};

}  // namespace

void OrraProcessClient::setSilenceLimitMs(int ms) { gSilenceLimitMs = ms > 0 ? ms : kSilenceLimitMs; }

void OrraProcessClient::connect() {
  gClassCheck().check(this);
  try {
    {
      std::lock_guard<std::mutex> hold(gClientLock);
      asio::ip::tcp::endpoint helper(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
      socket.open(asio::ip::tcp::v4());
      const int fd = socket.native_handle();
      // Helpers launched later must not hold this connection open.
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      // A listener whose queue is full would hold a blocking connect for minutes.
      const int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      if (::connect(fd, helper.data(), static_cast<socklen_t>(helper.size())) != 0) {
        if (errno != EINPROGRESS) raiseErrno(errno);
        if (!waitReady(fd, POLLOUT, kConnectLimitMs)) raiseErrno(ETIMEDOUT);
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) raiseErrno(error);
      }
      ::fcntl(fd, F_SETFL, flags);
      asio::ip::tcp::endpoint local = socket.local_endpoint(), remote = socket.remote_endpoint();
      // With nothing listening, a connect to a port of the ephemeral range can meet itself.
      if (local == remote) {
        socket.close();
        throw OrraException("Connected to itself");
      }
      if (!peerIsSameUser(local.address().to_v4().to_uint(), local.port(), remote.address().to_v4().to_uint(),
                          remote.port())) {
        socket.close();
        throw OrraException("Helper runs as another user");
      }
      lastActivity = nowTicks();
      connected = true;
    }
    reader = std::make_unique<ClientReadThread>(this);
    if (reader->start() != 0) {
      disconnect();
      reader.reset();
      throw OrraException("Unknown error while connecting to server.");
    }
  } catch (const asio::system_error& e) {
    asio::error_code ignored;
    socket.close(ignored);
    throw OrraException(e.code().message());
  } catch (const OrraException&) {
    throw;
  } catch (...) {
    throw OrraException("Unknown error while connecting to server.");
  }
}

bool OrraProcessClient::isConnected() {
  std::lock_guard<std::mutex> hold(gClientLock);
  return connected;
}

void OrraProcessClient::disconnect() {
  gClassCheck().check(this);
  std::lock_guard<std::mutex> hold(gClientLock);
  if (!connected) return;
  connected = false;
  // Shut down, not closed: the reader may be inside a read on this descriptor.
  ::shutdown(socket.native_handle(), SHUT_RDWR);
}

bool OrraProcessClient::addPending(const ProcessTask& entry) {
  std::lock_guard<std::mutex> hold(lock);
  if (!takingRequests) return false;
  // The helper's silence is counted from the first request it owes.
  if (pending.empty()) lastActivity = nowTicks();
  pending[entry.task->id] = entry;
  return true;
}

void OrraProcessClient::stopTakingRequests() {
  std::lock_guard<std::mutex> hold(lock);
  takingRequests = false;
}

bool OrraProcessClient::takePending(int taskId, ProcessTask& entry) {
  std::lock_guard<std::mutex> hold(lock);
  auto it = pending.find(taskId);
  if (it == pending.end()) return false;
  entry = it->second;
  pending.erase(it);
  return true;
}

bool OrraProcessClient::takeAnyPending(ProcessTask& entry) {
  std::lock_guard<std::mutex> hold(lock);
  if (pending.empty()) return false;
  entry = pending.begin()->second;
  pending.erase(pending.begin());
  return true;
}

void OrraProcessClient::writeAll(const uint8_t* bytes, size_t n) {
  const int fd = socket.native_handle();
  // A helper that stops reading fills the socket: the send gives up after the silence limit.
  const auto end = Clock::now() + std::chrono::milliseconds(gSilenceLimitMs.load());
  while (n > 0) {
    ssize_t put = ::send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      bytes += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) raiseErrno(errno);
    if (!waitReady(fd, POLLOUT, millisecondsUntil(end))) raiseErrno(ETIMEDOUT);
  }
}

void OrraProcessClient::readExact(uint8_t* buffer, size_t n) {
  const int fd = socket.native_handle();
  while (n > 0) {
    if (!waitReady(fd, POLLIN, kReadPollMs)) {
      bool owed;
      {
        std::lock_guard<std::mutex> hold(lock);
        owed = !pending.empty();
      }
      const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
          Clock::duration(nowTicks() - lastActivity.load()));
      if (owed && silent.count() > gSilenceLimitMs) {
        timedOut = true;
        throw OrraException("No answer from Server");
      }
      continue;
    }
    ssize_t got = ::recv(fd, buffer, n, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) raiseErrno(errno);
    if (got == 0) raiseErrno(ECONNRESET);
    lastActivity = nowTicks();
    buffer += got;
    n -= static_cast<size_t>(got);
  }
}

bool OrraProcessClient::idleLongerThan(int ms) {
  std::lock_guard<std::mutex> hold(lock);
  if (!pending.empty()) return false;
  return Clock::duration(nowTicks() - lastActivity.load()) > std::chrono::milliseconds(ms);
}

void OrraProcessClient::sendTask(const ProcessTask& entry) {
  gClassCheck().check(this);
  const int taskId = entry.task->id;
  // The reader has ended: nothing would ever answer this request.
  if (!addPending(entry)) throw OrraException("Lost contact with Server");
  std::string failure;
  try {
    TaskSerialised message;
    message.fromTask(*entry.task, true);
    writeAll(message.getHeader(), TaskSerialised::kHeaderSize);
    writeAll(message.getDataBuffer(), message.dataSize());
    if (message.extraSize() > 0) writeAll(message.getExtraBuffer(), message.extraSize());
    return;
  } catch (const asio::system_error& e) {
    // The helper's end can cut a request short or come just after it: the
    // task hears the same either way. A helper that stopped reading is silent.
    const int code = e.code().value();
    if (code == EPIPE || code == ECONNRESET || code == ENOTCONN || code == ESHUTDOWN) {
      failure = "Lost contact with Server";
      // Before the reader may have seen it: the next task must not be handed this connection.
      disconnect();
    } else if (code == ETIMEDOUT) {
      failure = "No answer from Server";
    } else {
      failure = e.code().message();
    }
  } catch (...) {
    failure = "Unknown error while connecting to server.";
  }
  // The caller gives its reply queue up when this raises: nothing may reach it afterwards.
  ProcessTask withdrawn;
  if (takePending(taskId, withdrawn)) throw OrraException(failure);
}

void OrraProcessClient::sendKill() {
  gClassCheck().check(this);
  TaskSerialised kill;
  kill.makeKill();
  try {
    writeAll(kill.getHeader(), TaskSerialised::kHeaderSize);
  } catch (...) {
    std::printf("kill Process write failed");
    std::fflush(stdout);
  }
}

void OrraProcessClient::failAllPending(int status, const std::string& text) {
  ProcessTask entry;
  while (takeAnyPending(entry)) {
    entry.task->setError(text);
    entry.task->status = status;
    entry.reply->add(entry);
  }
}

void OrraProcessClient::abortAll() {
  gClassCheck().check(this);
  failAllPending(TASK_ABORTED, "User Abort");
  sendKill();
}
