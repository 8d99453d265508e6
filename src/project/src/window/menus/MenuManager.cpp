// The source-list, media and poster context menus and the hand-over of their actions.
#include "src/project/src/window/menus/MenuManager.h"

#include <QMenu>
#include <QPointer>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/models/ChildNode.h"
#include "src/project/src/window/menus/MenuResponder.h"
#include "src/project/src/window/shared/ImportModeQuery.h"
#include "src/project/src/models/OrraNSTreeController.h"

// Built on first use. The constructor is private, so this is the only instance, and it lives until
// the program exits.
MenuManager& MenuManager::sharedMenuManager() {
  static MenuManager manager;
  return manager;
}

// Without an import-mode query set, no menu is narrowed.
bool MenuManager::inImportMode() const { return importMode_ && importMode_->inImportMode(); }

// No list means no movies. Null entries are skipped, and the first file name that FileKinds
// classes as AVCHD or Quicktime returns true.
bool MenuManager::containsMovies(const std::optional<MediaList>& items) {
  if (!items) return false;
  for (const auto& media : *items) {
    if (media && (FileKinds::isAVCHD(media->fileName()) || FileKinds::isQuicktime(media->fileName()))) return true;
  }
  return false;
}

// The object name is the untranslated key, so an item can be found whatever the language.
QAction* MenuManager::addItem(QMenu& menu, const char* titleKey, const char* action, int tag) {
  QString key = QString::fromLatin1(titleKey);
  QAction* item = menu.addAction(Bundle::localizedString(key));
  item->setObjectName(key);
  item->setData(tag);
  // A null action makes a disabled placeholder with no connection, as the "no action" entries use.
  if (!action) {
    item->setEnabled(false);
    return item;
  }
  QString name = QString::fromLatin1(action);
  item->setProperty("action", name);
  // The item holds only the action name; the responders are asked when it fires, not when it is
  // built.
  QObject::connect(item, &QAction::triggered, [this, name, tag] { sendAction(name, tag); });
  // Automatic enabling: the window's menu rules decide by tag.
  if (window_) item->setEnabled(window_->validateMenuItem(tag));
  return item;
}

bool MenuManager::sendAction(const QString& action, int tag) {
  // The window's responder is asked first, then the application's. A null responder is skipped,
  // and the first one to return true ends the search.
  for (MenuResponder* responder : {static_cast<MenuResponder*>(window_), application_}) {
    if (responder && responder->performMenuAction(action, tag)) return true;
  }
  systemLog("No responder for %s\n", qPrintable(action));
  return false;
}

std::unique_ptr<QMenu> MenuManager::buildTreeMenu(const BaseNode* node, const std::optional<MediaList>& mediaItems,
                                                  bool inDirImportMode, bool inDeviceImportMode) {
  auto menu = std::make_unique<QMenu>();
  menu->setTitle(QStringLiteral("menu"));
  // With no node, the menu is a single disabled entry.
  if (!node) {
    addItem(*menu, "treeMenuNoAction", nullptr);
    return menu;
  }
  QString type = OrraNSTreeController::nodeType(*node);
  bool movies = containsMovies(mediaItems);
  // Captures the menu by reference and appends at its end. The two companion items appear only
  // when withCompanions is true.
  auto sendItems = [&](bool withCompanions) {
    if (withCompanions) {
      menu->addSeparator();
      addItem(*menu, "browserMenuSendSolvane", "sendToSolvane:");
      addItem(*menu, "browserMenuSendQuintara", "sendToQuintara:");
    }
    menu->addSeparator();
    addItem(*menu, "treeMenuSendToIMovie", "sendToIMovie:");
    addItem(*menu, "treeMenuSendToEditor", "sendToEditor:");
  };
  // A device can be ejected unless only directory import is active. In that case the same action
  // gets tag 51 and the "remove" title, and the tags let validateMenuItem and performMenuAction
  // tell the two apart.
  if (type == "Device") {
    if (!inDirImportMode || inDeviceImportMode) {
      addItem(*menu, "treeMenuEject", "ejectAction:", 50);
    } else {
      addItem(*menu, "treeMenuRemove", "ejectAction:", 51);
    }
  } else if (inDirImportMode || inDeviceImportMode) {
    addItem(*menu, "treeMenuNoAction", nullptr);
  } else if (type == "Event") {
    addItem(*menu, "treeMenuAddEvent", "addEventAction:");
    // Rename, delete and the send items need a leaf node; a non-leaf event gets only "add".
    if (node->isLeaf()) {
      addItem(*menu, "treeMenuRename", "editNodeAction:");
      addItem(*menu, "browserMenuDelete", "removeNodeAction:");
      menu->addSeparator();
      addItem(*menu, "treeMenuRegenerateFilmstrip", "regenerateFilmstripAction:");
      sendItems(movies);
    }
  } else {
    addItem(*menu, "treeMenuAddProject", "addProjectAction:");
    if (node->isLeaf()) {
      addItem(*menu, "treeMenuRename", "editNodeAction:");
      addItem(*menu, "browserMenuDelete", "removeNodeAction:");
      // Only a child node with a valid record id offers the send items; any other leaf stops at
      // rename and delete.
      auto* child = dynamic_cast<const ChildNode*>(node);
      if (child && child->orraId().isValid()) sendItems(movies);
    }
  }
  return menu;
}

std::unique_ptr<QMenu> MenuManager::buildMediaMenu(const std::optional<MediaList>& selectedItems) {
  auto menu = std::make_unique<QMenu>();
  menu->setTitle(QStringLiteral("menu"));
  // Unlike the tree menu, this menu reads import mode from the shared query rather than from
  // arguments.
  if (inImportMode() || !selectedItems) {
    addItem(*menu, "treeMenuNoAction", nullptr);
    return menu;
  }
  qsizetype n = selectedItems->size();
  bool sendRows = n >= 1 && containsMovies(selectedItems);
  // These items are forced on whatever validateMenuItem said, even for an empty selection (n = 0).
  addItem(*menu, "browserMenuOpen", "openSelectedURLs:")->setEnabled(true);
  addItem(*menu, "browserMenuDelete", "deleteMedia:")->setEnabled(true);
  menu->addSeparator();
  addItem(*menu, "browserMenuRevealInFinder", "revealInFinderContext:")->setEnabled(n == 1);
  // Setting a poster needs exactly one item, or a selection holding at least one movie.
  addItem(*menu, "browserMenuSetAsPoster", "setAsPoster:")->setEnabled(n == 1 || sendRows);
  if (sendRows) {
    menu->addSeparator();
    addItem(*menu, "browserMenuSendSolvane", "sendToSolvane:")->setEnabled(true);
    addItem(*menu, "browserMenuSendQuintara", "sendToQuintara:")->setEnabled(true);
  }
  return menu;
}

std::unique_ptr<QMenu> MenuManager::buildPosterMenu(const std::optional<MediaList>& selectedItems,
                                                    const std::optional<MediaList>& posterMedia,
                                                    const QString& selectedNodeType) {
  auto menu = std::make_unique<QMenu>();
  menu->setTitle(QStringLiteral("menu"));
  // Import mode or no selection gives an empty menu, with no placeholder.
  if (inImportMode() || !selectedItems) return menu;
  // Only the first selected item is looked at. It must be a poster, or the menu is the single
  // disabled entry.
  auto poster = selectedItems->isEmpty() ? nullptr : std::dynamic_pointer_cast<OrraMediaPoster>(selectedItems->first());
  if (!poster) {
    addItem(*menu, "treeMenuNoAction", nullptr);
    return menu;
  }
  // A poster without a valid record id gives an empty menu.
  if (!poster->forId.isValid()) return menu;
  if (poster->forEvent) {
    addItem(*menu, "treeMenuAddEvent", "addEventAction:");
  } else {
    addItem(*menu, "treeMenuAddProject", "addProjectAction:");
  }
  addItem(*menu, "treeMenuRename", "editNodeAction:");
  addItem(*menu, "browserMenuDelete", "removeNodeAction:");
  if (poster->forEvent) {
    menu->addSeparator();
    addItem(*menu, "treeMenuRegenerateFilmstrip", "regenerateFilmstripAction:");
  }
  // The companion items need both a movie among the poster's own media and "Event" as the selected
  // node type.
  if (containsMovies(posterMedia) && selectedNodeType == "Event") {
    menu->addSeparator();
    addItem(*menu, "browserMenuSendSolvane", "sendToSolvane:");
    addItem(*menu, "browserMenuSendQuintara", "sendToQuintara:");
  }
  // The last send items need only a non-empty poster media list, movie or not.
  if (posterMedia && !posterMedia->isEmpty()) {
    menu->addSeparator();
    addItem(*menu, "treeMenuSendToIMovie", "sendToIMovie:");
    addItem(*menu, "treeMenuSendToEditor", "sendToEditor:");
  }
  return menu;
}

void MenuManager::contextMediaMenuBrowserController(QWidget*, const QPoint& globalPos,
                                                    const std::optional<MediaList>& selectedItems) {
  // exec blocks until the menu closes, and the menu is destroyed when the temporary unique_ptr
  // goes away.
  buildMediaMenu(selectedItems)->exec(globalPos);
}

void MenuManager::contextPosterMenuBrowserController(QWidget* view, const QPoint& globalPos,
                                                     const std::optional<MediaList>& selectedItems,
                                                     const QString& selectedNodeType) {
  auto poster = selectedItems && !selectedItems->isEmpty()
                    ? std::dynamic_pointer_cast<OrraMediaPoster>(selectedItems->first())
                    : nullptr;
  // With nothing to look up, the menu is built at once. Passing no poster media drops every send
  // item.
  if (!poster || !poster->forId.isValid() || inImportMode()) {
    buildPosterMenu(selectedItems, std::nullopt, selectedNodeType)->exec(globalPos);
    return;
  }
  // The id and kind are copied so that the background lookup does not touch the poster object.
  QVariant id = poster->forId;
  bool forEvent = poster->forEvent;
  loader_.run<std::optional<MediaList>>(
      view,
      [id, forEvent]() -> std::optional<MediaList> {
        if (forEvent) {
          // A missing event or project gives std::nullopt, and the menu then shows no send items.
          if (auto event = OrraEvent::findByPK(id.toInt())) return event->medialist();
        } else if (auto project = OrraProject::findByPK(id.toInt())) {
          return project->medialist();
        }
        return std::nullopt;
      },
      [this, selectedItems, selectedNodeType, globalPos](std::optional<MediaList> media) {
        buildPosterMenu(selectedItems, media, selectedNodeType)->exec(globalPos);
      });
}
