#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Who owns the other end of a loopback TCP connection. Addresses and ports
// are in host order; ours are this socket's local ones.

// Looks the peer's socket (local = theirs, remote = ours) up in a table in
// the layout of /proc/net/tcp; false when it is not there. A connection the
// peer has not accepted yet belongs to the peer's listener.
bool findTcpSocketOwner(const std::string& table, uint32_t theirAddress, uint16_t theirPort,
                        uint32_t ourAddress, uint16_t ourPort, uid_t* owner);

// True when the peer's socket belongs to this process's user.
bool peerIsSameUser(uint32_t ourAddress, uint16_t ourPort, uint32_t theirAddress, uint16_t theirPort);
