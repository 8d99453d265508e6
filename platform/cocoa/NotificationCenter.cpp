// In-process notifications by name, delivered on the posting thread.
#include "platform/cocoa/NotificationCenter.h"

#include <vector>

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may be removed by other objects' static
  // destructors at exit.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Callback callback) {
  // Observers are shared, so a delivery already under way keeps its observer alive after
  // removeObserver erases it from the map.
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->callback = std::move(callback);
  std::lock_guard guard(lock_);
  // Tokens start at 1 and only grow, so a removed token is never handed out again.
  Token token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

// Removing an unknown or already removed token does nothing.
void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard guard(lock_);
    auto it = observers_.find(token);
    if (it == observers_.end()) return;
    observer = std::move(it->second);
    observers_.erase(it);
  }
  // Waits for a delivery in progress on another thread.
  std::lock_guard delivery(observer->deliveryLock);
  // removed is set under deliveryLock, so a post that collected this observer before its removal
  // sees the flag and skips the callback.
  observer->removed = true;
}

void NotificationCenter::post(const Notification& notification) {
  // Targets are copied under lock_ and called with it released, so a callback may add or remove
  // observers, or post, without deadlocking.
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard guard(lock_);
    targets.reserve(observers_.size());
    for (const auto& [token, observer] : observers_) {
      if (observer->name.isEmpty() || observer->name == notification.name) targets.push_back(observer);
    }
  }
  // std::map keeps observers in token order, so they are called in the order they were added.
  for (const auto& observer : targets) {
    std::lock_guard delivery(observer->deliveryLock);
    if (!observer->removed) observer->callback(notification);
  }
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
  post(Notification{name, object, userInfo});
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard guard(lock_);
  return observers_.size();
}
