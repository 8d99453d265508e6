#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "taskmanager/src/ProcessTaskQueue.h"

class ClientReadThread;
class TaskSerialised;

// Guards every client's connected flag and the opening and shutting of their sockets.
extern std::mutex gClientLock;

// This process's connection to one helper on 127.0.0.1: the requests sent and
// not yet answered, and a reader thread that answers them from the helper's
// replies. Every request is answered exactly once through its reply queue:
// by its reply, by the failure that ended the connection, or by abortAll.
class OrraProcessClient {
 public:
  explicit OrraProcessClient(int port);
  // Shuts the connection down, joins the reader, then closes the socket.
  virtual ~OrraProcessClient();
  OrraProcessClient(const OrraProcessClient&) = delete;
  OrraProcessClient& operator=(const OrraProcessClient&) = delete;

  // Connects and starts the reader. Raises OrraException with the socket
  // error's text, when the socket turns out to be connected to itself, or
  // when the helper runs as another user.
  void connect();
  bool isConnected();
  // Marks the client disconnected and shuts the socket down, which wakes the reader.
  void disconnect();

  void addPending(const ProcessTask& entry);
  bool takePending(int taskId, ProcessTask& entry);
  // The entry of the smallest task id.
  bool takeAnyPending(ProcessTask& entry);

  // Registers the request, then writes it. A request that could not be
  // written and is still pending is withdrawn before OrraException leaves;
  // one already answered (the connection ended meanwhile) returns normally.
  void sendTask(const ProcessTask& entry);
  void sendKill();
  // Every pending request ends TASK_ABORTED "User Abort"; the helper is told to stop.
  void abortAll();

  // Ends every pending request with the status and text and hands it back.
  void failAllPending(int status, const std::string& text);
  // Exactly n bytes from the helper; raises asio::system_error when the connection ends.
  void readExact(uint8_t* buffer, size_t n);
  int getPort() const { return port; }

 private:
  void writeAll(const uint8_t* bytes, size_t n);

  std::mutex lock;  // the pending map
  asio::io_context io;
  asio::ip::tcp::socket socket;
  std::map<int, ProcessTask> pending;
  const int port;
  std::unique_ptr<ClientReadThread> reader;
  bool connected = false;  // under gClientLock
};
