// Starts the application on a given library under a (virtual) display and saves PNGs of its windows.
//   kestrani-screenshots OUTDIR
// The caller sets HOME and the XDG folders, and BaseDirectory in the user defaults.
#include <stdio.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/OrraDevice.h"
#include "src/project/src/window/AppDelegate.h"
#include "src/project/src/window/ImageBrowserController.h"
#include "src/project/src/window/MainWindowController.h"
#include "src/project/src/window/PosterCache.h"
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
  if (argc != 2) {
    fprintf(stderr, "usage: kestrani-screenshots OUTDIR\n");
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

  // The source list with a camcorder attached, then scrolled down to the projects.
  auto camcorder = std::make_shared<OrraDevice>();
  camcorder->setVolumeName("CAMCORDER");
  camcorder->setMountableVolumeName("/media/kestrani/CAMCORDER");
  camcorder->setDeviceKey(QVariant::fromValue<qulonglong>(2049));
  camcorder->setMountable(true);
  camcorder->setAVCHDDevice(true);
  NotificationCenter::defaultCenter().post(KestraniDeviceInsertedNotification, QVariant(),
                                           {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{camcorder})}});
  spin(100);
  settle(window);
  save(window, "source-list-devices-events");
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

  // The browser with real posters: the first event's clips get pictures of their own.
  {
    const QString thumbnails = UserDefaults::standard().stringForKey(OrraBaseDirectoryKey) + "/Cache/Thumbnails";
    for (const auto& item : window->mainImageBrowserController()->items()) {
      if (item.posterPath.isEmpty() || !item.posterPath.startsWith(thumbnails)) continue;
      const int hue = int(qHash(item.posterPath) % 360);
      QImage poster(270, 152, QImage::Format_RGB32);
      QLinearGradient sky(0, 0, 0, 152);
      sky.setColorAt(0, QColor::fromHsv(hue, 120, 240));
      sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 90));
      QPainter painter(&poster);
      painter.fillRect(poster.rect(), sky);
      painter.setBrush(QColor::fromHsv((hue + 180) % 360, 160, 200));
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPoint(60 + hue % 150, 60), 22, 22);
      painter.setBrush(QColor(30, 60, 30));
      painter.drawRect(0, 112, 270, 40);
      painter.end();
      QDir().mkpath(QFileInfo(item.posterPath).path());
      poster.save(item.posterPath, "JPG", 90);
    }
    window->mainImageBrowserController()->posterCache()->clear();
    window->zoomSliderDidChange(0.45);
    window->mainImageBrowserController()->view()->setCurrentRow(2);
    window->mainImageBrowserController()->view()->viewport()->update();
    spin(200);
    window->mainImageBrowserController()->waitForLoaders();
    spin(300);
    save(window, "browser-event-posters");
  }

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
  return gSaved == 9 ? 0 : 1;
}
