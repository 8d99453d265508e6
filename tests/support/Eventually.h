#pragma once
// Waiting in tests for what other threads bring about.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks every millisecond until done() holds or the limit has passed; answers whether it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
