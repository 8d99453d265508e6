// The connection to one helper process: sending requests, pending answers, abort.
#include "taskmanager/src/OrraProcessClient.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdio>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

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

void OrraProcessClient::connect() {
  gClassCheck().check(this);
  try {
    {
      std::lock_guard<std::mutex> hold(gClientLock);
      asio::ip::tcp::endpoint helper(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
      socket.open(asio::ip::tcp::v4());
      // Helpers launched later must not hold this connection open.
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      socket.connect(helper);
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

void OrraProcessClient::addPending(const ProcessTask& entry) {
  std::lock_guard<std::mutex> hold(lock);
  pending[entry.task->id] = entry;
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

void OrraProcessClient::writeAll(const uint8_t* bytes, size_t n) { asio::write(socket, asio::buffer(bytes, n)); }

void OrraProcessClient::readExact(uint8_t* buffer, size_t n) { asio::read(socket, asio::buffer(buffer, n)); }

void OrraProcessClient::sendTask(const ProcessTask& entry) {
  gClassCheck().check(this);
  const int taskId = entry.task->id;
  addPending(entry);
  std::string failure;
  try {
    TaskSerialised message;
    message.fromTask(*entry.task, true);
    writeAll(message.getHeader(), TaskSerialised::kHeaderSize);
    writeAll(message.getDataBuffer(), message.dataSize());
    if (message.extraSize() > 0) writeAll(message.getExtraBuffer(), message.extraSize());
    return;
  } catch (const asio::system_error& e) {
    failure = e.code().message();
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
