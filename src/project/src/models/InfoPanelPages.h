#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "src/project/src/models/SourceListNode.h"

class OrraMedia;
class StoredRecord;

// What the information panel is asked to describe: the selected source-list
// node and the browser's selection, as its selection notification carries it.
struct InfoSelection {
  std::optional<SourceListNode> node;
  // False: the notification had no user info (a library section re-shown).
  bool hasUserInfo = true;
  QList<std::shared_ptr<OrraMedia>> selected;  // selectedMediaItems
  QList<std::shared_ptr<OrraMedia>> all;       // mediaItems (a filmstrip click)
  bool poster = false;
  bool filmstrip = false;
  std::optional<int> selectionCount;  // the number of selection indexes; none when absent
};

// The contents of one page, made off the main thread (it reads the library
// and the disc) and put on the panel's fields by name on the main thread.
struct InfoPage {
  int page = -1;  // -1: the panel stays as it is
  QMap<QString, QString> texts;
  QMap<QString, QString> toolTips;
  QMap<QString, bool> visible;
  // Editable fields: the object they edit and the kind of edit (none: unbound).
  QMap<QString, std::pair<std::shared_ptr<StoredRecord>, int>> bindings;
  QMap<QString, QString> images;  // "online.png", "offline.png" or "" (none)
};

// The pages of the information panel: 0 library, 1 event or events library,
// 2 project or projects library, 3 several media, 4 one media item.
class InfoPanelPages {
 public:
  static InfoPage forSelection(const InfoSelection& selection);

  static InfoPage eventPage(const std::optional<SourceListNode>& node, const QList<std::shared_ptr<OrraMedia>>& items,
                            bool poster);
  static InfoPage eventSummaryPage(const QList<std::shared_ptr<OrraMedia>>& items);
  static InfoPage projectPage(const std::optional<SourceListNode>& node,
                              const QList<std::shared_ptr<OrraMedia>>& items, bool poster);
  static InfoPage projectSummaryPage(const QList<std::shared_ptr<OrraMedia>>& items);
  static InfoPage mediaItemPage(const std::shared_ptr<OrraMedia>& media);
  static InfoPage mediaSummaryPage(int movies, int pictures, int audio, quint64 totalSize, const QDateTime& from,
                                   const QDateTime& to);

  // "%d <text>\n" per non-zero count: movies, pictures, sounds.
  static QString countsText(int movies, int pictures, int audio);
  // The library page: events, projects, media items.
  static QString librarySummaryText(int events, int projects, int media);
  // The fields' date form; the file date is read back in the same form.
  static QString dateText(const QDateTime& date);
  static QString dayText(const QDateTime& date);
};
