// What the source list has selected, for the model's edit handling.
#include "src/project/src/records/SourceListSelection.h"

#include <mutex>

namespace {

std::mutex gLock;
std::function<SourceListSelection::Node()> gProvider;

}  // namespace

void SourceListSelection::setProvider(std::function<Node()> provider) {
  std::lock_guard guard(gLock);
  gProvider = std::move(provider);
}

SourceListSelection::Node SourceListSelection::current() {
  std::function<Node()> provider;
  {
    std::lock_guard guard(gLock);
    provider = gProvider;
  }
  return provider ? provider() : Node();
}
