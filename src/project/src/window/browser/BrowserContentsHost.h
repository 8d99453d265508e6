#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "src/project/src/managers/Utilities.h"
#include "src/project/src/models/SourceListNode.h"

class OrraMedia;

// What the media area asks of the window it sits in: the view mode and pages, and the window's state it
// reports back (the media shown as filmstrips, the library's totals, the
// task indicator). The main window implements it; main thread.
class BrowserContentsHost {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  virtual void changeItemView() = 0;
  virtual void switchToTabWithIdentifier(const QString& identifier) = 0;

  // ---- View mode.
  virtual bool inFilmstripMode() const = 0;
  // Back to the browser segment, without a change of contents.
  virtual void checkBrowserSegment() = 0;
  virtual void setViewModeControlEnabled(bool enabled) = 0;

  // ---- What the window keeps of the media area.
  // The node's media, from which the filmstrip page takes its movies.
  virtual void setMediaItems(const MediaList& items) = 0;
  // The events library's totals, read with its posters, for the status line.
  virtual void setCachedSummary(const Utilities::SummaryInfo& summary) = 0;

  // ---- The bottom bar's task indicator (moving while a task runs) and the task window's button.
  virtual void showTaskActivity(bool running, bool buttonEnabled) = 0;
  // The progress sheet, without its indicator, saying text.
  virtual void showProgressSheet(const QString& text) = 0;

 protected:
  ~BrowserContentsHost() = default;
};
