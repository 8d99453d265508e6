#pragma once

// Bounds both ends of a helper connection rely on.
namespace helperlimits {

// While requests are in work the helper sends a keep-alive this often: a
// reply for task id 0, which no client waits for, so the client reads and drops it.
constexpr int kKeepAliveMs = 2000;
// A connection with nothing in work and no byte coming is closed after this long.
constexpr int kIdleConnectionMs = 60000;
// Clients stop using a connection idle this long, before the helper closes it under a request.
constexpr int kClientIdleConnectionMs = 45000;
// A message whose bytes stop coming halfway is given up after this long.
constexpr int kMessageSilenceMs = 10000;
// Connections served at once; more are closed as soon as accepted.
constexpr int kMaxConnections = 16;
// Requests of one connection in work at once; the next waits unread.
constexpr int kMaxRequestsInWork = 4;
// A helper with no connection for this long ends.
constexpr int kIdleHelperMs = 5 * 60 * 1000;

}  // namespace helperlimits
