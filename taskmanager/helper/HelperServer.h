#pragma once

// The helper's side of the connection: listens on 127.0.0.1 at the port,
// serves each connection of this user on a thread of its own and each request
// on a thread of its own, and answers every request with exactly one reply.
// Bounded against its peers: a fixed number of connections and of requests in
// work per connection, idle and stalled connections closed (HelperLimits.h).
// With the port 0 the system chooses it: the helper writes it in decimal and a
// line end on standard output and ends when standard input ends (the program
// that started it has gone). A helper with no connection for long ends too.
class HelperServer {
 public:
  explicit HelperServer(int port) : port(port) {}

  // Serves until a kill message arrives or the helper is left alone, which
  // ends the process. Returns 1 when the port cannot be listened on.
  int run();

 private:
  int port;
};
