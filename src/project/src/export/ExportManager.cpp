// Sending media to other applications: copies into editor folders, the converter companion, the second companion.
#include "src/project/src/export/ExportManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/export/BackgroundConverter.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/files/FileKinds.h"

// method names the target in copy error logs, offlineCode is the error panel for offline media,
// the keys are the alerts for done, done with conversion and error with their suppress settings,
// and makeParents lets the base folder be created.
struct ExportManager::CopyTarget {
  const char* method;
  int offlineCode;
  const char* prepDone;
  const char* prepDoneSuppress;
  const char* withSolvanePrepDone;
  const char* withSolvaneSuppress;
  const char* prepError;
  bool makeParents;
};

namespace {

// Only a plain file with the execute permission counts; a folder or a file without it does not.
bool isExecutableFile(const QString& path) {
  QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.isExecutable();
}

QString expandTilde(const QString& path) {
  // Only "~" alone or a leading "~/" is expanded: "~/bin/q" becomes the home folder plus "/bin/q",
  // while "~other/x" stays as it is.
  if (path == "~" || path.startsWith("~/")) return QDir::homePath() + path.mid(1);
  return path;
}

// Creates a new folder for the title below base, never adopting one that
// exists: name, name_2, name_3 ... Empty when none could be made.
QString makeFreshFolder(const QString& base, const QString& name, bool makeParents) {
  // A failed mkpath is not checked; the isDir test below decides.
  if (makeParents) QDir().mkpath(base);
  if (!QFileInfo(base).isDir()) return QString();
  QDir dir(base);
  // The first try is the plain name, then "Trip_2", "Trip_3" up to "Trip_9999"; a failed mkdir
  // moves on to the next number.
  for (int n = 1; n < 10000; ++n) {
    QString candidate = n == 1 ? name : QString("%1_%2").arg(name).arg(n);
    // exists is false for a dangling symbolic link, so isSymLink is needed to skip that name too.
    if (QFileInfo::exists(dir.filePath(candidate)) || QFileInfo(dir.filePath(candidate)).isSymLink()) continue;
    if (dir.mkdir(candidate)) return dir.filePath(candidate);
  }
  return QString();
}

}  // namespace

ExportManager& ExportManager::sharedExportManager() {
  // Allocated once and never freed, so no destructor runs at process exit.
  static ExportManager* manager = new ExportManager;  // kept for the process
  return *manager;
}

ExportManager::ExportManager() {
  // The converter's role is taken by our own conversion job: always present.
  solvaneApplication_ = std::make_shared<BackgroundConverter>();
  systemLog("Solvane found %s \n", "(conversion job)");
  quintaraAppLocation_ = getApplicationPath("Quintara");
  systemLog("Quintara Here? %s \n", qPrintable(quintaraAppLocation_));
}

QString ExportManager::getApplicationPath(const QString& name) {
  // The one user default is consulted whatever name is asked for; a value set but not executable
  // is logged and the search falls back to PATH.
  QString configured = UserDefaults::standard().stringForKey("QuintaraApplicationPath");
  if (!configured.isEmpty()) {
    configured = expandTilde(configured);
    if (isExecutableFile(configured)) return QFileInfo(configured).absoluteFilePath();
    systemLog("%s Still not found. %s !! \n", qPrintable(name), qPrintable(configured));
  }
  // The name is tried as given, then in lower case: "Quintara", then "quintara".
  for (const QString& candidate : {name, name.toLower()}) {
    QString found = QStandardPaths::findExecutable(candidate);
    if (isExecutableFile(found)) return found;
  }
  return QString();
}

QString ExportManager::safeFolderName(const QString& title) {
  QString name;
  for (QChar c : title) {
    ushort u = c.unicode();
    // Slashes, backslashes, control characters below 0x20 and DEL become "_": "A/B\tC" gives
    // "A_B_C".
    name += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? QChar('_') : c;
  }
  name = name.trimmed();
  // Replaced so the folder name cannot begin like a command-line option.
  if (name.startsWith('-')) name[0] = '_';
  // Cut whole characters until the UTF-8 form fits.
  while (name.toUtf8().size() > kMaxFolderNameBytes) {
    // When the last unit is a low surrogate the pair goes together, so a character outside the
    // basic plane is never cut in half; trimming after each cut drops spaces that became trailing.
    name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    name = name.trimmed();
  }
  // A title of spaces trims to "" and becomes "Untitled"; "///" is already "___" and is kept.
  if (name.isEmpty() || name == "." || name == "..") name = QStringLiteral("Untitled");
  return name;
}

namespace {
// The AVCHD and QuickTime movies among the media, as full paths; `offline` is
// set when any of the media is offline.
QStringList movieFiles(const ExportManager::MediaList& media, bool& offline) {
  QStringList files;
  for (const auto& m : media) {
    if (!m) continue;
    // An offline movie is still listed; each caller tests offline before using the list.
    if (!m->isOnline()) offline = true;
    if (FileKinds::isAVCHD(m->fileName()) || FileKinds::isQuicktime(m->fileName())) files << m->fullFileName();
  }
  return files;
}

const ExportManager::CopyTarget& iMovieTarget() {
  static const ExportManager::CopyTarget t{"sendToIMovie:",
                                           63,
                                           "actionExportiMovieHDPrepDone",
                                           "iMovieHDPrepDoneAlertSuppress",
                                           "actionExportiMovieWithSolvanePrepDone",
                                           "iMovieHDandSolvanePrepDoneAlertSuppress",
                                           "actionExportiMovieHDPrepError",
                                           true};
  return t;
}
const ExportManager::CopyTarget& editorTarget() {
  static const ExportManager::CopyTarget t{"sendToEditor:",
                                           64,
                                           "actionExportEditorPrepDone",
                                           "editorPrepDoneAlertSuppress",
                                           "actionExportEditorWithSolvanePrepDone",
                                           "editorAndSolvanePrepDoneAlertSuppress",
                                           "actionExportEditorPrepError",
                                           false};
  return t;
}
}  // namespace

ServiceOutcome ExportManager::sendToIMovie(const QString& title, const MediaList& media) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  systemLog("iMovieBaseLocation %s \n", qPrintable(base));
  return sendToCopyTarget(iMovieTarget(), base, title, media);
}

ServiceOutcome ExportManager::sendToEditor(const QString& title, const MediaList& media) {
  QString base = UserDefaults::standard().stringForKey("AssetsBaseDirectory");
  systemLog("Using EditorAssetsLocation <%s> \n", qPrintable(base));
  if (base.isEmpty()) return ServiceOutcome::notice("actionExportEditorNotFound");
  return sendToCopyTarget(editorTarget(), expandTilde(base), title, media);
}

ServiceOutcome ExportManager::sendToCopyTarget(const CopyTarget& target, const QString& base, const QString& title,
                                               const MediaList& media) {
  // Cleared first, so a send that stops early never reports the previous send's folder.
  lastDestination_.clear();
  for (const auto& m : media) {
    // One offline medium stops the send before any folder is made.
    if (m && !m->isOnline()) return ServiceOutcome::errorPanel(target.offlineCode);
  }
  QStringList names;
  // Every name is gathered so the error can list all the files when no folder can be made.
  for (const auto& m : media)
    if (m && !m->fullFileName().isEmpty()) names << QFileInfo(m->fullFileName()).fileName();
  const QString dest = makeFreshFolder(base, safeFolderName(title), target.makeParents);
  if (dest.isEmpty()) {
    systemLog("Cannot create a folder for <%s> in <%s>\n", qPrintable(title), qPrintable(base));
    return ServiceOutcome::failure(target.prepError, names);
  }
  systemLog("Area for project <%s> created: <%s> \n", qPrintable(title), qPrintable(dest));
  lastDestination_ = dest;

  QStringList conversions, failed;
  for (const auto& m : media) {
    const QString source = m ? m->fullFileName() : QString();
    if (source.isEmpty()) continue;
    // AVCHD clips are not copied; they go to the converter with the new folder as its output.
    if (FileKinds::isAVCHD(m->fileName())) {
      conversions << source;
      continue;
    }
    const QString name = QFileInfo(source).fileName();
    // Each copy keeps its file name; copyInto picks a numbered name when two media share one.
    FileCopier::Result result = FileCopier::copyInto(source, dest, name);
    if (!result.ok) {
      systemLog("ERROR COPYING %s: %s to %s (%s)\n", target.method, qPrintable(source), qPrintable(dest),
                qPrintable(result.error));
      failed << name;
    }
  }
  // Done only when every file was handed over.
  if (!failed.isEmpty()) return ServiceOutcome::failure(target.prepError, failed);
  if (!conversions.isEmpty()) {
    // Without a converter nothing converts the clips; the rest was copied.
    if (!solvaneApplication_) return ServiceOutcome::nothing(true);
    // Any refusal, whatever the converter answered, is told as the Busy notice.
    if (!handToSolvane(dest, conversions)) return ServiceOutcome::notice("actionExportSolvaneBusy");
    return ServiceOutcome::notice(target.withSolvanePrepDone, target.withSolvaneSuppress, true);
  }
  return ServiceOutcome::notice(target.prepDone, target.prepDoneSuppress, true);
}

bool ExportManager::handToSolvane(const QString& output, const QStringList& files) {
  // The folder and alerts are set before the files are added; the converter takes them for the
  // whole next run.
  solvaneApplication_->setOutputLocation(output);
  solvaneApplication_->setSoundAlert(true);
  solvaneApplication_->setPopupAlert(true);
  for (const QString& file : files) {
    systemLog(" Adding file for Solvane %s \n", qPrintable(file));
    QString answer = solvaneApplication_->add(file);
    // A null answer counts as accepted; only a non-null answer other than "Success" stops the
    // adds, and files added before it are not withdrawn and convert is not called.
    if (!answer.isNull() && answer != "Success") {
      systemLog(" Solvane refused %s: %s \n", qPrintable(file), qPrintable(answer));
      return false;
    }
  }
  systemLog(" Launching Solvane \n");
  solvaneApplication_->convert();
  return true;
}

ServiceOutcome ExportManager::sendToSolvane(const MediaList& media) {
  // The checks run in order: converter, output folder, offline media, then at least one movie.
  if (!solvaneApplication_) return ServiceOutcome::notice("actionExportSolvaneNotFound");
  const QString out = UserDefaults::standard().stringForKey("SolvaneExportDirectory");
  systemLog("Using solvaneOutputLocation <%s> \n", qPrintable(out));
  if (out.isEmpty()) return ServiceOutcome::notice("actionExportSolvaneLocationNotFound");
  bool offline = false;
  const QStringList files = movieFiles(media, offline);
  systemLog(" containsOfflineFiles %s %s \n", offline ? "Y" : "N", qPrintable(files.join(' ')));
  if (offline) return ServiceOutcome::errorPanel(61);
  if (files.isEmpty()) return ServiceOutcome::notice("actionExportSolvaneInvalid");
  if (!handToSolvane(out, files)) return ServiceOutcome::notice("actionExportSolvaneBusy");
  return ServiceOutcome::notice("actionExportSolvanePrepDone", "SolvanePrepDoneAlertSuppress", true);
}

ServiceOutcome ExportManager::sendToQuintara(const MediaList& media) {
  if (quintaraAppLocation_.isEmpty()) return ServiceOutcome::notice("actionExportQuintaraNotFound");
  bool offline = false;
  const QStringList files = movieFiles(media, offline);
  if (offline) return ServiceOutcome::errorPanel(62);
  if (files.isEmpty()) return ServiceOutcome::notice("actionExportQuintaraInvalid");
  // An argument list, never a shell: paths reach the companion as they are.
  if (!QProcess::startDetached(quintaraAppLocation_, files)) {
    systemLog("nse <could not start %s> \n", qPrintable(quintaraAppLocation_));
    return ServiceOutcome::notice("actionExportQuintaraNotFound");
  }
  return ServiceOutcome::notice("actionExportQuintaraPrepDone", "QuintaraPrepDoneAlertSuppress", true);
}
