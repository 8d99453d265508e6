/*
 * Feeds an AtomQT by asking for its next read size, handing it that many bytes and recording each
 * request. putBE and putText build the byte fixtures.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/AtomQT.h"

// Feeds an atom its bytes by the reading protocol and records every request.
inline std::vector<int> feedAtom(AtomQT& atom, const std::vector<uint8_t>& bytes, bool bounded = true) {
  std::vector<int> requests;
  if (bounded) atom.setLimit(static_cast<long long>(bytes.size()));
  size_t offset = 0;
  for (;;) {
    int n = atom.getNextReadSize();
    requests.push_back(n);
    // Stops when the atom asks for under one byte or for more than remain; that last request is
    // still recorded.
    if (n < 1 || offset + n > bytes.size()) break;
    std::vector<uint8_t> piece(bytes.begin() + offset, bytes.begin() + offset + n);
    atom.assign(n, piece.data());
    offset += n;
  }
  return requests;
}

inline void putBE(std::vector<uint8_t>& out, uint64_t value, int n) {
  // Most significant byte first: 0x0102 with n 4 gives 00 00 01 02.
  for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void putText(std::vector<uint8_t>& out, const char* text, int n) {
  for (int i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(text[i]));
}
