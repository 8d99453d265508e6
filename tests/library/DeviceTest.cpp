// Device detection over a fake mount table, AVCHD recognition, and cameras through libgphoto2's folder driver.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/diskarbitration/VolumeSource.h"
#include "platform/diskarbitration/VolumeWatcher.h"
#include "platform/imagecapture/CameraSource.h"
#include "platform/imagecapture/GPhotoCamera.h"
#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/devices/ImageCaptureDevice.h"
#include "src/project/src/devices/ImageCaptureFile.h"
#include "src/project/src/devices/OrraDevice.h"
#include "support/FakeVolumeSource.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"

namespace {

// Records the device notifications.
struct DeviceRecorder {
  // One notification as delivered: its name and userInfo are copied in, and devices() reads the
  // device list stored under kDevicesKey, which gives an empty list when userInfo has no such
  // entry.
  struct Seen {
    QString name;
    QVariantMap userInfo;
    OrraDevice::List devices() const { return userInfo.value(DeviceManager::kDevicesKey).value<OrraDevice::List>(); }
  };
  // Filled in arrival order; tests clear it between phases so each check sees only the
  // notifications of its own step.
  std::vector<Seen> seen;
  // Kept so the destructor can unregister; the callbacks capture this, so they must be gone before
  // the recorder is destroyed.
  NotificationCenter::Token inserted, removed;
  // Both callbacks push the same kind of record, so only the name tells an insertion from a
  // removal.
  DeviceRecorder() {
    auto& center = NotificationCenter::defaultCenter();
    inserted = center.addObserver(DeviceManager::kDeviceInsertedNotification,
                                  [this](const Notification& n) { seen.push_back({n.name, n.userInfo}); });
    removed = center.addObserver(DeviceManager::kDeviceRemovedNotification,
                                 [this](const Notification& n) { seen.push_back({n.name, n.userInfo}); });
  }
  ~DeviceRecorder() {
    NotificationCenter::defaultCenter().removeObserver(inserted);
    NotificationCenter::defaultCenter().removeObserver(removed);
  }
};

// Creates the parent folders first, because QFile does not create directories; by default the file
// holds the single byte "x". A failed ASSERT here returns only from this helper, not from the
// calling test.
void touchFile(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

// Every test gets a scratch folder under base(), stored under the user default "ScratchDirectory";
// camera download areas are later expected directly inside it.
class DeviceTest : public LibraryTest {
 protected:
  void SetUp() override {
    // The base setup must run first, because base() must exist before the scratch folder is made
    // under it.
    LibraryTest::SetUp();
    scratch_ = base() + "/Scratch";
    QDir().mkpath(scratch_);
    UserDefaults::standard().setString("ScratchDirectory", scratch_);
  }
  QString scratch_;
};

// Each line follows the kernel mountinfo layout: IDs, major:minor, root, mount point, options,
// optional fields, a lone "-", then filesystem type, source and super options. The garbage line,
// the non-numeric "x:y" and the line without "-" are all dropped, leaving three.
TEST(MountInfo, ParsesTheKernelTable) {
  QByteArray text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 0:25 / /proc rw - proc proc rw\n"
      "41 22 8:33 / /media/u/MY\\040CARD rw,nosuid shared:9 master:2 - vfat /dev/sdc1 rw,uid=1000\n"
      "garbage line\n"
      "42 22 x:y / /bad rw - vfat /dev/sdd1 rw\n"
      "43 22 8:49 / /no-dash rw vfat /dev/sdd1 rw\n";
  std::vector<MountEntry> entries = parseMountInfo(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mountPoint, "/");
  // The proc entry, whose major number is 0, is expected with device 0.
  EXPECT_EQ(entries[1].device, 0u);
  // The kernel's octal escape \040 in the mount point is turned back into a space.
  EXPECT_EQ(entries[2].mountPoint, "/media/u/MY CARD");
  EXPECT_EQ(entries[2].fsType, "vfat");
  EXPECT_EQ(entries[2].source, "/dev/sdc1");
  // "8:33" is packed with makedev, so device numbers compare directly with those the fake sources
  // use.
  EXPECT_EQ(entries[2].device, makedev(8, 33));
}

TEST(VolumeWatcherTest, ReportsExternalVolumesOnceAndTheirDeparture) {
  FakeVolumeSource source;
  // The root disk carries attributes whose two flags are false, and it is not expected among the
  // appeared volumes.
  source.table.push_back({makedev(8, 1), "/", "/dev/sda1", "ext4"});
  source.attributesByDevice[makedev(8, 1)] = {"root", "", "SSD", "ata", false, false};
  source.table.push_back({0, "/proc", "proc", "proc"});
  source.mount(7, "/media/u/A", "A");
  // A second mount point for device 7: the device is still reported once, under the mount point
  // listed first.
  source.table.push_back({7, "/mnt/bind-of-A", "/dev/sdz7", "vfat"});
  VolumeWatcher watcher;
  auto first = watcher.update(source);
  ASSERT_EQ(first.appeared.size(), 1u);
  EXPECT_EQ(first.appeared[0].mount.mountPoint, "/media/u/A");
  // The same table again reports nothing, because the watcher remembers the devices it has already
  // seen.
  EXPECT_TRUE(watcher.update(source).appeared.empty());
  source.unmount(7);
  source.attributesByDevice.erase(7);  // udev forgets a disk that left
  auto gone = watcher.update(source);
  ASSERT_EQ(gone.disappeared.size(), 1u);
  // The label still reads "A" even though the source no longer has attributes for device 7, so the
  // watcher must keep what it learned when the device appeared.
  EXPECT_EQ(gone.disappeared[0].attributes.label, "A");
}

// Recognition cases: the files below the volume, the paths answered (relative
// to the volume) and the flags AVCHD / DCIM / multiple AVCHD areas.
TEST_F(DeviceTest, RecognisesAvchdAndDcimFolders) {
  // A file ending in '/' stands for a folder only; unordered cases sort both lists before
  // comparing them.
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> paths;  // in order, unless unordered
    bool avchd, dcim, multiple;
    bool unordered = false;
  };
  const std::vector<Case> cases = {
      {"one clip", {"AVCHD/BDMV/STREAM/00000.MTS"}, {"AVCHD/BDMV/STREAM"}, true, false, false},
      {"private", {"PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", "PRIVATE/AVCHD/BDMV/STREAM/00001.MTS"},
       {"PRIVATE/AVCHD/BDMV/STREAM"}, true, false, false},
      {"two areas", {"AVCHD/BDMV/STREAM/00000.MTS", "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"}, {}, true, false, true},
      {"clips and pictures", {"AVCHD/BDMV/STREAM/00000.MTS", "DCIM/100CANON/IMG_0001.JPG"},
       {"AVCHD/BDMV/STREAM", "DCIM"}, true, true, false, true},
      {"lower-case dcim", {"dcim/100CANON/IMG_0001.JPG"}, {}, false, false, false},
      {"lower-case avchd", {"avchd/BDMV/STREAM/00000.MTS"}, {}, false, false, false},
      {"empty stream folder", {"AVCHD/BDMV/STREAM/"}, {}, false, false, false},
      {"nothing of a camera", {"Documents/a.txt"}, {}, false, false, false},
  };
  // Each case gets its own volume, named after the case with spaces turned to dashes, e.g. "one
  // clip" becomes vol-one-clip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString volume = base() + "/vol-" + QString(c.name).replace(' ', '-');
    QDir().mkpath(volume);
    for (const char* f : c.files) {
      QString path = volume + '/' + f;
      // Only the folder is made, so "empty stream folder" has a STREAM folder with no clips and
      // must not count as AVCHD.
      if (path.endsWith('/')) QDir().mkpath(path);
      else touchFile(path);
    }
    // A fresh device for each case, so flags set by an earlier case cannot carry over.
    OrraDevice device;
    device.setMountableVolumeName(volume);
    QStringList paths = device.processAVCHDStructure();
    // With two AVCHD areas only one path is answered, and which one depends on the directory
    // listing order.
    if (std::string(c.name) == "two areas") {
      ASSERT_EQ(paths.size(), 1);  // whichever the listing gives first
      EXPECT_TRUE(paths[0] == volume + "/AVCHD/BDMV/STREAM" || paths[0] == volume + "/PRIVATE/AVCHD/BDMV/STREAM");
    } else {
      QStringList expected;
      for (const char* p : c.paths) expected << volume + '/' + p;
      if (c.unordered) {
        paths.sort();
        expected.sort();
      }
      EXPECT_EQ(paths, expected);
    }
    EXPECT_EQ(device.isAVCHDDevice(), c.avchd);
    EXPECT_EQ(device.isCameraDevice(), c.dcim);
    EXPECT_EQ(device.hasMultipleAVCHDAreas(), c.multiple);
    // No case creates more than one DCIM folder.
    EXPECT_FALSE(device.hasMultipleDCIMAreas());
    // Repeated calls answer the same list, so a call must not add to paths kept from an earlier
    // one.
    EXPECT_EQ(device.processAVCHDStructure(), device.processAVCHDStructure());
    // Flags stay on once the folders are gone; the paths do not.
    QDir(volume).removeRecursively();
    EXPECT_TRUE(device.processAVCHDStructure().isEmpty());
    EXPECT_EQ(device.isAVCHDDevice(), c.avchd);
  }
}

TEST_F(DeviceTest, FixtureCardIsRecognised) {
  QString card = librarytest::makeCard(base());
  ASSERT_FALSE(card.isEmpty());
  OrraDevice device;
  device.setMountableVolumeName(card);
  QStringList paths = device.processAVCHDStructure();
  // Sorted because the order of the AVCHD and DCIM paths is not fixed.
  paths.sort();
  EXPECT_EQ(paths, QStringList({card + "/AVCHD/BDMV/STREAM", card + "/DCIM"}));
  EXPECT_TRUE(device.isAVCHDDevice());
  EXPECT_TRUE(device.isCameraDevice());
  EXPECT_FALSE(device.hasMultipleAVCHDAreas());
}

// Volumes come and go: cards are announced with their real mount point;
// other volumes only leave, with an empty userInfo.
TEST_F(DeviceTest, VolumesAppearAndDisappear) {
  // The raw reference lets the test change the table after ownership passes to the manager; it
  // stays valid while the manager lives.
  auto owned = std::make_unique<FakeVolumeSource>();
  FakeVolumeSource& source = *owned;
  // No camera source is given, so only volumes are checked here.
  DeviceManager manager(std::move(owned), nullptr);
  DeviceRecorder recorder;

  QString cardA = librarytest::makeCard(base() + "/media1", "CAM");
  // Both cards share a label and differ only in path and device number, which becomes the device
  // key.
  QString cardB = librarytest::makeCard(base() + "/media2", "CAM");  // same label, another path
  QString plain = base() + "/media3/USBSTICK";
  touchFile(plain + "/notes.txt");
  QString internal = base() + "/media4/INTERNAL";
  touchFile(internal + "/DCIM/100CANON/IMG_0001.JPG");
  source.mount(11, cardA, "CAM");
  source.mount(12, cardB, "CAM");
  source.mount(13, plain, "");
  // This volume is mounted with its last flag false and, despite its DCIM folder, is not
  // announced; the plain stick is not announced either, so four mounts give two notifications.
  source.mount(14, internal, "DISK", false);
  manager.checkVolumes();

  ASSERT_EQ(recorder.seen.size(), 2u);
  // Keyed by deviceKey as a number, which equals the device number given to mount (11 or 12).
  std::map<qulonglong, std::shared_ptr<OrraDevice>> byKey;
  for (auto& s : recorder.seen) {
    EXPECT_EQ(s.name, DeviceManager::kDeviceInsertedNotification);
    ASSERT_EQ(s.devices().size(), 1);
    auto d = s.devices().first();
    byKey[d->deviceKey().toULongLong()] = d;
  }
  ASSERT_EQ(byKey.size(), 2u);
  EXPECT_EQ(byKey[11]->mountableVolumeName(), cardA);
  EXPECT_EQ(byKey[12]->mountableVolumeName(), cardB);
  for (auto& [key, d] : byKey) {
    EXPECT_EQ(d->volumeName(), "CAM");
    EXPECT_EQ(d->modelName(), "CardReader");
    EXPECT_TRUE(d->isMountable());
    EXPECT_TRUE(d->isAVCHDDevice());
    EXPECT_TRUE(d->isCameraDevice());
    // Volume devices carry no image-capture wrapper.
    EXPECT_EQ(d->imageCaptureDevice(), nullptr);
  }

  // The card is pulled: its folder is gone, the removal still names it.
  recorder.seen.clear();
  // The folder is deleted before the check, so the removal notice has to come from the state kept
  // at insertion rather than from a new scan.
  QDir(cardA).removeRecursively();
  source.unmount(11);
  // The plain volume was never announced, yet its departure is still posted, with an empty
  // userInfo.
  source.unmount(13);
  manager.checkVolumes();
  ASSERT_EQ(recorder.seen.size(), 2u);
  // Named and empty removals are counted, since the order of the two notifications is not
  // asserted.
  int named = 0, empty = 0;
  for (auto& s : recorder.seen) {
    EXPECT_EQ(s.name, DeviceManager::kDeviceRemovedNotification);
    if (s.userInfo.isEmpty()) {
      ++empty;
    } else {
      ++named;
      ASSERT_EQ(s.devices().size(), 1);
      EXPECT_EQ(s.devices().first()->deviceKey().toULongLong(), 11u);
      EXPECT_EQ(s.devices().first()->volumeName(), "CAM");
    }
  }
  EXPECT_EQ(named, 1);
  EXPECT_EQ(empty, 1);

  // A volume without a label or model is "Untitled".
  recorder.seen.clear();
  QString untitled = librarytest::makeCard(base() + "/media5", "X");
  // Pushed straight into the table rather than through mount(), so the attributes can be set by
  // hand with empty strings, and the names fall back to "Untitled".
  source.table.push_back({15, untitled, "/dev/sdz15", "vfat"});
  source.attributesByDevice[15] = {"", "", "", "usb", true, true};
  manager.checkVolumes();
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].devices().first()->volumeName(), "Untitled");
  EXPECT_EQ(recorder.seen[0].devices().first()->modelName(), "Untitled");
}

// ---- Cameras through libgphoto2's folder driver.

class CameraTest : public DeviceTest {
 protected:
  // Checked before DeviceTest::SetUp, so a skipped test never creates the scratch folder;
  // GTEST_SKIP here skips the test body.
  void SetUp() override {
    if (!GPhotoCamera::hasModel("Directory Browse"))
      GTEST_SKIP() << "libgphoto2's Directory Browse driver is not installed";
    DeviceTest::SetUp();
    card_ = librarytest::makeCard(base(), "CAMERA");
    ASSERT_FALSE(card_.isEmpty());
  }
  // The folder driver is pointed at the card through a "disk:" port naming the card's path.
  CameraId folderCamera() const { return {"Directory Browse", "disk:" + card_}; }
  QString card_;
};

TEST_F(CameraTest, CamerasAreAnnouncedAndRemovedByKey) {
  auto owned = std::make_unique<FixedCameraSource>(std::vector<CameraId>{folderCamera()});
  FixedCameraSource& source = *owned;
  // No volume source is given, so only cameras are checked.
  DeviceManager manager(nullptr, std::move(owned));
  DeviceRecorder recorder;
  manager.checkCameras();
  ASSERT_EQ(recorder.seen.size(), 1u);
  auto devices = recorder.seen[0].devices();
  ASSERT_EQ(devices.size(), 1);
  auto camera = devices.first();
  EXPECT_FALSE(camera->isMountable());
  EXPECT_FALSE(camera->isAVCHDDevice());
  ASSERT_NE(camera->imageCaptureDevice(), nullptr);
  EXPECT_EQ(camera->volumeName(), "Directory Browse");
  // Saved to match the removal notification later, when this camera leaves the list.
  QVariant key = camera->deviceKey();

  manager.checkCameras();  // nothing new: nothing posted
  EXPECT_EQ(recorder.seen.size(), 1u);

  // A second camera: both are announced.
  QString second = base() + "/second";
  QDir().mkpath(second + "/DCIM");
  source.setCameras({folderCamera(), {"Directory Browse", "disk:" + second}});
  // The notification for the grown list carries both cameras, not only the new one.
  manager.checkCameras();
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[1].devices().size(), 2);

  source.setCameras({{"Directory Browse", "disk:" + second}});
  manager.checkCameras();
  ASSERT_EQ(recorder.seen.size(), 3u);
  EXPECT_EQ(recorder.seen[2].name, DeviceManager::kDeviceRemovedNotification);
  auto removed = recorder.seen[2].devices();
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed.first()->deviceKey(), key);
  // The removed device is matched by key alone: its volumeName is empty, unlike at insertion, but
  // it still carries its wrapper.
  EXPECT_EQ(removed.first()->volumeName(), "");
  EXPECT_NE(removed.first()->imageCaptureDevice(), nullptr);
}

TEST_F(CameraTest, ListsThumbnailsAndDownloadsWithDatesAndUniqueNames) {
  // The download area's name is ifil plus "-" plus icao, so icao 7 gives "Directory Browse-7"
  // under the scratch folder.
  auto camera = ImageCaptureDevice::deviceWithDictionary(
      {{"icao", 7}, {"ifil", "Directory Browse"}, {"modelName", "Directory Browse"}, {"port", "disk:" + card_}});
  EXPECT_TRUE(camera->isCameraDevice());
  EXPECT_FALSE(camera->isIPhoneDevice());

  // false lists the files without downloading anything.
  auto listed = camera->getFileList(false);
  std::map<QString, int> names;
  // Counted by folder and name, so the two IMG_0001.JPG in different folders must each appear
  // exactly once.
  for (auto& f : listed) names[f->folder() + '/' + f->name()]++;
  EXPECT_EQ(names["/DCIM/100CANON/IMG_0001.JPG"], 1);
  EXPECT_EQ(names["/DCIM/101CANON/IMG_0001.JPG"], 1);
  EXPECT_EQ(names["/AVCHD/BDMV/STREAM/00000.MTS"], 1);
  EXPECT_FALSE(QFileInfo::exists(scratch_ + '/' + camera->downloadAreaName()));  // nothing written
  for (auto& f : listed)
    if (f->name() == "00001.MTS") {
      EXPECT_EQ(f->size(), 92160u);
      // The expected date is the given epoch seconds shown in local time in the "yyyy:MM:dd
      // HH:mm:ss" form.
      EXPECT_EQ(f->date(), QDateTime::fromSecsSinceEpoch(1244102400).toString("yyyy:MM:dd HH:mm:ss"));
    }

  // Open descriptors are counted before downloading and compared afterwards, so each file opened
  // for a copy must be closed.
  const int descriptors = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
  auto downloaded = camera->getFileList(true);
  EXPECT_EQ(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), descriptors);
  QString area = camera->deviceLocation();
  ASSERT_EQ(area, scratch_ + "/Directory Browse-7");
  QStringList files = QDir(area).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  // One copy per listed file: the second IMG_0001.JPG gets "_2" before its extension instead of
  // overwriting the first.
  EXPECT_EQ(files.size(), int(listed.size()));
  EXPECT_TRUE(files.contains("IMG_0001.JPG"));
  EXPECT_TRUE(files.contains("IMG_0001_2.JPG"));
  // No file with the partial-download suffix may remain once the download finishes.
  for (const QString& f : files) EXPECT_FALSE(f.endsWith(".kestrani-part")) << f;
  // Each copy equals its source and carries the source's time.
  for (auto& f : downloaded) {
    QString source = card_ + f->folder() + '/' + f->name();
    QString copy;
    // Each copy is matched by its bytes under either its own name or the "_2" name, since which of
    // the two same-named pictures got the suffix is not fixed.
    for (const QString& candidate : {area + '/' + f->name(), area + "/IMG_0001_2.JPG"})
      if (QFileInfo::exists(candidate) && librarytest::sameBytes(source, candidate)) copy = candidate;
    ASSERT_FALSE(copy.isEmpty()) << source;
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(source).lastModified()) << source;
  }
  // Listing again downloads nothing twice.
  camera->getFileList(true);
  // The second run leaves the count unchanged, so files already present are not copied again.
  EXPECT_EQ(QDir(area).entryList(QDir::Files | QDir::Hidden).size(), files.size());

  // The camera's preview of a picture: the EXIF thumbnail of the first series' picture.
  for (auto& f : listed)
    if (f->folder() == "/DCIM/100CANON" && f->name() == "IMG_0001.JPG") {
      QByteArray preview = f->thumbnail();
      EXPECT_GT(preview.size(), 100);
      // A JPEG starts with the bytes FF D8; on failure the first four bytes are printed in hex.
      EXPECT_TRUE(preview.startsWith("\xff\xd8")) << preview.left(4).toHex().constData();
    }

  // A new wrapper for the camera removes the old download area, unless a gathering uses it.
  ImageCaptureDevice::retainDownloadArea(area);
  ImageCaptureDevice::deviceWithDictionary(camera->properties());
  EXPECT_TRUE(QFileInfo::exists(area + "/IMG_0001.JPG"));
  ImageCaptureDevice::releaseDownloadArea(area);
  ImageCaptureDevice::deviceWithDictionary(camera->properties());
  EXPECT_FALSE(QFileInfo::exists(area));
}

TEST_F(CameraTest, UnsafeCameraNamesStayInsideTheScratchFolder) {
  // Whatever the name, the area must sit directly inside the scratch folder, must not start with
  // '.' or '-', must contain no '/', and must end in "-3" from icao 3.
  for (const char* name : {"../../escape", "/etc/passwd", ".hidden", "-rf", "", "a\nb\tc"}) {
    auto camera = ImageCaptureDevice::deviceWithDictionary({{"icao", 3}, {"ifil", name}});
    QString area = camera->deviceLocation();
    ASSERT_FALSE(area.isEmpty()) << name;
    EXPECT_EQ(QFileInfo(area).dir().absolutePath(), QDir(scratch_).absolutePath()) << name;
    QString folder = QFileInfo(area).fileName();
    EXPECT_FALSE(folder.startsWith('.') || folder.startsWith('-') || folder.contains('/')) << name;
    EXPECT_TRUE(folder.endsWith("-3")) << name;
  }
}

TEST_F(CameraTest, DownloadWithoutRoomWritesNothing) {
  // A camera file larger than the room left is refused before any byte is written.
  auto file = ImageCaptureFile::fileWithDictionary(
      {{"icao", 1}, {"ifil", "HUGE.MTS"}, {"isiz", qulonglong(1) << 62}, {"folder", "/AVCHD/BDMV/STREAM"}},
      std::make_shared<CameraSession>(folderCamera()));
  QString folder = base() + "/downloads";
  QDir().mkpath(folder);
  EXPECT_TRUE(file->downloadFile(folder, false).isEmpty());
  // Hidden files count too, so a partial file left behind would also fail this check.
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // A name that is a path is refused too.
  auto sneaky = ImageCaptureFile::fileWithDictionary({{"icao", 2}, {"ifil", "../outside.JPG"}, {"isiz", 10}},
                                                     std::make_shared<CameraSession>(folderCamera()));
  // The download may be refused or written inside the folder; because the folder is
  // base()/downloads, "../outside.JPG" would otherwise land at base()/outside.JPG, which must not
  // exist.
  QString got = sneaky->downloadFile(folder, false);
  if (!got.isEmpty()) {
    EXPECT_EQ(QFileInfo(got).dir().absolutePath(), QDir(folder).absolutePath());
  }
  EXPECT_FALSE(QFileInfo::exists(base() + "/outside.JPG"));
}
