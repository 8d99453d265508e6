// Finds the owner of a loopback TCP peer in the kernel's socket table.
#include "taskmanager/src/PeerUser.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr unsigned kTimeWait = 0x06;
constexpr unsigned kListen = 0x0A;

}  // namespace

bool findTcpSocketOwner(const std::string& table, uint32_t theirAddress, uint16_t theirPort,
                        uint32_t ourAddress, uint16_t ourPort, uid_t* owner) {
  // The table prints each address as the network-order word read natively.
  const unsigned wantLocal = htonl(theirAddress), wantRemote = htonl(ourAddress);
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // column titles
  bool found = false, unaccepted = false, listenerFound = false;
  uid_t connectionOwner = 0, listenerOwner = 0;
  while (std::getline(lines, line)) {
    unsigned localAddress, localPort, remoteAddress, remotePort, state;
    unsigned long uid, inode;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %lu %*d %lu", &localAddress,
                    &localPort, &remoteAddress, &remotePort, &state, &uid, &inode) != 7) {
      continue;
    }
    // A connection of the same addresses and ports that ended earlier may linger in TIME_WAIT,
    // listed with the owner 0 whoever had it: only a live socket names its owner.
    if (state == kTimeWait) continue;
    if (state == kListen && localPort == theirPort && (localAddress == wantLocal || localAddress == 0) &&
        (!listenerFound || localAddress == wantLocal)) {
      listenerFound = true;
      listenerOwner = static_cast<uid_t>(uid);
    }
    if (!found && localAddress == wantLocal && localPort == theirPort && remoteAddress == wantRemote &&
        remotePort == ourPort) {
      found = true;
      // Until the peer accepts it, the connection has no socket file (inode 0) and older
      // kernels list it as owned by 0: its owner is then the listener's.
      unaccepted = inode == 0;
      connectionOwner = static_cast<uid_t>(uid);
    }
  }
  if (!found) return false;
  // Without a listener the end is not waiting to be accepted but closed (its file gone): the
  // table's owner is then all there is, as for any other row.
  *owner = unaccepted && listenerFound ? listenerOwner : connectionOwner;
  return true;
}

bool peerIsSameUser(uint32_t ourAddress, uint16_t ourPort, uint32_t theirAddress, uint16_t theirPort) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  uid_t owner;
  if (!findTcpSocketOwner(text.str(), theirAddress, theirPort, ourAddress, ourPort, &owner)) return false;
  return owner == geteuid();
}
