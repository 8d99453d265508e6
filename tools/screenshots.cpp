// Starts the application on a given library under a (virtual) display and saves PNGs of its windows.
//   kestrani-screenshots OUTDIR [CARD]
// CARD is the root of a fixture card (tests/media/card/make-card.sh), shown as a camcorder.
// The caller sets HOME and the XDG folders, and BaseDirectory in the user defaults.
#include <stdio.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/OrraDevice.h"
#include "src/project/src/window/AppDelegate.h"
#include "src/project/src/window/ImageBrowserController.h"
#include "src/project/src/window/ImageBrowserModel.h"
#include "src/project/src/window/ImageBrowserView.h"
#include "src/project/src/window/MainWindowController.h"
#include "src/project/src/window/OrraNSTreeController.h"
#include "src/project/src/window/QtAlertPresenter.h"
#include "src/project/src/window/VDialog.h"

namespace {

QString gOut;
int gSaved = 0;

void save(QWidget* widget, const QString& name) {
  QString path = gOut + '/' + name + ".png";
  if (widget->grab().save(path)) {
    printf("%s\n", qPrintable(path));
    ++gSaved;
  } else {
    fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }
}

void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void settle(MainWindowController* window) {
  for (int i = 0; i < 3; ++i) {
    window->waitForLoaders();
    spin(50);
  }
}

// Calls answer on the next modal widget.
void onNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      spin(200);
      answer(modal);
    }
  });
  timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: kestrani-screenshots OUTDIR [CARD]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(gOut);

  QtAlertPresenter alerts;
  AlertPresenter::install(&alerts);
  AppDelegate delegate;
  if (!delegate.init()) return 1;
  onNextModal([](QWidget* eula) {
    save(eula, "agreement-panel");
    if (auto* accept = eula->findChild<QPushButton*>("acceptEULAButton")) accept->click();
  });
  if (!delegate.applicationDidFinishLaunching()) return 1;
  MainWindowController* window = delegate.mainWindow();
  window->resize(1200, 760);
  // The start-up view is chosen once the source list is built (re-tried each second).
  for (int i = 0; i < 100 && window->buildingOutlineView(); ++i) settle(window);
  spin(1200);
  settle(window);
  save(window, "main-events-library");

  // The source list with a camcorder attached and its candidates, then scrolled down to the projects.
  const QString card = argc == 3 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
  auto camcorder = std::make_shared<OrraDevice>();
  camcorder->setVolumeName("CAMCORDER");
  camcorder->setMountableVolumeName(card);
  camcorder->setDeviceKey(QVariant::fromValue<qulonglong>(2049));
  camcorder->setMountable(true);
  camcorder->setAVCHDDevice(true);
  NotificationCenter::defaultCenter().post(KestraniDeviceInsertedNotification, QVariant(),
                                           {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{camcorder})}});
  const int expected = card.isEmpty() ? 8 : 10;
  for (int i = 0; i < 600 && !card.isEmpty() &&
                  (window->currentTabIdentifier() != MainWindowController::kImportPage ||
                   window->mainImageBrowserController()->items().isEmpty());
       ++i)
    spin(100);
  settle(window);
  save(window, "source-list-devices-events");
  if (!card.isEmpty()) {
    save(window, "device-import-candidates");
    ImageBrowserController* browser = window->mainImageBrowserController();
    for (int row : {0, 4})
      browser->view()->selectionModel()->select(browser->model()->index(row, 0), QItemSelectionModel::Select);
    spin(100);
    save(window, "device-import-candidates-selected");
    browser->view()->clearSelection();
  }
  QModelIndex projects = window->sourceListModel()->index(2, 0);
  window->outlineView()->scrollTo(projects, QAbstractItemView::PositionAtCenter);
  spin(100);
  save(window, "source-list-events-projects");
  window->outlineView()->scrollToTop();

  // The first event with its media, one selected.
  QModelIndex events = window->sourceListModel()->index(1, 0);
  window->outlineView()->selectionModel()->setCurrentIndex(window->sourceListModel()->index(0, 0, events),
                                                           QItemSelectionModel::ClearAndSelect);
  settle(window);
  window->mainImageBrowserController()->view()->setCurrentRow(0);
  spin(100);
  save(window, "main-event-media");

  window->filmstripMode();
  settle(window);
  save(window, "main-filmstrip");
  window->posterMode();
  settle(window);

  window->setImportFlags(false, false, true);
  window->switchToTabWithIdentifier(MainWindowController::kProgressPage);
  window->updateProgress(-1, 120);
  window->updateProgress(54, std::nullopt);
  spin(100);
  save(window, "main-import-progress");
  window->setImportFlags(false, false, false);

  onNextModal([](QWidget* alert) {
    save(alert, "error-panel-55");
    if (auto* box = qobject_cast<QMessageBox*>(alert)) box->buttons().first()->click();
  });
  VDialog().throwError(55, 1);

  delegate.requestQuit();
  printf("%d screenshots in %s\n", gSaved, qPrintable(gOut));
  return gSaved == expected ? 0 : 1;
}
