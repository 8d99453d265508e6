#pragma once

// The helper's side of the connection: listens on 127.0.0.1 at the port,
// serves each connection of this user on a thread of its own and each request
// on a thread of its own, and answers every request with exactly one reply.
class HelperServer {
 public:
  explicit HelperServer(int port) : port(port) {}

  // Serves until a kill message arrives, which ends the process. Returns 1
  // when the port cannot be listened on.
  int run();

 private:
  int port;
};
