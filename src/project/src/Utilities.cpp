// Layout, classification, alert, script, copy and size services of the library layer.
#include "src/project/src/Utilities.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/LibraryPaths.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/ScriptRunner.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {

// The whole name is lowercased first, so the suffix after the last dot comes out lowercased:
// "clip.MOV" and "a.b.Mov" both give "mov".
QString lowerExtension(const QString& fileName) { return QFileInfo(fileName.toLower()).suffix(); }

bool extensionIn(const QString& fileName, std::initializer_list<const char*> extensions) {
  QString ext = lowerExtension(fileName);
  // A name with no dot, or ending in one, has no suffix and matches no list.
  if (ext.isEmpty()) return false;
  for (const char* e : extensions) {
    if (ext == QLatin1String(e)) return true;
  }
  return false;
}

// The leading integer of a text, as a C string reader takes it: blanks, a
// sign, digits; 0 without digits; clamped to the int range.
int leadingInt(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  qint64 value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i].unicode() - '0');
    // Capping at INT_MAX + 1 keeps long digit runs from overflowing while still letting a minus
    // sign reach INT_MIN: "-2147483648" gives INT_MIN, "99999999999" gives INT_MAX.
    if (value > qint64(INT_MAX) + 1) value = qint64(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Bounds of a date search: the same date at 00:00 and at 23:59, the input's own time of day
// dropped.
QDateTime startOfDay(const QDateTime& d) { return QDateTime(d.date(), QTime(0, 0)); }
QDateTime endOfDay(const QDateTime& d) { return QDateTime(d.date(), QTime(23, 59)); }

}  // namespace

QString Utilities::addThumbnailBaseArea(const QString& relativePath) {
  return LibraryPaths::addThumbnailBaseArea(relativePath);
}

QString Utilities::stripThumbnailBaseArea(const QString& path) {
  if (path.isNull()) return QString();
  QString stripped = path;
  // QString::remove takes out every occurrence of the thumbnail base prefix, not only a leading
  // one; a path outside that area comes back unchanged, and a null path stays null.
  return stripped.remove(LibraryPaths::addThumbnailBaseArea(QString()));
}

QString Utilities::addLibraryBaseArea(const QString& name, const QVariant& eventId) {
  return LibraryPaths::addLibraryBaseArea(name, eventId);
}

QString Utilities::filmstripAreaForMedia(const QVariant& mediaId) { return LibraryPaths::filmstripAreaForMedia(mediaId); }

QString Utilities::determineThumbnailName(const QString& folder, const QVariant& index) {
  QString id = index.toString();
  QString area = folder + '/' + id;
  // Creates the per-index folder, so the answered path can be written at once: folder "T" with
  // index 7 makes "T/7" and gives "T/7/7.jpg".
  QDir().mkpath(area);
  return area + '/' + id + ".jpg";
}

QString Utilities::extractFolderName(const QString& filePath) {
  QString name = QFileInfo(QFileInfo(filePath).path()).fileName();
  // The name of the folder holding the file: "a/b/c.mov" gives "b". A bare name without a slash,
  // or a file right under the root, returns the input as it is.
  if (name.isEmpty() || !filePath.contains('/')) return filePath;
  return name;
}

QString Utilities::nodeType(bool isProjectNode, bool isEventNode) {
  // A node flagged as both project and event counts as a project; neither flag means a device.
  if (isProjectNode) return QStringLiteral("Project");
  if (isEventNode) return QStringLiteral("Event");
  return QStringLiteral("Device");
}

bool Utilities::isAVCHD(const QString& fileName) { return extensionIn(fileName, {"mts", "m2ts"}); }

bool Utilities::isQuicktime(const QString& fileName) {
  return extensionIn(fileName, {"mov", "mp4", "m4v", "mpg", "dv", "wmv", "avi"});
}

bool Utilities::isPicture(const QString& fileName) { return extensionIn(fileName, {"jpg", "gif", "png", "tiff"}); }

bool Utilities::isAudio(const QString& fileName) { return extensionIn(fileName, {"mp3", "m4a"}); }

QString Utilities::fileType(const QString& fileName) {
  // Movie extensions are checked first; an extension in no list gives "UNKNOWN".
  if (isQuicktime(fileName) || isAVCHD(fileName)) return QStringLiteral("MOVIE");
  if (isPicture(fileName)) return QStringLiteral("PICTURE");
  if (isAudio(fileName)) return QStringLiteral("AUDIO");
  return QStringLiteral("UNKNOWN");
}

// The extension comes without its dot, in any case: "MOV" is classified through "x.MOV" as a
// movie; "tar.gz" or an empty text is refused before classifying.
bool Utilities::isKestraniSupported(const QString& extension) {
  // Classify a made-up name that carries the extension.
  return !extension.isEmpty() && !extension.contains('.') && fileType("x." + extension) != "UNKNOWN";
}

QString Utilities::containerName(const QString& fileName) {
  QString ext = lowerExtension(fileName);
  if (ext == "mts" || ext == "m2ts") return QStringLiteral("AVCHD");
  if (ext == "mov" || ext == "m4v") return QStringLiteral("Quicktime");
  if (ext == "mp4") return QStringLiteral("MPEG-4");
  if (ext == "wmv") return QStringLiteral("Windows Media");
  // These four come back as their upper-cased extension, "tod" giving "TOD"; an extension named
  // nowhere here gives an empty string.
  if (ext == "tod" || ext == "mod" || ext == "avi" || ext == "dv") return ext.toUpper();
  if (ext == "mpg" || ext == "mpeg") return QStringLiteral("MPEG");
  return QString();
}

bool Utilities::showAlert(const QString& suppressKey, const QString& messageKey, const QStringList& buttonKeys) {
  bool suppressible = !suppressKey.isEmpty();
  // An alert the user suppressed before is not shown at all and answers false.
  if (suppressible && UserDefaults::standard().boolForKey(suppressKey)) return false;

  AlertRequest request;
  request.message = Bundle::localizedString(messageKey);
  // One or two keys become localized buttons and no suppression box is offered; with none, or more
  // than two, no buttons are set and the box is offered when a suppress key is given.
  if (buttonKeys.size() == 1 || buttonKeys.size() == 2) {
    for (const QString& key : buttonKeys) request.buttons << Bundle::localizedString(key);
  } else {
    // Only the plain form offers the box, so only such alerts can be suppressed.
    request.showsSuppressionButton = suppressible;
  }
  AlertResponse response = AlertPresenter::present(request);

  // The choice is stored under the suppress key only when the box was shown and ticked, so later
  // calls with that key return at the check above.
  if (request.showsSuppressionButton) {
    if (response.suppressionChecked) {
      systemLog(" User wants to suppress\n");
      UserDefaults::standard().setBool(suppressKey, true);
    } else {
      systemLog(" User DOES NOT want to suppress\n");
    }
  }
  // True only for a two-button alert answered with its second button, the labelCancel or
  // labelDontQuit one; single-button and plain alerts always answer false.
  return buttonKeys.size() == 2 && response.buttonIndex == 1;
}

bool Utilities::showAlert(const QString& suppressKey, const QString& messageKey, bool showCancel, bool showQuit) {
  QStringList buttons;
  // showCancel wins when both flags are set; with neither, the list stays empty and the alert
  // takes the suppressible plain form.
  if (showCancel) {
    buttons = QStringList{"labelOK", "labelCancel"};
  } else if (showQuit) {
    buttons = QStringList{"labelQuit", "labelDontQuit"};
  }
  return showAlert(suppressKey, messageKey, buttons);
}

void Utilities::showAlert(const QString& suppressKey, const QString& messageKey) {
  // The plain form: it can be suppressed through suppressKey, and its answer is false in any case,
  // so it is dropped.
  showAlert(suppressKey, messageKey, false, false);
}

bool Utilities::runScript(const QString& name, const QString& folder, const QStringList& arguments) {
  return ScriptRunner::runScript(name, folder, arguments);
}

Utilities::SummaryInfo Utilities::summaryDatabaseInfo(const QList<std::shared_ptr<OrraEvent>>& events) {
  SummaryInfo info;
  // Null events are skipped. Each event reloads its media before its size is added; an event
  // without a media list adds its size but no items.
  for (const auto& event : events) {
    if (!event) continue;
    event->reloadMedia();
    info.totalSizeForEvents += event->totalMediaSize();
    if (auto list = event->medialist()) info.totalMediaItems += static_cast<int>(list->size());
  }
  return info;
}

bool Utilities::duplicateDevices(const QStringList& volumeNames) {
  // Compares every pair once, exactly and case-sensitively, and stops at the first equal pair;
  // fewer than two names answer false.
  for (qsizetype i = 1; i < volumeNames.size(); ++i) {
    for (qsizetype j = 0; j < i; ++j) {
      if (volumeNames[i] == volumeNames[j]) {
        systemLog(" foundDuplicateDevices = TRUE\n");
        return true;
      }
    }
  }
  return false;
}

bool Utilities::forceCopy(const QString& source, const QString& destination) {
  systemLog("Trying to copy file from %s  to %s.\n", qPrintable(source), qPrintable(destination));
  // Without a source, deleting the destination would only lose it.
  if (!QFileInfo(source).isFile() || !QFileInfo(source).isReadable()) return false;
  // QFile::copy does not overwrite an existing file, so a failed copy is taken first as a blocked
  // destination: that file is removed and the copy tried once more.
  if (QFile::copy(source, destination)) return true;
  systemLog("Unable to copy file from %s  to %s, so trying to delete file at destination.\n", qPrintable(source),
            qPrintable(destination));
  QFileInfo target(destination);
  // A missing destination, not even a dangling link, means the copy failed for another reason, so
  // nothing is removed and the answer is false.
  if (!target.exists() && !target.isSymLink()) return false;
  systemLog("%s exists, deleting.\n", qPrintable(destination));
  // A real folder at the destination is left alone; a link, even to a folder, is removed like a
  // file.
  if (target.isDir() && !target.isSymLink()) {
    systemLog("%s could not be deleted.  exiting.\n", qPrintable(destination));
    return false;
  }
  if (!QFile::remove(destination)) {
    systemLog("%s removal failed.  exiting.\n", qPrintable(destination));
    return false;
  }
  bool copied = QFile::copy(source, destination);
  systemLog("File exists <%s>. Trying to copy one more time! \n", copied ? "YES" : "NO");
  if (!copied) {
    systemLog("Tried again but was unable to copy file from %s  to %s\n", qPrintable(source),
              qPrintable(destination));
  }
  return copied;
}

std::uint64_t Utilities::calculateDirectorySize(const QString& folder) {
  QString path = folder;
  // Only a leading "~" alone or followed by a slash is expanded to the home folder; "~user" is
  // taken literally.
  if (path == "~" || path.startsWith("~/")) path.replace(0, 1, QDir::homePath());
  std::uint64_t total = 0;
  // Hidden and system files count too; a folder that does not exist yields no entries and a total
  // of 0.
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    QFileInfo info = it.fileInfo();
    // Links add nothing to the total.
    if (!info.isSymLink()) total += static_cast<std::uint64_t>(info.size());
  }
  systemLog("Total size: %llu\n", static_cast<unsigned long long>(total));
  return total;
}

QString Utilities::stringForTime(qint64 milliseconds) {
  // Minutes are not wrapped into hours: 125000 ms gives "02:05", 3725000 ms gives "62:05"; %.2lli
  // pads each part to at least two digits.
  qint64 minutes = milliseconds / 60000;
  qint64 seconds = (milliseconds / 1000) % 60;
  return QString::asprintf("%.2lli:%.2lli", minutes, seconds);
}

QString Utilities::stringForQTTime(qint64 value, qint32 scale) {
  // A scale of zero or below gives "00:00" instead of being divided by. Otherwise value / scale is
  // the truncated count of seconds: 9000 at scale 100 is 90 s, "01:30".
  if (scale <= 0) return stringForTime(0);
  auto s = static_cast<qint64>(static_cast<double>(value) / scale);
  return QString::asprintf("%.2lli:%.2lli", s / 60, s % 60);
}

std::optional<MediaPredicate> Utilities::buildSearchPredicate(int category, qint64 eventId, const QString& text) {
  switch (category) {
    case SearchCategoryText:
      return MediaPredicate::text(text, eventId, MediaPredicate::TextForm::Text);
    case SearchCategoryDate:
      return dateSearch(text, eventId, true);
    case SearchCategoryAll:
      // A text that reads as a date searches that whole day; one that does not is searched as text
      // in every form. Unknown categories give no predicate.
      if (std::optional<QDateTime> d = splitDateUp(text)) return MediaPredicate::dates({startOfDay(*d), endOfDay(*d)}, eventId);
      return MediaPredicate::text(text, eventId, MediaPredicate::TextForm::All);
    default:
      return std::nullopt;
  }
}

MediaPredicate Utilities::dateSearch(const QString& text, qint64 eventId, bool useAdvanced) {
  std::optional<QDateTime> start, end;
  // A range needs "to " after at least one character, and the split on "to " must give exactly two
  // parts: "1-3-08 to 5-3-08" runs from 2008-03-01 00:00 to 2008-03-05 00:00.
  if (useAdvanced && text.indexOf(QLatin1String("to "), 0, Qt::CaseInsensitive) > 0) {
    QStringList parts = text.split(QLatin1String("to "));
    if (parts.size() == 2) {
      if (auto a = splitDateUp(parts[0])) start = startOfDay(*a);
      // The end day's own start: BETWEEN compares days at 00:00.
      if (auto b = splitDateUp(parts[1])) end = startOfDay(*b);
    }
  }
  // When either side of a range fails, or there is no range, the whole text is read as one day. A
  // start found in the range stays if this also fails, so the bounds hold two dates, one, or none.
  if (!start || !end) {
    if (auto d = splitDateUp(text)) {
      start = startOfDay(*d);
      end = endOfDay(*d);
    }
  }
  QList<QDateTime> bounds;
  if (start) {
    bounds << *start;
    if (end) bounds << *end;
  }
  return MediaPredicate::dates(bounds, eventId);
}

std::optional<QDateTime> Utilities::splitDateUp(const QString& text) {
  // Separators are tried in this order and the first giving two or more parts wins; with none of
  // them the whole text is the one part, so parts[0] always exists.
  QStringList parts = text.split('-');
  if (parts.size() < 2) parts = text.split('/');
  if (parts.size() < 2) parts = text.split('\\');
  if (parts.size() < 2) parts = text.split(' ');

  int day = 0, month = 0, year = 0;
  // A first number under 32 reads as day-month-year, otherwise as year-month-day: "12/03/08" gives
  // day 12, month 3, year 2008, and "2008-03-12" the same date.
  if (leadingInt(parts[0]) < 32) {
    day = leadingInt(parts[0]);
    month = parts.size() >= 2 ? leadingInt(parts[1]) : 0;
    year = parts.size() >= 3 ? leadingInt(parts[2]) : 0;
    // Two-digit years 1 to 79 become 20xx and 91 to 98 become 19xx; other years are kept as
    // written.
    if (year >= 1 && year <= 79) {
      year += 2000;
    } else if (year >= 91 && year <= 98) {
      year += 1900;
    }
  } else {
    year = leadingInt(parts[0]);
    month = parts.size() >= 2 ? leadingInt(parts[1]) : 0;
    day = parts.size() >= 3 ? leadingInt(parts[2]) : 0;
  }
  // A month that did not read as a number is looked up by its first three letters in any case: "5
  // Mar 2009" gives March. January is the default, so a word matching nothing, or shorter than
  // three letters, gives month 1.
  if (month == 0 && parts.size() >= 2) {
    static const char* const kMonths[] = {"FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    QString word = parts[1].size() >= 3 ? parts[1].left(3).toUpper() : QString();
    month = 1;
    for (int m = 0; m < 11; ++m) {
      if (word == QLatin1String(kMonths[m])) month = m + 2;
    }
  }
  // No day, month or year at all means the text is no date; a missing year becomes the current
  // one.
  if (day == 0 && month == 0 && year == 0) return std::nullopt;
  if (year == 0) year = QDate::currentDate().year();

  // Days and months outside their range roll over, as a lenient calendar
  // does (day 0 is the last day of the month before).
  qint64 months = qint64(month) - 1;
  // Floor division of the zero-based month into years: month 13 gives January of the next year,
  // month 0 gives December of the year before; the day is then added to the first of that month.
  qint64 y = year + (months >= 0 ? months / 12 : -((-months + 11) / 12));
  qint64 m = months - (y - year) * 12 + 1;
  if (y < INT_MIN || y > INT_MAX) return std::nullopt;
  QDate first(static_cast<int>(y), static_cast<int>(m), 1);
  if (!first.isValid()) return std::nullopt;
  QDate date = first.addDays(qint64(day) - 1);
  if (!date.isValid()) return std::nullopt;
  QDateTime result(date, QTime(12, 0));
  if (!result.isValid()) return std::nullopt;
  return result;
}

// ---- Posters

namespace {

constexpr int kTaskFinished = 4;
constexpr int kBandHeight = 20;

// Fonts need a QGuiApplication; under a plain QCoreApplication, or none, poster overlays are drawn
// without their texts.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The posters' texts look the same on every machine: drawn with the DejaVu
// Sans file we carry (or Debian's copy), never with whatever the machine's
// font configuration would pick for a family name.
QString posterFontFamily() {
  // Computed once per process in a function-local static, so the font file is registered only on
  // the first call; the bundled copy is tried before the system path.
  static const QString family = [] {
    const QString paths[] = {Bundle::pathForResource(QStringLiteral("DejaVuSans.ttf")),
                             QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
    for (const QString& path : paths) {
      if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
      const int id = QFontDatabase::addApplicationFont(path);
      const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) return families.first();
      systemLog("Poster font <%s> could not be loaded\n", qPrintable(path));
    }
    systemLog("Poster font DejaVuSans.ttf missing: poster texts use the system's sans-serif font\n");
    // An empty family makes posterFont ask for the "DejaVu Sans" family by name, left to the
    // machine's configuration.
    return QString();
  }();
  return family;
}

QFont posterFont() {
  const QString family = posterFontFamily();
  QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  font.setUnderline(false);
  // Outlines as designed, grey antialiasing: the machine's hinting and
  // sub-pixel settings would move the glyphs.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return font;
}

QImage loadBundleImage(const char* name) {
  QString path = Bundle::pathForResource(QString::fromLatin1(name));
  // A resource missing from the bundle gives a null image.
  return path.isEmpty() ? QImage() : QImage(path);
}

// Writes the image as a JPEG of quality 90 under a temporary name, then
// renames it; false (and no file) when that fails.
bool writeJpeg(const QImage& image, const QString& path) {
  if (image.isNull() || path.isEmpty()) return false;
  // QSaveFile writes to a temporary file and replaces path only on commit, so an existing file
  // stays whole when encoding fails.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(90);
  // JPEG has no alpha channel, so the image is flattened to RGB32 first.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// The toolkit's picture of a movie: its thumbnail task at the size, through a
// temporary JPEG.
QImage moviePreview(const QString& path, QSize size) {
  // The temporary folder and the JPEG in it are removed when this returns; the QImage has read the
  // pixels by then.
  QTemporaryDir dir;
  if (!dir.isValid()) return QImage();
  QString jpeg = dir.filePath("preview.jpg");
  auto task = OrraTaskObj::initBlocking();
  // Any result other than the finished state gives a null image, which
  // imageWithPreviewOfFileAtPath replaces with the offline picture.
  if (task->generateThumbnail(path, jpeg, size.width(), size.height()) != kTaskFinished) return QImage();
  return QImage(jpeg);
}

}  // namespace

QImage Utilities::mediaMovieImage() {
  // Scaled once into 25 x 15 and kept for the process; null when the bundle lacks the icon.
  static const QImage icon = imageByScalingProportionallyToSize(loadBundleImage("videoclip_icon.tiff"), QSize(25, 15));
  return icon;
}

QImage Utilities::noThumbnailImage() {
  static const QImage image = loadBundleImage("filmstripOffline.jpg");
  return image;
}

QImage Utilities::imageByScalingProportionallyToSize(const QImage& image, QSize target) {
  // A null image or an empty target gives a null image; otherwise the result is always exactly
  // target in size, transparent where the image leaves room.
  if (image.isNull() || target.isEmpty()) return QImage();
  double w = image.width(), h = image.height();
  double tw = target.width(), th = target.height();
  QRectF rect(0, 0, tw, th);
  if (image.size() != target) {
    double wf = tw / w, hf = th / h;
    // Fits the image keeping its aspect and centres it along the axis with room to spare: 100 x 50
    // into 50 x 50 is drawn at (0, 12.5) as 50 x 25.
    if (hf > wf) {
      rect = QRectF(0, (th - h * wf) * 0.5, w * wf, h * wf);
    } else {
      rect = QRectF(wf > hf ? (tw - w * hf) * 0.5 : 0, 0, w * hf, h * hf);
    }
  }
  QImage out(target, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, image);
  return out;
}

QImage Utilities::imageWithPreviewOfFileAtPath(const QString& path, QSize size, bool asIcon) {
  (void)asIcon;  // our renderers draw the content either way
  // A missing file, a folder or an empty size gives a null image, not the offline picture.
  if (path.isEmpty() || !QFileInfo(path).isFile() || size.isEmpty()) return QImage();
  QImage image;
  if (isPicture(path)) {
    QImageReader reader(path);
    // Reads the picture already scaled to fit inside size keeping its aspect, so one side may be
    // shorter than asked; the stored orientation is applied.
    reader.setAutoTransform(true);
    QSize full = reader.size();
    if (full.isValid()) reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    image = reader.read();
  } else if (isQuicktime(path) || isAVCHD(path)) {
    image = moviePreview(path, size);
  }
  // Sound files, other types, and pictures or movies that fail all end here with the offline
  // picture stretched to exactly size; null only when that resource is missing.
  if (image.isNull()) {
    // The file's icon, at the requested size.
    QImage icon = noThumbnailImage();
    return icon.isNull() ? QImage() : icon.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

QImage Utilities::drawPosterOverlay(const QImage& picture, qint64 lengthMs, bool hd) {
  if (picture.isNull()) return QImage();
  // Painted on a premultiplied ARGB copy, so the caller's image is left unchanged.
  QImage poster = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = poster.width(), h = poster.height();
  QPainter painter(&poster);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The band along the bottom edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 128));
  // A translucent black band kBandHeight pixels tall along the bottom, corners rounded 1 pixel
  // across and 5 down; the movie icon sits over its bottom-left corner.
  painter.drawRoundedRect(QRectF(0, h - kBandHeight, w, kBandHeight), 1, 5);
  QImage icon = mediaMovieImage();
  if (!icon.isNull()) painter.drawImage(QPointF(0, h - icon.height()), icon);
  if (!canDrawText()) {
    systemLog("Poster text left out: no GUI application for fonts\n");
    return poster;
  }
  const QFont font = posterFont();
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Texts stand on the bottom edge: their lowest line is the descent.
  const double baseline = h - QFontMetricsF(font).descent();
  // The duration starts 40 pixels from the right edge; "HD" follows the icon after 5 pixels, or
  // after 25, the icon's scaled width, when there is no icon.
  painter.drawText(QPointF(w - 40, baseline), stringForTime(lengthMs));
  if (hd) painter.drawText(QPointF((icon.isNull() ? 25 : icon.width()) + 5, baseline), QStringLiteral("HD"));
  return poster;
}

QImage Utilities::generateThumbnail(const QString& dest, const QString& file, const OrraMedia* media, bool save,
                                    const QString& overlayType, bool useDefault) {
  const QSize defaultSize(kPosterWidth, kPosterHeight);
  QImage image;
  bool movie = overlayType == QLatin1String("MOVIE") || overlayType == QLatin1String("AVCHD_MOVIE");
  // Non-movies, and movies asked for the default, get the plain preview at the poster size with no
  // overlay.
  if (useDefault || !movie) {
    image = imageWithPreviewOfFileAtPath(file, defaultSize, false);
  } else {
    qint64 length = media ? media->duration().toLongLong() : 0;
    QVariant x = media ? media->resolutionX() : QVariant();
    // HD from the horizontal resolution only: 1920 or 1280 counts, 720 does not; an unknown
    // resolution is not HD.
    bool hd = x.isValid() && !x.isNull() && x.toInt() >= 1280;

    QImage picture;
    // AVCHD tries the toolkit first, writing its picture straight at dest; without save that
    // overlay-less picture stays at dest, with save the overlaid poster replaces it below.
    if (overlayType == QLatin1String("AVCHD_MOVIE")) {
      auto task = OrraTaskObj::initBlocking();
      if (!dest.isEmpty() && task->generateThumbnail(file, dest, kPosterWidth, kPosterHeight) == kTaskFinished) {
        picture = QImage(dest);
      } else {
        systemLog("Unable to generate thumbnail for <%s>. Trying QuickLook!! \n", qPrintable(file));
      }
    }
    // Other movies, and AVCHD the toolkit failed on, take the preview at the media's thumbnail
    // size, or the poster size when there is no media or that size is empty.
    if (picture.isNull()) {
      QSize size = media ? QSize(media->determineThumbnailWidth(), media->determineThumbnailHeight()) : QSize();
      picture = imageWithPreviewOfFileAtPath(file, size.isEmpty() ? defaultSize : size, false);
    }
    image = drawPosterOverlay(picture, length, hd);
  }
  // A null image cannot be written, so a failed preview is only logged and dest keeps what it
  // held.
  if (save && !writeJpeg(image, dest)) systemLog("Unable to write the poster <%s>\n", qPrintable(dest));
  return image;
}

QString Utilities::saveImageForDevice(const QString& folder, const QString& fileName, const QImage& image) {
  QString path = folder + '/' + fileName;
  // The path is answered even when writing failed, so it does not tell whether the file exists.
  if (!writeJpeg(image, path)) systemLog("Unable to write the device image <%s>\n", qPrintable(path));
  return path;
}
