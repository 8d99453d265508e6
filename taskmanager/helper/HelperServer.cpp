// Accepts the task manager's connections and answers their requests.
#include "taskmanager/helper/HelperServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "taskmanager/helper/HelperWork.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/PeerUser.h"
#include "taskmanager/src/TaskSerialised.h"

namespace {

struct Connection {
  explicit Connection(asio::io_context& io) : socket(io) {}
  asio::ip::tcp::socket socket;
  std::mutex writeLock;  // replies of concurrent requests never interleave
};

void answer(const std::shared_ptr<Connection>& connection, std::unique_ptr<OrraTask> task) {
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
  std::lock_guard<std::mutex> hold(connection->writeLock);
  asio::error_code ignored;
  asio::write(connection->socket, asio::buffer(reply.getHeader(), TaskSerialised::kHeaderSize), ignored);
  if (!ignored) asio::write(connection->socket, asio::buffer(reply.getDataBuffer(), reply.dataSize()), ignored);
  if (!ignored && reply.extraSize() > 0) {
    asio::write(connection->socket, asio::buffer(reply.getExtraBuffer(), reply.extraSize()), ignored);
  }
}

void serve(const std::shared_ptr<Connection>& connection) {
  for (;;) {
    TaskSerialised request;
    try {
      auto readExact = [&](uint8_t* to, size_t n) { asio::read(connection->socket, asio::buffer(to, n)); };
      // A message outside the rules ends the connection: nothing after it can be trusted.
      if (!request.read(readExact, true)) break;
    } catch (...) {
      break;
    }
    if (request.isKill()) {
      std::fflush(stdout);
      std::_Exit(0);
    }
    std::unique_ptr<OrraTask> task = request.toTask();
    std::thread(answer, connection, std::move(task)).detach();
  }
  asio::error_code ignored;
  connection->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace

int HelperServer::run() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  try {
    acceptor.open(asio::ip::tcp::v4());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
    acceptor.listen();
  } catch (const asio::system_error& e) {
    std::fprintf(stderr, "OrraQTHelper: cannot listen on port %i: %s\n", port, e.code().message().c_str());
    return 1;
  }
  for (;;) {
    auto connection = std::make_shared<Connection>(io);
    asio::error_code failed;
    acceptor.accept(connection->socket, failed);
    if (failed) continue;
    asio::ip::tcp::endpoint local = connection->socket.local_endpoint(failed);
    asio::ip::tcp::endpoint remote = connection->socket.remote_endpoint(failed);
    if (failed || !peerIsSameUser(local.address().to_v4().to_uint(), local.port(), remote.address().to_v4().to_uint(),
                                  remote.port())) {
      connection->socket.close(failed);
      continue;
    }
    std::thread(serve, connection).detach();
  }
}
