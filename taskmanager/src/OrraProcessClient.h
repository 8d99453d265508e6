#pragma once

#include <atomic>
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
  // A helper keeps a connection with requests in work alive (HelperLimits.h),
  // so this long without a byte while a request is owed means it is stuck or no helper.
  static constexpr int kSilenceLimitMs = 30000;
  // Only a listener whose queue is full takes this long to accept on the loopback.
  static constexpr int kConnectLimitMs = 2000;
  // How often the reader looks at the silence while no byte comes.
  static constexpr int kReadPollMs = 250;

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

  // False, storing nothing, once the reader has stopped taking requests.
  bool addPending(const ProcessTask& entry);
  // Called by the reader as it ends, before it fails what is pending: a
  // request sent later would never be answered.
  void stopTakingRequests();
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
  // Exactly n bytes from the helper; raises asio::system_error when the
  // connection ends, OrraException "No answer from Server" when a request is
  // owed and nothing came for the silence limit.
  void readExact(uint8_t* buffer, size_t n);
  int getPort() const { return port; }
  // True once the reader gave up on a helper that stopped answering.
  bool hasTimedOut() const { return timedOut; }
  // Nothing owed and no byte either way for longer than the time.
  bool idleLongerThan(int ms);
  // Sets the silence limit of every client (tests use a short one); 0 restores the default.
  static void setSilenceLimitMs(int ms);

 private:
  void writeAll(const uint8_t* bytes, size_t n);

  std::mutex lock;  // the pending map
  asio::io_context io;
  asio::ip::tcp::socket socket;
  std::map<int, ProcessTask> pending;
  const int port;
  std::unique_ptr<ClientReadThread> reader;
  bool connected = false;  // under gClientLock
  std::atomic<int64_t> lastActivity{0};  // steady-clock ticks of the last byte received or first request owed
  std::atomic<bool> timedOut{false};
  bool takingRequests = true;  // under lock
};
