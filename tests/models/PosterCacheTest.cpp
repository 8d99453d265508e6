// The poster cache without a browser: its bound.
#include <gtest/gtest.h>

#include <QImage>

#include "models/ModelTestSupport.h"
#include "src/project/src/models/PosterCache.h"

TEST(PosterCacheTest, TheCacheStaysWithinItsBound) {
  PosterCache small(4);
  // The stub decoder needs no files. Twenty distinct requests go to a cache of four, and waiting
  // for the decodes and then spinning lets the queued results arrive before the size is checked.
  small.setDecoder([](const QString&) { return QImage(8, 8, QImage::Format_RGB32); });
  for (int i = 0; i < 20; ++i) small.poster(QString("/p%1.jpg").arg(i));
  small.waitForDecodes();
  modeltest::spin(5);
  EXPECT_LE(small.size(), 4);
}
