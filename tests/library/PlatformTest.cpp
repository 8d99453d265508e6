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
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"

// Observer A removes B during the same delivery, so B never runs. The observer registered with an
// empty name sees both posts, "A" and "B", giving a count of 2.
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
  // After the removals no observer remains.
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(UserDefaultsTest, StoresTypedValuesOverRegisteredDefaults) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults"));
  // The test never creates "sub", yet expects the setters to succeed and the file to be readable
  // afterwards.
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
  // A fresh instance reads the values the first instance wrote before its scope ended.
  UserDefaults reread(file);
  EXPECT_EQ(reread.stringForKey("BaseDirectory"), "/other");
  EXPECT_EQ(reread.integerForKey("OrraImportAutoSplitEvents"), 2);
  EXPECT_FALSE(reread.boolForKey("OrraImportCopyMedia"));
  EXPECT_FALSE(reread.objectForKey("Missing").isValid());
  // An integer value is not returned as a string; the result is empty.
  EXPECT_EQ(reread.stringForKey("OrraImportAutoSplitEvents"), QString());  // not a string
  // Registered defaults are never written to the file.
  QFile json(file);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  EXPECT_FALSE(json.readAll().contains("/base"));
}

// Text that does not parse as JSON yields no stored values.
TEST(UserDefaultsTest, MalformedFileStartsEmpty) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults-bad"));
  QFile f(dir + "/UserDefaults.json");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ not json");
  f.close();
  UserDefaults defaults(dir + "/UserDefaults.json");
  EXPECT_FALSE(defaults.objectForKey("x").isValid());
}

namespace {

QByteArray defaultsFileBytes(const QString& path) {
  QFile f(path);
  // An unreadable path, such as a missing file or a folder, gives empty bytes.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeDefaultsFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // True only when every byte was written.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The files of a folder other than the preferences file itself.
QStringList keptAsideFiles(const QString& dir) {
  // Folders are listed too, because in one case a folder occupies the preferences path and is
  // moved aside as it is.
  return QDir(dir).entryList({"UserDefaults.json.damaged-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

// An unreadable file is renamed aside with its bytes, reported once, and
// the defaults apply; the next write makes a new file beside it.
TEST(UserDefaultsTest, DamagedFileIsKeptAsideAndReportedOnce) {
  const QByteArray good = R"({"BaseDirectory": "/my/library", "OrraImportCopyMedia": false})";
  struct Case {
    const char* name;
    QByteArray bytes;  // empty name of a folder: see below
    bool folder = false;
  };
  // Each case makes the file unusable in its own way: half the good text, binary bytes, no bytes,
  // a top-level array, a top-level string, a size beyond UserDefaults::kMaxFileSize, or a folder
  // at the path.
  const Case cases[] = {
      {"truncated", good.left(good.size() / 2)},
      {"not JSON", QByteArray("\x00\xff\xfe binary", 10)},
      {"empty", QByteArray()},
      {"top-level array", R"(["BaseDirectory", "/my/library"])"},
      {"top-level text", R"("/my/library")"},
      {"oversized", "{\"BaseDirectory\": \"/my/library\", \"pad\": \"" +
                        QByteArray(UserDefaults::kMaxFileSize, 'x') + "\"}"},
      {"a folder", QByteArray(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString dir = QString::fromStdString(testmedia::tempDir("defaults-damaged"));
    QString file = dir + "/UserDefaults.json";
    if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(file));
    } else {
      ASSERT_TRUE(writeDefaultsFile(file, c.bytes));
    }
    UserDefaults defaults(file);
    defaults.registerDefaults({{"OrraImportCopyMedia", true}});
    // Nothing from the damaged file is used; only the registered default applies.
    EXPECT_FALSE(defaults.objectForKey("BaseDirectory").isValid());
    EXPECT_TRUE(defaults.boolForKey("OrraImportCopyMedia"));

    UserDefaults::DamageReport report = defaults.takeDamageReport();
    EXPECT_TRUE(report.movedAside);
    // Exactly one kept-aside entry exists, and the report names it.
    ASSERT_EQ(keptAsideFiles(dir).size(), 1);
    EXPECT_EQ(report.keptAs, dir + '/' + keptAsideFiles(dir).first());
    if (!c.folder) {
      EXPECT_EQ(defaultsFileBytes(report.keptAs), c.bytes);
    }
    // A second takeDamageReport returns an empty path, so the damage is reported once.
    EXPECT_TRUE(defaults.takeDamageReport().keptAs.isEmpty());

    // A change writes a new file; the damaged one stays as it was.
    EXPECT_TRUE(defaults.setString("BaseDirectory", "/new"));
    // A fresh instance reads the newly written file, while the kept-aside copy stays single and
    // unchanged.
    EXPECT_EQ(UserDefaults(file).stringForKey("BaseDirectory"), "/new");
    EXPECT_EQ(keptAsideFiles(dir).size(), 1);
    if (!c.folder) {
      EXPECT_EQ(defaultsFileBytes(report.keptAs), c.bytes);
    }
    // Removes this case's folder before the next case runs.
    QDir(dir).removeRecursively();
  }
}

// A second damaged file never replaces the first one kept aside.
TEST(UserDefaultsTest, EveryDamagedFileKeepsItsOwnName) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults-twice"));
  QString file = dir + "/UserDefaults.json";
  QStringList kept;
  // Each damaged file is moved aside when a new instance loads it, giving three separate names
  // whose bytes survive.
  for (const char* bytes : {"{ first", "{ second", "{ third"}) {
    ASSERT_TRUE(writeDefaultsFile(file, bytes));
    UserDefaults defaults(file);
    kept << defaults.takeDamageReport().keptAs;
  }
  EXPECT_EQ(keptAsideFiles(dir).size(), 3);
  EXPECT_EQ(defaultsFileBytes(kept[0]), "{ first");
  EXPECT_EQ(defaultsFileBytes(kept[2]), "{ third");
  QDir(dir).removeRecursively();
}

// When the damaged file cannot be renamed, nothing is written over it.
TEST(UserDefaultsTest, DamagedFileThatCannotMoveIsNeverWritten) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults-stuck"));
  QString file = dir + "/UserDefaults.json";
  ASSERT_TRUE(writeDefaultsFile(file, "{ \"BaseDirectory\": "));
  {
    // The folder is made read-only, so the damaged file cannot be renamed; the test is skipped
    // when that is not possible.
    librarytest::ReadOnlyPath locked(dir);
    if (!locked.ok()) GTEST_SKIP() << "cannot make a read-only folder: " << locked.why();
    UserDefaults defaults(file);
    UserDefaults::DamageReport report = defaults.takeDamageReport();
    EXPECT_FALSE(report.movedAside);
    // The report's path is the original file, and movedAside is false.
    EXPECT_EQ(report.keptAs, file);
    // The write is refused, but the value is still held in memory.
    EXPECT_FALSE(defaults.setString("BaseDirectory", "/new"));
    EXPECT_EQ(defaults.stringForKey("BaseDirectory"), "/new");  // this session only
  }
  // Once the lock is lifted, the damaged bytes are still exactly as written and nothing was moved
  // aside.
  EXPECT_EQ(defaultsFileBytes(file), "{ \"BaseDirectory\": ");
  EXPECT_TRUE(keptAsideFiles(dir).isEmpty());
  QDir(dir).removeRecursively();
}

// A readable file keeps every key; a value of the wrong type is passed over
// for its own key only, and nothing is moved aside.
TEST(UserDefaultsTest, WrongTypedValuesFallBackKeyByKey) {
  QString dir = QString::fromStdString(testmedia::tempDir("defaults-types"));
  QString file = dir + "/UserDefaults.json";
  ASSERT_TRUE(writeDefaultsFile(file, R"({
    "BaseDirectory": 5, "ScratchDirectory": "/scratch",
    "OrraImportCopyMedia": "yes", "OrraImportDeleteMedia": 1, "OrraSuppress": true,
    "OrraImportAutoSplitEvents": "2", "OrraZoom": 3, "OrraCount": 2.0, "OrraHuge": 1e300,
    "OrraSlider": [1], "OrraRatio": 0.25, "OrraNothing": null
  })"));
  UserDefaults defaults(file);
  defaults.registerDefaults({{"BaseDirectory", "/registered"}, {"OrraImportCopyMedia", true},
                             {"OrraImportAutoSplitEvents", 1}, {"OrraHuge", 7}, {"OrraSlider", 0.5},
                             {"OrraNothing", "none"}});
  // The file parses, so there is no damage report.
  EXPECT_TRUE(defaults.takeDamageReport().keptAs.isEmpty());
  EXPECT_TRUE(keptAsideFiles(dir).isEmpty());

  // Wrong types: the registered default.
  EXPECT_EQ(defaults.stringForKey("BaseDirectory"), "/registered");
  EXPECT_TRUE(defaults.boolForKey("OrraImportCopyMedia"));
  EXPECT_EQ(defaults.integerForKey("OrraImportAutoSplitEvents"), 1);
  EXPECT_EQ(defaults.integerForKey("OrraHuge"), 7);
  EXPECT_EQ(defaults.doubleForKey("OrraSlider"), 0.5);
  EXPECT_EQ(defaults.stringForKey("OrraNothing"), "none");
  // No registered default: the empty value.
  EXPECT_EQ(defaults.stringForKey("OrraZoom"), QString());
  EXPECT_FALSE(defaults.boolForKey("ScratchDirectory"));
  // The others as stored.
  EXPECT_EQ(defaults.stringForKey("ScratchDirectory"), "/scratch");
  // Numbers read as bools: 1 is true. Bools read as integers: true is 1. A whole-valued double
  // such as 2.0 reads as integer 2.
  EXPECT_TRUE(defaults.boolForKey("OrraImportDeleteMedia"));
  EXPECT_TRUE(defaults.boolForKey("OrraSuppress"));
  EXPECT_EQ(defaults.integerForKey("OrraZoom"), 3);
  EXPECT_EQ(defaults.integerForKey("OrraCount"), 2);
  EXPECT_EQ(defaults.integerForKey("OrraSuppress"), 1);
  EXPECT_EQ(defaults.doubleForKey("OrraRatio"), 0.25);

  // Setting a key mends it; the other wrong values are still in the file.
  EXPECT_TRUE(defaults.setString("BaseDirectory", "/mine"));
  UserDefaults reread(file);
  EXPECT_EQ(reread.stringForKey("BaseDirectory"), "/mine");
  EXPECT_EQ(reread.objectForKey("OrraImportCopyMedia").toString(), "yes");
  QDir(dir).removeRecursively();
}

TEST(BundleTest, NameAndResources) {
  EXPECT_EQ(Bundle::name(), "Kestrani");
  // A path leaving the resources through ".." and a missing resource both give an empty path.
  EXPECT_TRUE(Bundle::pathForResource("../etc").isEmpty());
  EXPECT_TRUE(Bundle::pathForResource("no-such-resource").isEmpty());
}

TEST(MainThreadTest, RunsAtOnceWithoutApplication) {
  int calls = 0;
  // With no application object, post and invokeAndWait both run the call at once, and the calling
  // thread counts as the main thread.
  MainThread::post([&] { ++calls; });
  MainThread::invokeAndWait([&] { ++calls; });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(MainThread::isMainThread());
}
