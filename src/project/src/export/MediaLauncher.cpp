// Opening and revealing files through the desktop (xdg-open), replaceable for tests.
#include "src/project/src/export/MediaLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <atomic>

#include "platform/foundation/SystemLog.h"

namespace {

class DesktopLauncher : public MediaLauncher {
 public:
  bool openFile(const QString& path) override { return start(path); }
  // The file manager opened on the folder that holds the file.
  bool revealFile(const QString& path) override { return start(QFileInfo(path).absolutePath()); }

 private:
  static bool start(const QString& path) {
    // Absolute paths only, so none can be read as an option.
    if (!path.startsWith('/')) return false;
    bool ok = QProcess::startDetached(QStringLiteral("xdg-open"), {path});
    if (!ok) systemLog("xdg-open could not be started for <%s>\n", qPrintable(path));
    return ok;
  }
};

std::atomic<MediaLauncher*> gInstalled{nullptr};

}  // namespace

void MediaLauncher::install(MediaLauncher* launcher) { gInstalled = launcher; }

MediaLauncher& MediaLauncher::installed() {
  static DesktopLauncher desktop;
  MediaLauncher* launcher = gInstalled.load();
  return launcher ? *launcher : desktop;
}
