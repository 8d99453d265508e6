// Starts the application on a given library under a (virtual) display and saves PNGs of its windows.
//   kestrani-screenshots OUTDIR [CARD]
// CARD is the root of a fixture card (tests/media/card/make-card.sh), shown as a camcorder.
// The caller sets HOME and the XDG folders, and BaseDirectory in the user defaults.
#include <stdio.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/window/browser/ImageBrowserView.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/models/PosterCache.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/preferences/PreferencesController.h"
#include "src/project/src/window/main/QtAlertPresenter.h"
#include "src/project/src/widgets/GridView.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "src/project/src/window/taskwindow/TaskItem.h"
#include "src/project/src/window/shared/VDialog.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"
#include "src/project/src/filmstrip/FilmstripFrameLoader.h"
#include "src/project/src/filmstrip/FilmstripPage.h"
#include "src/project/src/filmstrip/OrraFilmstripView.h"
#include "src/project/src/widgets/CollectionView.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/main/ProgressHUDController.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include <QFile>
#include <QScreen>

namespace {

// Absolute output folder, set in main from argv[1]; every PNG of the run is written under it.
QString gOut;
// Counts only successful writes; main's exit status compares it with the expected number of shots.
int gSaved = 0;

// Renders the widget with grab(), which works on a virtual display; each written path goes to
// stdout, each failure to stderr.
void save(QWidget* widget, const QString& name) {
  QString path = gOut + '/' + name + ".png";
  if (widget->grab().save(path)) {
    printf("%s\n", qPrintable(path));
    ++gSaved;
  } else {
    fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }
}

// Runs the event loop for at least ms milliseconds, so queued calls, timers and results posted
// from other threads are delivered. Each processEvents call may wait up to 10 ms, so the run can
// overshoot a little.
void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Three rounds of waiting on the window's loaders and spinning 50 ms, so work started by the
// results of one round can finish in the next.
void settle(MainWindowController* window) {
  for (int i = 0; i < 3; ++i) {
    window->waitForLoaders();
    spin(50);
  }
}

// Calls answer on the next modal widget.
void onNextModal(std::function<void(QWidget*)> answer) {
  // Parentless timer polling every 20 ms, which keeps firing inside the modal's exec() loop. The
  // first tick that finds a modal stops it and schedules its deletion, then spins 200 ms so the
  // panel is laid out and painted before answer saves and dismisses it.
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

// Imports a folder as a user does with Import Media: its candidates shown, then Import All.
void importFolder(MainWindowController* window, DeviceImportController* road, const QString& folder) {
  // Replaces the folder dialog, so addExistingContent gets this folder without a user choosing it.
  road->setPathChooser([folder](bool, bool) { return QStringList{folder}; });
  road->addExistingContent();
  // Waits up to 600 × 100 ms = 60 s for the window to switch to the import page and list at least
  // one candidate.
  for (int i = 0; i < 600 && (window->currentTabIdentifier() != MainWindowController::kImportPage ||
                              window->mainImageBrowserController()->items().isEmpty());
       ++i)
    spin(100);
  settle(window);
  // Then waits up to 1200 × 50 ms = 60 s for the import mode to end; on a timeout the run simply
  // goes on.
  road->importAllControl()->click();
  for (int i = 0; i < 1200 && (window->deviceImport()->importMode().inAnyImportMode()); ++i) spin(50);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes OUTDIR alone, or OUTDIR with a clips folder (argv[2]) and a card root (argv[3]); every
  // step that imports media runs only with all three.
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: kestrani-screenshots OUTDIR [CLIPS CARD]\n");
    return 2;
  }
  QApplication app(argc, argv);
  // Keeps the application running while panels and alerts are opened and closed.
  QApplication::setQuitOnLastWindowClosed(false);
  gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(gOut);

  // The presenter lives on main's stack for the whole run, so it outlives every alert shown
  // through it.
  QtAlertPresenter alerts;
  AlertPresenter::install(&alerts);
  AppDelegate delegate;
  if (!delegate.init()) return 1;
  // Armed before applicationDidFinishLaunching, so an agreement panel shown modally during launch
  // is caught in its own exec() loop; the answer clicks the accept button only if it is found.
  onNextModal([](QWidget* eula) {
    save(eula, "agreement-panel");
    if (auto* accept = eula->findChild<QPushButton*>("acceptEULAButton")) accept->click();
  });
  if (!delegate.applicationDidFinishLaunching()) return 1;
  MainWindowController* window = delegate.mainWindow();
  window->resize(1200, 760);
  // The start-up view is chosen once the source list is built (re-tried each second).
  for (int i = 0; i < 100 && window->buildingOutlineView(); ++i) settle(window);
  // 1200 ms outlasts the one-second re-try, so the start-up view is chosen before the first
  // capture.
  spin(1200);
  settle(window);
  save(window, "main-events-library");

  // The source list with a camcorder attached and its candidates, then scrolled down to the projects.
  const QString card = argc == 4 ? QDir(QString::fromLocal8Bit(argv[3])).absolutePath() : QString();
  // A mountable camcorder posted as an inserted device; without a card its mountable volume name
  // is an empty string.
  auto camcorder = std::make_shared<OrraDevice>();
  camcorder->setVolumeName("CAMCORDER");
  camcorder->setMountableVolumeName(card);
  camcorder->setDeviceKey(QVariant::fromValue<qulonglong>(2049));
  camcorder->setMountable(true);
  camcorder->setAVCHDDevice(true);
  NotificationCenter::defaultCenter().post(KestraniDeviceInsertedNotification, QVariant(),
                                           {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{camcorder})}});
  // 13 counts the shots every run takes outside the blocks that raise expected themselves; a card
  // adds the two candidate shots. With no card the new-event sheet later brings the total to 14.
  int expected = card.isEmpty() ? 13 : 15;
  // Only with a card: waits up to 60 s for the import page to show candidates from it.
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
    // Rows 0 and 4 are selected additively to show a selection of two; it is cleared afterwards so
    // later shots start unselected.
    for (int row : {0, 4})
      browser->view()->selectionModel()->select(browser->model()->index(row, 0), QItemSelectionModel::Select);
    spin(100);
    save(window, "device-import-candidates-selected");
    browser->view()->clearSelection();
  }
  // Top-level row 2 of the source list is centred in the view; row 1, used below, holds the
  // events.
  QModelIndex projects = window->sourceListModel()->index(2, 0);
  window->outlineView()->scrollTo(projects, QAbstractItemView::PositionAtCenter);
  spin(100);
  save(window, "source-list-events-projects");
  window->outlineView()->scrollToTop();

  // The first event with its media, one selected.
  QModelIndex events = window->sourceListModel()->index(1, 0);
  // Makes the first event, child 0 under row 1, current and selected.
  window->outlineView()->selectionModel()->setCurrentIndex(window->sourceListModel()->index(0, 0, events),
                                                           QItemSelectionModel::ClearAndSelect);
  settle(window);
  window->mainImageBrowserController()->view()->setCurrentRow(0);
  // The toolbar enables its items on a 250 ms timer: wait out one tick.
  spin(350);
  save(window, "main-event-media");
  // The information panel has loaders of its own, so they are waited on separately from the
  // window's.
  window->infoViewController()->waitForLoaders();
  spin(100);
  save(window->infoViewController(), "information-panel");

  // The browser with real posters: the first event's clips get pictures of their own.
  {
    // Only posters inside the library's thumbnail cache are painted over; any other poster path is
    // skipped.
    const QString thumbnails = UserDefaults::standard().stringForKey(OrraBaseDirectoryKey) + "/Cache/Thumbnails";
    for (const auto& item : window->mainImageBrowserController()->items()) {
      if (item.posterPath.isEmpty() || !item.posterPath.startsWith(thumbnails)) continue;
      // The hue comes from the path's hash. With hue 100 the sky runs from hue 100 to 140, the
      // disc takes hue 280 and sits at x = 60 + 100 % 150 = 160.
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
      // A dark green band fills the bottom 40 rows, from y 112 to 152.
      painter.drawRect(0, 112, 270, 40);
      painter.end();
      QDir().mkpath(QFileInfo(item.posterPath).path());
      // Saved as JPEG at quality 90 over the cached file, after its folder is made.
      poster.save(item.posterPath, "JPG", 90);
    }
    // Without clearing, the cache could keep showing the old pictures instead of reading the new
    // files.
    window->mainImageBrowserController()->posterCache()->clear();
    window->zoomSliderDidChange(0.45);
    window->mainImageBrowserController()->view()->setCurrentRow(2);
    window->mainImageBrowserController()->view()->viewport()->update();
    spin(200);
    window->mainImageBrowserController()->waitForLoaders();
    spin(300);
    save(window, "browser-event-posters");
  }

  // Back to poster mode after the capture, so the later steps start from it.
  window->filmstripMode();
  settle(window);
  save(window, "main-filmstrip");
  window->posterMode();
  settle(window);

  // Shows the progress page with an import mode set; the flags are reset right after the capture
  // so later steps see no import running.
  window->deviceImport()->importMode().setFlags(false, false, true);
  window->switchToTabWithIdentifier(MainWindowController::kProgressPage);
  window->deviceImport()->updateProgress(-1, 120);
  window->deviceImport()->updateProgress(54, std::nullopt);
  spin(100);
  save(window, "main-import-progress");
  window->deviceImport()->importMode().setFlags(false, false, false);

  // Armed before throwError, whose modal loop delivers the timer; the answer dismisses the alert
  // with its first button.
  onNextModal([](QWidget* alert) {
    save(alert, "error-panel-55");
    if (auto* box = qobject_cast<QMessageBox*>(alert)) box->buttons().first()->click();
  });
  VDialog().throwError(55, 1);

  // The task window: a batch import of real clips, then their filmstrips, caught half-way.
  if (argc == 4) {
    // One shot: task-activity-progress.
    ++expected;
    TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
    tasks.showWindow();
    tasks.window()->resize(460, 240);
    // Batch-imports the clips folder, then waits up to 3000 × 10 ms for that task to end.
    tasks.batchImport({QString::fromLocal8Bit(argv[2])});
    for (int i = 0; i < 3000 && tasks.isTaskRunning(TaskActivityTypeBatchImport); ++i) spin(10);
    tasks.waitForWork();
    // The event with the highest primary key is taken as the one just imported.
    std::shared_ptr<OrraEvent> imported = OrraEvent::findFirstByCriteria("ORDER BY pk DESC LIMIT 1");
    if (imported) {
      // Polls every 2 ms for a task row whose progress bar lies strictly between 0 and its
      // maximum, so the shot shows a partly filled bar.
      tasks.addTask(imported->pk(), TaskActivityTypeFilmstrip, true, 10, false);
      bool caught = false;
      for (int i = 0; i < 6000 && !caught && tasks.isGeneratingFilmstrip(imported->pk()); ++i) {
        spin(2);
        for (const QVariantMap& task : tasks.tasks()) {
          auto* row = dynamic_cast<TaskItem*>(tasks.taskCollectionView()->itemForObject(task));
          QProgressBar* bar = row ? row->progressBar() : nullptr;
          if (bar && bar->value() > 0 && bar->value() < bar->maximum()) caught = true;
        }
      }
      // Saved even when nothing was caught half-way; stderr then says so.
      save(tasks.window(), "task-activity-progress");
      if (!caught) fprintf(stderr, "the filmstrip row ended before it could be seen half-way\n");
    }
    // Waits for the filmstrip work to end before the next step; without an event it polls key 0.
    for (int i = 0; i < 3000 && tasks.isGeneratingFilmstrip(imported ? imported->pk() : 0); ++i) spin(10);
  }

  // What a new user meets: the name sheet of a new event.
  {
    ++expected;
    // Rejecting the sheet leaves the new event uncreated.
    onNextModal([](QWidget* sheet) {
      save(sheet, "new-event-sheet");
      if (auto* dialog = qobject_cast<QDialog*>(sheet)) dialog->reject();
    });
    window->performMenuAction("addEventAction:", 0);
    settle(window);
  }

  // The import road as a new user meets it: a card's root folder holds nothing at its own level,
  // a folder of clips is imported, and a damaged clip makes its event's filmstrips fail.
  if (argc == 4) {
    // Four shots: import-nothing-found, main-after-import, task-activity-failed and
    // filmstrip-failed-sheet.
    expected += 4;
    // The camcorder is removed first, so its card root is imported as a plain folder.
    NotificationCenter::defaultCenter().post(KestraniDeviceRemovedNotification, QVariant(),
                                             {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{camcorder})}});
    settle(window);
    DeviceImportController* road = window->deviceImport();
    bool answered = false;
    // The flag lets the loop below stop as soon as the alert is answered, after at most 600 × 50
    // ms = 30 s.
    onNextModal([&answered](QWidget* alert) {
      save(alert, "import-nothing-found");
      if (auto* box = qobject_cast<QMessageBox*>(alert)) box->buttons().first()->click();
      answered = true;
    });
    road->setPathChooser([card](bool, bool) { return QStringList{card}; });
    road->addExistingContent();
    for (int i = 0; i < 600 && !answered; ++i) spin(50);
    settle(window);

    // A folder of its own (fresh file dates: the batch import's copies are not these).
    const QString holiday = QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath() + "/Holiday";
    QDir().mkpath(holiday);
    // QFile::copy does not overwrite, so a file left from an earlier run under the same name is
    // kept.
    for (const QString& name : QDir(QString::fromLocal8Bit(argv[2])).entryList(QDir::Files))
      QFile::copy(QString::fromLocal8Bit(argv[2]) + '/' + name, holiday + '/' + name);
    importFolder(window, road, holiday);
    for (int i = 0; i < 200 && window->mainImageBrowserController()->items().isEmpty(); ++i) spin(50);
    settle(window);
    spin(500);
    save(window, "main-after-import");

    TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
    std::shared_ptr<OrraEvent> imported = OrraEvent::findFirstByCriteria("ORDER BY pk DESC LIMIT 1");
    if (imported) {
      for (int i = 0; i < 3000 && tasks.isGeneratingFilmstrip(imported->pk()); ++i) spin(10);
      // One copied clip is overwritten with 4096 filler bytes, so that event's next filmstrip run
      // fails on it.
      QFile clip(holiday + "/m2ts_320x240_50p_ac3_5.1.m2ts");
      if (clip.open(QIODevice::WriteOnly | QIODevice::Truncate)) clip.write(QByteArray(4096, '\x5a'));
      clip.close();
      tasks.addTask(imported->pk(), TaskActivityTypeFilmstrip, true, 0, false);
      for (int i = 0; i < 3000 && tasks.isGeneratingFilmstrip(imported->pk()); ++i) spin(10);
      tasks.showWindow();
      tasks.window()->resize(460, 240);
      spin(300);
      save(tasks.window(), "task-activity-failed");
      window->activateWindow();
      window->filmstripMode();
      settle(window);
      spin(200);
      // The sheet is captured only if the window has one; finished() is called on it afterwards.
      if (ProgressHUDController* hud = window->progressHUDController()) {
        save(hud, "filmstrip-failed-sheet");
        hud->finished();
      }
    }
    if (!imported) fprintf(stderr, "the folder import made no event\n");

    // A camcorder's STREAM folder with a clip the decoder refuses (MBAFF): its filmstrip row
    // names the clip and why, the sheet promises no regenerating, and after the filmstrips of
    // another event the status line counts this event's media.
    expected += 4;
    // A STREAM folder next to Holiday, holding a playable clip and a refused one under
    // camcorder-style names.
    const QString stream = QFileInfo(holiday).absolutePath() + "/STREAM";
    QDir().mkpath(stream);
    QFile::copy(QStringLiteral(KESTRANI_TEST_MEDIA "/ts/m2ts_320x240_50p_ac3_5.1.m2ts"), stream + "/00000.MTS");
    QFile::copy(QStringLiteral(KESTRANI_TEST_MEDIA "/fields/mbaff_refusal.m2ts"), stream + "/00001.MTS");
    importFolder(window, road, stream);
    settle(window);
    std::shared_ptr<OrraEvent> refused = OrraEvent::findFirstByCriteria("ORDER BY pk DESC LIMIT 1");
    // Only a new event, whose key differs from the Holiday event's, is used; expected already
    // counts its four shots either way.
    if (refused && imported && refused->pk() != imported->pk()) {
      // Waits up to about 30 s for the event's filmstrip to be marked failed.
      for (int i = 0; i < 3000 && !tasks.failedFilmstrip(refused->pk()); ++i) spin(10);
      spin(500);
      tasks.showWindow();
      tasks.window()->resize(460, 240);
      spin(300);
      save(tasks.window(), "task-activity-refused");
      // An event by its title under EVENTS LIBRARY.
      auto selectEvent = [window](const QString& title) {
        const QModelIndex events = window->sourceListModel()->index(1, 0);
        for (int row = 0; row < window->sourceListModel()->rowCount(events); ++row) {
          const QModelIndex node = window->sourceListModel()->index(row, 0, events);
          if (node.data().toString() == title) {
            window->outlineView()->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
            break;
          }
        }
        settle(window);
        spin(300);
      };
      window->activateWindow();
      // The batch import's event has its filmstrips.
      selectEvent(QFileInfo(QString::fromLocal8Bit(argv[2])).fileName());
      window->filmstripMode();
      settle(window);
      spin(300);
      selectEvent(refused->title());
      if (ProgressHUDController* hud = window->progressHUDController(); hud && hud->isVisible()) {
        save(hud, "filmstrip-refused-sheet");
        // Armed before the More Info click, because that click raises a modal alert.
        onNextModal([](QWidget* alert) {
          save(alert, "filmstrip-refused-more-info");
          if (auto* box = qobject_cast<QMessageBox*>(alert)) box->buttons().first()->click();
        });
        hud->moreInfoButton()->click();
        hud->finished();
      } else {
        fprintf(stderr, "no sheet for the refused clip's event\n");
      }
      settle(window);
      spin(300);
      save(window, "main-refused-event-status");
    } else {
      fprintf(stderr, "the STREAM folder import made no event\n");
    }
  }

  // Filmstrips of clips of tests/media, with the frames the filmstrip task makes of them.
  {
    // An internal event built by hand, so the filmstrip page shows clips of known durations and
    // sizes.
    auto event = OrraEvent::create();
    event->setTitle("Filmstrips");
    event->setInternal(true);
    event->setMedialist(OrraEvent::MediaList());
    if (!event->save()) fprintf(stderr, "cannot save the filmstrips' event\n");
    const QString folder = EventProjectManager::createEventArea(*event);
    struct Clip {
      const char* file;
      const char* title;
      int durationMs, width, height;
    };
    const Clip clips[] = {{"filmstrip/m2ts_320x180_6s_keyint25.m2ts", "Test card", 6000, 320, 180},
                          {"ts/m2ts_1920x1080_25p_ac3_stereo.m2ts", "Test card in HD", 1005, 1920, 1080}};
    QList<std::shared_ptr<OrraMedia>> media;
    for (const Clip& clip : clips) {
      // Keeps the last path part, e.g. "filmstrip/m2ts_320x180_6s_keyint25.m2ts" gives
      // "m2ts_320x180_6s_keyint25.m2ts".
      const QString name = QString::fromLatin1(clip.file).section('/', -1);
      QFile::copy(QStringLiteral(KESTRANI_TEST_MEDIA "/") + clip.file, folder + '/' + name);
      auto m = OrraMedia::create();
      m->setFileName(name);
      m->setTitle(clip.title);
      m->setMediaType(1);
      m->setDuration(clip.durationMs);
      m->setFps(25.0);
      m->setResolutionX(clip.width);
      m->setResolutionY(clip.height);
      m->setEventId(event->orraEventId());
      if (!m->save()) fprintf(stderr, "cannot save the clip %s\n", clip.title);
      event->addMediaItem(m, false);
      auto task = OrraTaskObj::initBlocking();
      task->setPriority(0);
      // The file name is the media's id with .jpg, inside that media's filmstrip area: id 7 gives
      // ".../7.jpg".
      const QString stem = LibraryPaths::filmstripAreaForMedia(m->orraMediaId()) + '/' +
                           QString::number(m->orraMediaId().toLongLong()) + ".jpg";
      task->generateFilmStrip(m->fullFileName(), stem, m->determineThumbnailWidth(), m->determineThumbnailHeight(),
                              filmstripFrameInterval(0, clip.durationMs, 50, nullptr), 50);
      media.append(m);
    }
    if (!event->save()) fprintf(stderr, "cannot save the filmstrips' event\n");
    QWidget frame;
    frame.setWindowTitle("Filmstrips");
    frame.setGeometry(100, 100, 760, 330);
    // Parented to frame, so it is destroyed with frame when the block ends.
    auto* page = new FilmstripPage([] { return 0.5f; }, FilmstripHost{}, &frame);
    page->setGeometry(frame.rect());
    frame.show();
    page->setItems(media);
    // Up to 20 rounds of waiting on the frame loads, each followed by 50 ms of events.
    for (int i = 0; i < 20; ++i) {
      FilmstripFrameLoader::waitForLoads();
      spin(50);
    }
    // The pointer over the third cell of the first clip.
    if (auto* item = page->grid()->itemForObject(page->grid()->content().value(0))) {
      if (auto* view = dynamic_cast<OrraFilmstripView*>(item->view())) {
        view->setHighlightSelection(true);
        view->showOverlays(view->frameForCellAtIndex(2).center());
      }
    }
    spin(300);
    const QRect area = frame.geometry();
    // Unlike save, this grabs the screen area under the frame; only a successful write is counted.
    QPixmap shot = frame.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = gOut + "/filmstrip-view.png";
    if (shot.save(path)) {
      printf("%s\n", qPrintable(path));
      ++gSaved;
    }
  }

  // The preferences: the General pane as first opened, then the Advanced pane.
  delegate.showPreferenceWindow();
  PreferencesController* preferences = delegate.preferencesController();
  spin(200);
  save(preferences->window(), "preferences-general");
  // Switches to the Advanced pane through the same action its toolbar button triggers.
  preferences->toolbarAction(PreferencesController::kToolbarAdvanced)->trigger();
  spin(200);
  save(preferences->window(), "preferences-advanced");
  preferences->window()->close();

  delegate.requestQuit();
  printf("%d screenshots in %s\n", gSaved, qPrintable(gOut));
  // Exits 0 only when the saved count equals expected; a missing shot, or an extra one, gives 1.
  return gSaved == expected ? 0 : 1;
}
