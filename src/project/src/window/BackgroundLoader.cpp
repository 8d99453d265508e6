// Worker threads of the window layer whose results return to the main thread.
#include "src/project/src/window/BackgroundLoader.h"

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
