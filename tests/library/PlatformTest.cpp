// Tests the notification centre, user defaults, bundle and main-thread stand-ins.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "support/TestMedia.h"

TEST(NotificationCenterTest, DeliversByNameAndAllowsRemovalDuringDelivery) {
  NotificationCenter center;
  int a = 0, b = 0, any = 0;
  NotificationCenter::Token tokenB = 0;
  NotificationCenter::Token tokenA = center.addObserver("A", [&](const Notification& n) {
    ++a;
    EXPECT_EQ(n.userInfo.value("k").toInt(), 7);
    center.removeObserver(tokenB);  // a later observer of this delivery
  });
  tokenB = center.addObserver("A", [&](const Notification&) { ++b; });
  NotificationCenter::Token tokenAny = center.addObserver(QString(), [&](const Notification&) { ++any; });
  center.post("A", QVariant(), {{"k", 7}});
  center.post("B");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 2);
  center.removeObserver(tokenA);
  center.removeObserver(tokenAny);
  center.removeObserver(tokenAny);  // twice is harmless
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(UserDefaultsTest, StoresTypedValuesOverRegisteredDefaults) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults"));
  QString file = dir + "/sub/UserDefaults.json";
  {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"BaseDirectory", "/base"}, {"OrraImportCopyMedia", true}});
    EXPECT_EQ(defaults.stringForKey("BaseDirectory"), "/base");
    EXPECT_TRUE(defaults.boolForKey("OrraImportCopyMedia"));
    EXPECT_TRUE(defaults.setString("BaseDirectory", "/other"));
    EXPECT_TRUE(defaults.setInteger("OrraImportAutoSplitEvents", 2));
    EXPECT_TRUE(defaults.setBool("OrraImportCopyMedia", false));
  }
  UserDefaults reread(file);
  EXPECT_EQ(reread.stringForKey("BaseDirectory"), "/other");
  EXPECT_EQ(reread.integerForKey("OrraImportAutoSplitEvents"), 2);
  EXPECT_FALSE(reread.boolForKey("OrraImportCopyMedia"));
  EXPECT_FALSE(reread.objectForKey("Missing").isValid());
  EXPECT_EQ(reread.stringForKey("OrraImportAutoSplitEvents"), QString());  // not a string
  // Registered defaults are never written to the file.
  QFile json(file);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  EXPECT_FALSE(json.readAll().contains("/base"));
}

TEST(UserDefaultsTest, MalformedFileStartsEmpty) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults-bad"));
  QFile f(dir + "/UserDefaults.json");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ not json");
  f.close();
  UserDefaults defaults(dir + "/UserDefaults.json");
  EXPECT_FALSE(defaults.objectForKey("x").isValid());
}

TEST(BundleTest, NameAndResources) {
  EXPECT_EQ(Bundle::name(), "Kestrani");
  EXPECT_TRUE(Bundle::pathForResource("../etc").isEmpty());
  EXPECT_TRUE(Bundle::pathForResource("no-such-resource").isEmpty());
}

TEST(MainThreadTest, RunsAtOnceWithoutApplication) {
  int calls = 0;
  MainThread::post([&] { ++calls; });
  MainThread::invokeAndWait([&] { ++calls; });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(MainThread::isMainThread());
}
