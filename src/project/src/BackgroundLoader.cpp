// Worker threads of the application whose results return to the receiver's thread.
#include "src/project/src/BackgroundLoader.h"

BackgroundLoader::~BackgroundLoader() { joinAll(); }

void BackgroundLoader::start(std::function<void()> body) {
  std::lock_guard guard(lock_);
  threads_.emplace_back(std::move(body));
}

void BackgroundLoader::joinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}
