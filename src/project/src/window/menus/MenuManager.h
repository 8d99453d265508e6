#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

#include "src/project/src/base/BackgroundLoader.h"

class BaseNode;
class ImportModeQuery;
class MenuResponder;
class OrraMedia;
class OrraMediaPoster;
class QAction;
class QMenu;
class QWidget;

// Builds the main window's three context menus: the source-list menu for a
// node, the media menu of the browser and filmstrips, and the poster menu of
// the library view. Items only name their action; choosing one offers it to
// the window's responder, then to the application's. Main thread.
class MenuManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  static MenuManager& sharedMenuManager();

  // None is owned; nullptr removes one. The window is the first responder;
  // the import road's modes narrow the media and poster menus.
  void setWindowHost(MenuResponder* window) { window_ = window; }
  void setApplicationResponder(MenuResponder* responder) { application_ = responder; }
  void setImportMode(const ImportModeQuery* mode) { importMode_ = mode; }
  MenuResponder* windowHost() const { return window_; }
  MenuResponder* applicationResponder() const { return application_; }

  static bool containsMovies(const std::optional<MediaList>& items);

  // The source-list menu; the caller shows it.
  std::unique_ptr<QMenu> buildTreeMenu(const BaseNode* node, const std::optional<MediaList>& mediaItems,
                                       bool inDirImportMode, bool inDeviceImportMode);
  std::unique_ptr<QMenu> buildMediaMenu(const std::optional<MediaList>& selectedItems);
  // The poster's own media list and the selected node's type decide the last items.
  std::unique_ptr<QMenu> buildPosterMenu(const std::optional<MediaList>& selectedItems,
                                         const std::optional<MediaList>& posterMedia,
                                         const QString& selectedNodeType);
  void contextMediaMenuBrowserController(QWidget* view, const QPoint& globalPos,
                                         const std::optional<MediaList>& selectedItems);
  // Reads the poster's media off the main thread, then pops the menu up.
  void contextPosterMenuBrowserController(QWidget* view, const QPoint& globalPos,
                                          const std::optional<MediaList>& selectedItems,
                                          const QString& selectedNodeType);

  // Offers an action to the responders; false when none carried it out.
  bool sendAction(const QString& action, int tag);

  // Waits for poster reads (tests).
  void waitForLoaders() { loader_.joinAll(); }

 private:
  MenuManager() = default;
  QAction* addItem(QMenu& menu, const char* titleKey, const char* action, int tag = 0);
  bool inImportMode() const;

  MenuResponder* window_ = nullptr;
  const ImportModeQuery* importMode_ = nullptr;
  MenuResponder* application_ = nullptr;
  BackgroundLoader loader_;
};
