// The main window's tool bar: its items, their actions and their enabling by mode.
#include "src/project/src/window/main/MainToolbar.h"

#include <QAction>
#include <QMainWindow>
#include <QStyle>
#include <QTimer>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/window/main/MainToolbarHost.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"

namespace {
// Often enough to look immediate, rarely enough to cost nothing with a large library.
constexpr int kValidationMs = 250;
}  // namespace

MainToolbar* MainToolbar::build(QMainWindow* window, MainToolbarHost& host) {
  auto* bar = new MainToolbar(window, host);
  window->addToolBar(Qt::TopToolBarArea, bar);
  bar->validate();
  return bar;
}

MainToolbar::MainToolbar(QMainWindow* window, MainToolbarHost& host) : QToolBar(window), host_(host) {
  setObjectName(QStringLiteral("MainToolbar"));
  setWindowTitle(Bundle::localizedString(QStringLiteral("toolbarTitle")));
  setMovable(false);
  setFloatable(false);
  // Plain background and no frame lines: the style's tool-bar frame is drawn by Qt's pooled line
  // filler, whose threads the ThreadSanitizer run cannot follow.
  setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(24, 24));
  QStyle* s = window->style();
  add(kFilmstripTag, "toolbarFilmstrip", s->standardIcon(QStyle::SP_FileDialogListView));
  add(kFilmstripsTag, "toolbarFilmstrips", s->standardIcon(QStyle::SP_BrowserReload));
  add(kSendToEditorTag, "toolbarSendToEditor", s->standardIcon(QStyle::SP_ArrowForward));
  addSeparator();
  add(kRenameNodeTag, "toolbarRename", s->standardIcon(QStyle::SP_FileDialogDetailedView));
  add(kRemoveNodeTag, "toolbarRemove", s->standardIcon(QStyle::SP_TrashIcon));
  auto* spacer = new QWidget();
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addWidget(spacer);
  add(kTaskActivityTag, "labelTaskActivity", s->standardIcon(QStyle::SP_FileDialogInfoView));

  setHandler(kFilmstripTag, [this] { host_.filmstripMode(); });
  setHandler(kTaskActivityTag, [] { TaskActivityController::sharedTaskActivityController().showWindow(); });

  validation_ = new QTimer(this);
  validation_->setInterval(kValidationMs);
  connect(validation_, &QTimer::timeout, this, &MainToolbar::validate);
  validation_->start();
}

void MainToolbar::add(int tag, const char* labelKey, const QIcon& icon) {
  QAction* action = addAction(icon, Bundle::localizedString(QString::fromLatin1(labelKey)));
  action->setData(tag);
  action->setObjectName(QString::fromLatin1(labelKey));
  connect(action, &QAction::triggered, this, [this, tag, labelKey] {
    // The rules may have changed since the last check.
    if (!host_.validateToolbarItem(tag)) return;
    auto handler = handlers_.constFind(tag);
    if (handler != handlers_.constEnd() && *handler) {
      (*handler)();
    } else {
      systemLog("%s: its action comes with a later change\n", labelKey);
    }
  });
  items_.insert(tag, action);
  order_.append(tag);
}

void MainToolbar::setHandler(int tag, std::function<void()> handler) { handlers_.insert(tag, std::move(handler)); }

void MainToolbar::validate() {
  for (int tag : order_) items_.value(tag)->setEnabled(host_.validateToolbarItem(tag));
}
