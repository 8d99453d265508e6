// Tests poster scaling, the overlay against a reference image, and AVCHD posters.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <memory>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/PosterImages.h"
#include "src/project/src/posters/PosterQueue.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {

// Fonts need a GUI application; the offscreen platform needs no display.
// Fontconfig sees no font of the machine at all (a configuration without
// font folders), so the posters must bring their own; ctest runs the overlay
// test a second time with the machine's fonts (KESTRANI_POSTER_FONTS=system).
QGuiApplication& guiApp() {
  static int argc = 1;
  static char name[] = "test_library_posters";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("KESTRANI_POSTER_FONTS") != "system") {
      static const std::string folder = testmedia::tempDir("no-fonts");
      std::ofstream(folder + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << folder
                                            << "/cache</cachedir></fontconfig>\n";
      qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(folder + "/fonts.conf"));
      std::atexit([] { std::filesystem::remove_all(folder); });
    }
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

const QString kClip = QString::fromStdString(testmedia::path("ts/m2ts_1440x1080_sar4x3_ac3_stereo.m2ts"));

// Mean absolute difference per channel over a region, and the largest.
struct Diff {
  double mean = 0;
  int max = 0;
};
Diff compare(const QImage& a, const QImage& b, const QRect& r) {
  Diff d;
  long sum = 0, n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int v : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        sum += std::abs(v);
        d.max = std::max(d.max, std::abs(v));
        ++n;
      }
    }
  }
  d.mean = n ? double(sum) / n : 0;
  return d;
}

// Pixels brighter than the band could make them: drawn text.
int brightPixels(const QImage& image, const QRect& r) {
  int count = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (qGray(image.pixel(x, y)) > 200) ++count;
    }
  }
  return count;
}

std::shared_ptr<OrraMedia> movie(int width, int height, qint64 durationMs) {
  auto m = std::make_shared<OrraMedia>();
  m->setResolutionX(width);
  m->setResolutionY(height);
  m->setDuration(durationMs);
  return m;
}

}  // namespace

class PosterTest : public LibraryTest {
 protected:
  void SetUp() override {
    guiApp();
    LibraryTest::SetUp();
  }
};

TEST_F(PosterTest, ScalesProportionallyIntoTheTarget) {
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  QImage out = PosterImages::imageByScalingProportionallyToSize(wide, QSize(270, 152));
  ASSERT_EQ(out.size(), QSize(270, 152));
  // 270 x 67.5, centred vertically: transparent above and below.
  EXPECT_EQ(qAlpha(out.pixel(135, 10)), 0);
  EXPECT_EQ(out.pixel(135, 76), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(out.pixel(135, 140)), 0);
  QImage tall(100, 400, QImage::Format_RGB32);
  tall.fill(Qt::blue);
  out = PosterImages::imageByScalingProportionallyToSize(tall, QSize(270, 152));
  EXPECT_EQ(qAlpha(out.pixel(10, 76)), 0);  // centred horizontally
  EXPECT_EQ(out.pixel(135, 76), qRgb(0, 0, 255));
  EXPECT_TRUE(PosterImages::imageByScalingProportionallyToSize(QImage(), QSize(10, 10)).isNull());
  EXPECT_EQ(PosterImages::mediaMovieImage().size(), QSize(25, 15));
}

TEST_F(PosterTest, OverlayMatchesTheReference) {
  QImage grey(270, 152, QImage::Format_RGB32);
  grey.fill(QColor(128, 128, 128));
  QImage poster = PosterImages::drawPosterOverlay(grey, 95000, true);
  ASSERT_EQ(poster.size(), QSize(270, 152));
  // Set to write the reference again after a deliberate change of the look.
  if (qEnvironmentVariableIsSet("KESTRANI_POSTER_REFERENCE")) poster.save(librarytest::fixture("poster-overlay.png"));
  QImage reference(librarytest::fixture("poster-overlay.png"));
  ASSERT_FALSE(reference.isNull());
  // Above the band: untouched.
  EXPECT_EQ(compare(poster, grey, QRect(0, 0, 270, 132)).max, 0);
  // The band away from icon and texts: half the grey.
  Diff band = compare(poster, QImage(grey).copy(), QRect(60, 136, 150, 14));
  EXPECT_NEAR(band.mean, 64, 2);
  // The whole band against our reference: the texts come from the font the
  // posters carry, whatever fonts the machine has (another rasteriser
  // version may still move an edge pixel).
  Diff ref = compare(poster, reference, QRect(0, 132, 270, 20));
  EXPECT_LT(ref.mean, 0.5);
  // Texts where they belong: the length from x = 230, "HD" after the icon.
  EXPECT_GT(brightPixels(poster, QRect(230, 134, 40, 18)), 10);
  EXPECT_GT(brightPixels(poster, QRect(30, 134, 20, 18)), 5);
  EXPECT_EQ(brightPixels(poster, QRect(60, 132, 160, 20)), 0);
  QImage sd = PosterImages::drawPosterOverlay(grey, 95000, false);
  EXPECT_EQ(brightPixels(sd, QRect(30, 134, 20, 18)), 0);
}

TEST_F(PosterTest, AvchdPosterIsTheThumbnailTaskPictureWithOverlay) {
  QString dir = base() + "/posters";
  QDir().mkpath(dir);
  QString plain = dir + "/task.jpg";
  auto task = OrraTaskObj::initBlocking();
  ASSERT_EQ(task->generateThumbnail(kClip, plain, 270, 152), 4);
  QImage picture(plain);
  ASSERT_EQ(picture.size(), QSize(270, 152));

  QString dest = dir + "/1/1.jpg";
  QDir().mkpath(dir + "/1");
  auto media = movie(1920, 1080, 95000);
  QImage poster = PosterImages::generateThumbnail(dest, kClip, media.get(), true, "AVCHD_MOVIE");
  ASSERT_EQ(poster.size(), QSize(270, 152));
  EXPECT_EQ(compare(poster, picture, QRect(0, 0, 270, 132)).max, 0);
  EXPECT_GT(brightPixels(poster, QRect(230, 134, 40, 18)), 10);
  QImage written(dest);
  ASSERT_EQ(written.size(), QSize(270, 152));
  EXPECT_LT(compare(written, poster, QRect(0, 0, 270, 152)).mean, 3.0);  // JPEG at quality 90
  if (qEnvironmentVariableIsSet("KESTRANI_POSTER_LOOK")) poster.save(qEnvironmentVariable("KESTRANI_POSTER_LOOK"));

  // useDefault: the plain picture, no overlay, even for a movie.
  QImage bare = PosterImages::generateThumbnail(dir + "/d.jpg", kClip, media.get(), false, "AVCHD_MOVIE", true);
  EXPECT_EQ(compare(bare, picture, QRect(0, 0, 270, 152)).max, 0);
}

TEST_F(PosterTest, PicturesAndFallbacks) {
  QString dir = base() + "/p";
  QDir().mkpath(dir);
  QImage photo(800, 600, QImage::Format_RGB32);
  photo.fill(QColor(10, 200, 30));
  ASSERT_TRUE(photo.save(dir + "/IMG_1.JPG", "JPG", 95));
  // A picture, save NO: scaled into 270 x 152, nothing written.
  QImage p = PosterImages::generateThumbnail(dir + "/out.jpg", dir + "/IMG_1.JPG", nullptr, false, "PICTURE");
  EXPECT_EQ(p.size(), QSize(202, 152));
  EXPECT_FALSE(QFileInfo::exists(dir + "/out.jpg"));
  // A failed task falls back to the preview; a file that is no clip to the icon.
  QFile bad(dir + "/BAD.MTS");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(5000, '\x47'));
  bad.close();
  QImage fallback = PosterImages::generateThumbnail(dir + "/b.jpg", dir + "/BAD.MTS", movie(720, 576, 1000).get(), true,
                                                 "AVCHD_MOVIE");
  EXPECT_FALSE(fallback.isNull());
  EXPECT_TRUE(QFileInfo::exists(dir + "/b.jpg"));
  EXPECT_TRUE(PosterImages::imageWithPreviewOfFileAtPath(QString(), QSize(270, 152), false).isNull());
  EXPECT_TRUE(PosterImages::imageWithPreviewOfFileAtPath(dir + "/missing.jpg", QSize(270, 152), false).isNull());
  EXPECT_EQ(PosterImages::saveImageForDevice(dir, "cam.jpg", photo), dir + "/cam.jpg");
  EXPECT_EQ(QImage(dir + "/cam.jpg").size(), photo.size());
}

// Posters drawn on the queue's threads are the files generateThumbnail
// writes, each under its own key whatever the order they are taken in.
TEST_F(PosterTest, QueuedPostersAreWhatGenerateThumbnailWrites) {
  const QString dir = base() + "/q";
  QDir().mkpath(dir);
  const int count = int(std::max(1u, std::thread::hardware_concurrency())) + 2;
  QStringList files;
  for (int n = 0; n < count; ++n) {
    QImage photo(320 + 40 * n, 240 + 10 * (n % 3), QImage::Format_RGB32);
    photo.fill(QColor(20 * n % 256, 200, 30));
    files << dir + QString("/IMG_%1.JPG").arg(n);
    ASSERT_TRUE(photo.save(files.last(), "JPG", 95));
  }
  files << dir + "/SOUND.WAV" << dir + "/missing.jpg";
  QFile(files[count]).open(QIODevice::WriteOnly);
  std::vector<int> keys(std::size_t(files.size()));
  {
    PosterQueue queue;
    for (int n = 0; n < files.size(); ++n) queue.add(&keys[std::size_t(n)], files[n]);
    EXPECT_TRUE(queue.take(&count).jpeg.isEmpty());
    for (int n = int(files.size()) - 1; n >= 0; --n) {
      const PosterImages::Encoded poster = queue.take(&keys[std::size_t(n)]);
      const QString written = dir + QString("/poster-%1.jpg").arg(n);
      const QImage image = PosterImages::generateThumbnail(written, files[n], nullptr, true, "PICTURE");
      EXPECT_EQ(poster.size, image.size()) << n;
      QFile file(written);
      EXPECT_EQ(poster.jpeg, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()) << n;
    }
  }
  // A queue let go with posters still waiting ends without them.
  std::vector<int> more(40);
  auto busy = std::make_unique<PosterQueue>();
  for (int n = 0; n < 40; ++n) busy->add(&more[std::size_t(n)], files[n % count]);
  busy.reset();
}
