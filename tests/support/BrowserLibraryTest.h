#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <memory>

#include "src/project/src/files/FileKinds.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "support/LibraryTestSupport.h"

// A small library for what the media area shows. Beach (1 March): "Sunset
// beach" (3rd, red poster), "Café crowd" (a picture, 2nd, green), "Dune walk"
// (1st, blue); Hills (10 April): the picture "Hill top"; the project "Best
// of" holds Sunset beach and Hill top. No media file is in its event's
// folder.
class BrowserLibraryTest : public LibraryTest {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(openLibrary());
    beach_ = event("Beach", 1, {media("Sunset beach", "waves", "sun.MTS", 3, Qt::red),
                                media("Café crowd", "", "cafe.JPG", 2, Qt::green),
                                media("Dune walk", "Sunset colours", "dune.mov", 1, Qt::blue)});
    hills_ = event("Hills", 10, {media("Hill top", "windy", "top.JPG", 10, Qt::yellow, 4)}, 4);
    auto project = OrraProject::create();
    project->setTitle("Best of");
    project->setDateCreated(QDateTime(QDate(2009, 8, 1), QTime(10, 0)));
    project->addMedia({all_[0], all_[3]});
    ASSERT_TRUE(project->save());
    projectId_ = project->pk();
  }

  // A stored media with a poster file of one colour in the thumbnail cache.
  std::shared_ptr<OrraMedia> media(const QString& title, const QString& description, const QString& file, int day,
                                   QColor colour, int month = 3) {
    auto m = OrraMedia::create();
    m->setTitle(title);
    m->setDescription(description);
    m->setFileName(file);
    m->setMediaType(FileKinds::isPicture(file) ? 2 : 1);
    m->setFileSize(QVariant(qint64(1000)));
    m->setDateFilesystem(QDateTime(QDate(2009, month, day), QTime(12, 0)));
    const QString location = QString("/%1/%1.jpg").arg(all_.size() + 1);
    QImage poster(270, 152, QImage::Format_RGB32);
    poster.fill(colour);
    QDir().mkpath(QFileInfo(LibraryPaths::addThumbnailBaseArea(location)).path());
    EXPECT_TRUE(poster.save(LibraryPaths::addThumbnailBaseArea(location), "JPG"));
    auto thumbnail = OrraThumbnail::create();
    thumbnail->setThumbnailLocation(location);
    m->setOrraThumbnail(thumbnail);
    EXPECT_TRUE(m->save());
    all_.append(m);
    return m;
  }

  int event(const QString& title, int day, const MediaList& list, int month = 3) {
    auto e = OrraEvent::create();
    e->setTitle(title);
    e->setInternal(true);
    e->setDateFrom(QDateTime(QDate(2009, month, day), QTime(9, 0)));
    for (const auto& m : list) e->addMediaItem(m, false);
    EXPECT_TRUE(e->save());
    for (const auto& m : list) {
      m->setEventId(e->pk());
      EXPECT_TRUE(m->save());
    }
    return e->pk();
  }

  MediaList all_;
  int beach_ = 0, hills_ = 0, projectId_ = 0;
};
