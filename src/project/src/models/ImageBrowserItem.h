#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

class OrraMedia;

// One cell of the thumbnail browser: a media item, or a poster standing for
// a whole event or project (an OrraMediaPoster). The texts and the poster's
// file are worked out when the contents are loaded, off the main thread, so
// drawing a cell reads nothing from the store or the disk.
struct ImageBrowserItem {
  ImageBrowserItem() = default;
  // The rest is filled by complete() when the item is shown.
  ImageBrowserItem(QString itemTitle, std::shared_ptr<OrraMedia> itemMedia)
      : title(std::move(itemTitle)), media(std::move(itemMedia)) {}

  QString title;
  std::shared_ptr<OrraMedia> media;
  QString subtitle;
  QString posterPath;
  bool movie = false;
  // The media's file was not found when the contents were loaded.
  bool offline = false;

  // The item for a media or a poster. With checkOnline the file's presence is
  // looked up (disk access: never on the main thread).
  static ImageBrowserItem describe(const std::shared_ptr<OrraMedia>& media, bool checkOnline);
  // Fills what a caller left out (the title it gave is kept). No disk access.
  void complete();
  // The poster's subtitle: its dates in the short style and its count.
  static QString posterSubtitle(const QDateTime& from, const QDateTime& to, bool forEvent, int count);
  // The date the browser orders by: dateFrom of a poster, dateFilesystem of a media.
  QDateTime sortDate() const;
  bool isPoster() const;
  // The media's key, -1 for an unsaved media or a poster.
  int key() const;
};
