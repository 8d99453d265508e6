// The device monitor thread: woken by the mount table's change descriptor, it announces cards as they come and go.
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/diskarbitration/VolumeSource.h"
#include "src/project/src/devices/DeviceManager.h"
#include "support/LibraryTestSupport.h"

namespace {

// A table the test changes, with a pipe that wakes the monitor as the kernel's descriptor would.
class PipeVolumeSource : public VolumeSource {
 public:
  // The read end of the pipe serves as the change descriptor that the monitor waits on.
  PipeVolumeSource() { EXPECT_EQ(::pipe(pipe_), 0); }
  ~PipeVolumeSource() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  // Locked because the monitor thread reads the table while the test thread replaces it.
  std::vector<MountEntry> readTable() override {
    std::lock_guard<std::mutex> hold(lock_);
    return table_;
  }
  // Every entry gets the same attributes, so any mounted card qualifies.
  VolumeAttributes attributes(const MountEntry&) override { return {"CARD", "V", "M", "usb", true, true}; }
  int changeDescriptor() const override { return pipe_[0]; }
  // Consumes one byte per wake; each setTable writes exactly one, and an unread byte would keep
  // the descriptor readable.
  void acknowledgeChange() override {
    char c;
    (void)!::read(pipe_[0], &c, 1);
  }
  // The table is replaced under the lock before the byte is written, so the woken thread reads the
  // new table.
  void setTable(std::vector<MountEntry> table) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      table_ = std::move(table);
    }
    char c = 1;
    (void)!::write(pipe_[1], &c, 1);
  }

 private:
  std::mutex lock_;
  std::vector<MountEntry> table_;
  int pipe_[2];
};

}  // namespace

class DeviceThreadedTest : public LibraryTest {};

TEST_F(DeviceThreadedTest, MonitorThreadAnnouncesCardsAsTheTableChanges) {
  QString card = librarytest::makeCard(base());
  ASSERT_FALSE(card.isEmpty());
  std::mutex lock;
  std::condition_variable changed;
  std::vector<QString> names;
  // The callback receives other notifications too and keeps only those whose names start with the
  // device prefix.
  auto token = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
    if (!n.name.startsWith("KestraniDevice")) return;
    std::lock_guard<std::mutex> hold(lock);
    names.push_back(n.name);
    changed.notify_all();
  });
  // Waits up to 20 seconds for the count and returns false on timeout, so the ASSERT fails instead
  // of hanging.
  auto waitFor = [&](std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return names.size() >= count; });
  };
  {
    auto owned = std::make_unique<PipeVolumeSource>();
    PipeVolumeSource& source = *owned;
    // The table is set before the manager exists; its wake byte is already pending when monitoring
    // starts.
    source.setTable({{21, card, "/dev/sdy1", "vfat"}});  // present at start
    DeviceManager manager(std::move(owned), nullptr);
    manager.setupDeviceMonitoring();
    ASSERT_TRUE(waitFor(1));
    source.setTable({});
    ASSERT_TRUE(waitFor(2));
    source.setTable({{21, card, "/dev/sdy1", "vfat"}});
    ASSERT_TRUE(waitFor(3));
  }  // the manager stops its thread
  // Removed only after the manager has stopped its thread, so no callback can still be running.
  NotificationCenter::defaultCenter().removeObserver(token);
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], DeviceManager::kDeviceInsertedNotification);
  EXPECT_EQ(names[1], DeviceManager::kDeviceRemovedNotification);
  EXPECT_EQ(names[2], DeviceManager::kDeviceInsertedNotification);
}
