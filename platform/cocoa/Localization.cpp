// The "InfoPlist" strings table: parsing, look-up, and the one-time log of missing keys.
#include "platform/cocoa/Localization.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <mutex>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"

namespace {

// gLock guards the table, the loaded flag and the set of keys already logged.
std::mutex gLock;
bool gLoaded = false;
QMap<QString, QString> gTable;
QSet<QString> gMissingLogged;

// The caller holds gLock. gLoaded is set before reading, so a missing file (pathForResource
// answers an empty name) is logged once and leaves an empty table until reload.
void loadLocked() {
  if (gLoaded) return;
  gLoaded = true;
  gTable.clear();
  QFile file(Bundle::pathForResource(QStringLiteral("InfoPlist.strings")));
  if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
    systemLog("The strings table InfoPlist.strings is missing from %s\n",
              qPrintable(Bundle::resourcesDirectory()));
    return;
  }
  gTable = Localization::parse(QString::fromUtf8(file.readAll()));
}

// Reads a quoted text at pos (which is on the opening quote); answers false
// when it does not close.
bool readQuoted(const QString& text, qsizetype& pos, QString& out) {
  // On success pos ends just past the closing quote. \n and \t become a newline and a tab, any
  // other escaped character stands for itself (so \" keeps a quote), and a trailing backslash is
  // kept literally.
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    QChar c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < text.size()) {
      QChar n = text[++pos];
      out += n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n;
    } else {
      out += c;
    }
  }
  return false;
}

void skipSpaceAndComments(const QString& text, qsizetype& pos) {
  while (pos < text.size()) {
    if (text[pos].isSpace()) {
      ++pos;
    } else if (text.mid(pos, 2) == "//") {
      qsizetype end = text.indexOf('\n', pos);
      pos = end < 0 ? text.size() : end + 1;
    } else if (text.mid(pos, 2) == "/*") {
      qsizetype end = text.indexOf("*/", pos + 2);
      pos = end < 0 ? text.size() : end + 2;
    } else {
      return;
    }
  }
}

}  // namespace

// Each entry is "key" = "value"; with spaces or comments allowed between its tokens, for example
// "a" = "b"; maps a to b. A later duplicate key replaces the earlier value.
QMap<QString, QString> Localization::parse(const QString& text) {
  QMap<QString, QString> table;
  qsizetype pos = 0;
  while (true) {
    skipSpaceAndComments(text, pos);
    if (pos >= text.size()) break;
    QString key, value;
    bool ok = text[pos] == '"' && readQuoted(text, pos, key);
    if (ok) {
      skipSpaceAndComments(text, pos);
      ok = pos < text.size() && text[pos] == '=';
      if (ok) {
        ++pos;
        skipSpaceAndComments(text, pos);
        ok = pos < text.size() && text[pos] == '"' && readQuoted(text, pos, value);
      }
      if (ok) {
        skipSpaceAndComments(text, pos);
        ok = pos < text.size() && text[pos] == ';';
        if (ok) ++pos;
      }
    }
    // A failed entry resumes parsing after the next newline counted from where reading stopped,
    // not from where the entry began.
    if (ok) {
      table.insert(key, value);
    } else {
      // Skip the rest of the malformed line.
      qsizetype end = text.indexOf('\n', pos);
      pos = end < 0 ? text.size() : end + 1;
    }
  }
  return table;
}

QString Localization::localizedString(const QString& key) {
  std::lock_guard guard(gLock);
  loadLocked();
  auto it = gTable.constFind(key);
  if (it != gTable.constEnd()) return *it;
  // Each missing key is logged only once, until reload clears the set.
  if (!gMissingLogged.contains(key)) {
    gMissingLogged.insert(key);
    systemLog("No localized text for the key %s\n", qPrintable(key));
  }
  return key;
}

bool Localization::hasKey(const QString& key) {
  std::lock_guard guard(gLock);
  loadLocked();
  return gTable.contains(key);
}

// The table is only marked stale; the file is read again on the next localizedString or hasKey.
void Localization::reload() {
  std::lock_guard guard(gLock);
  gLoaded = false;
  gMissingLogged.clear();
}
