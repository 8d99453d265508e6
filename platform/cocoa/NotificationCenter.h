#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/cocoa/Notification.h"

// In-process notifications: observers by name, delivered synchronously on the
// posting thread. An observer removed while a delivery to it runs on another
// thread is waited for, so its callback never runs after removeObserver
// returns; an observer may remove itself (or others) from its own callback.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;
  using Token = std::uint64_t;

  static NotificationCenter& defaultCenter();

  // An empty name observes every notification. Answers a token for removal.
  Token addObserver(const QString& name, Callback callback);
  void removeObserver(Token token);

  void post(const Notification& notification);
  void post(const QString& name, const QVariant& object = QVariant(),
            const QVariantMap& userInfo = QVariantMap());

  std::size_t observerCount() const;

 private:
  struct Observer {
    QString name;
    Callback callback;
    // Held while the callback runs; recursive so that a callback may remove
    // its own observer on the same thread.
    std::recursive_mutex deliveryLock;
    bool removed = false;
  };

  mutable std::mutex lock_;
  std::map<Token, std::shared_ptr<Observer>> observers_;
  Token nextToken_ = 1;
};
