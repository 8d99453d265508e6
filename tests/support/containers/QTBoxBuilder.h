/*
 * Builds QuickTime atoms as byte vectors with QTAtomFeed's writers. box and box64 wrap a body in a
 * header, while cat joins parts. full, hdlr, mdhd and mdhd64 build the bodies of particular atoms.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/containers/QTAtomFeed.h"

// Builds atoms for hand-made movie fixtures.
inline std::vector<uint8_t> box(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  // The size counts the 8-byte header: an empty body gives 8.
  putBE(out, 8 + body.size(), 4);
  putText(out, type, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> box64(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  // A size of 1 signals a 64-bit size after the type, counting the 16-byte header.
  putBE(out, 1, 4);
  putText(out, type, 4);
  putBE(out, 16 + body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A full atom's version and flags followed by 32-bit values.
inline std::vector<uint8_t> full(int version, std::initializer_list<uint64_t> words, int width = 4) {
  // The three flag bytes are zero; width 8 writes 64-bit values.
  std::vector<uint8_t> out{static_cast<uint8_t>(version), 0, 0, 0};
  for (uint64_t w : words) putBE(out, w, width);
  return out;
}

inline std::vector<uint8_t> hdlr(const char* componentType, const char* subtype, const std::string& name) {
  std::vector<uint8_t> body{0, 0, 0, 0};
  putText(body, componentType, 4);
  putText(body, subtype, 4);
  // Twelve zero bytes, then the name as a length byte followed by its characters.
  for (int i = 0; i < 12; i++) body.push_back(0);
  body.push_back(static_cast<uint8_t>(name.size()));
  putText(body, name.c_str(), static_cast<int>(name.size()));
  return box("hdlr", body);
}

inline std::vector<uint8_t> mdhd(uint32_t timeScale, uint32_t duration) {
  std::vector<uint8_t> body{0, 0, 0, 0};
  // Creation and modification times are zero, as is the last word.
  putBE(body, 0, 4);
  putBE(body, 0, 4);
  putBE(body, timeScale, 4);
  putBE(body, duration, 4);
  putBE(body, 0, 4);
  return box("mdhd", body);
}

inline std::vector<uint8_t> mdhd64(uint32_t timeScale, uint64_t duration) {
  // Version 1 widens both times and the duration to 8 bytes.
  std::vector<uint8_t> body{1, 0, 0, 0};
  putBE(body, 0, 8);
  putBE(body, 0, 8);
  putBE(body, timeScale, 4);
  putBE(body, duration, 8);
  putBE(body, 0, 4);
  return box("mdhd", body);
}
