// Checks whether texts read back from character columns are numbers.
#include "src/project/src/base/NumberStuff.h"

bool NumberStuff::holdsIntegerValue(const QString& text) {
  // Emptiness is tested before trimming, so a text of only spaces trims to empty, skips the loop
  // and answers true.
  if (text.isEmpty()) return false;
  QString trimmed = text.trimmed();
  for (QChar c : trimmed) {
    // QChar::isDigit accepts any Unicode decimal digit, so a sign or decimal point fails, while
    // non-ASCII digits pass.
    if (!c.isDigit()) return false;
  }
  return true;
}

bool NumberStuff::holdsFloatingPointValue(const QString& text, const QLocale& locale) {
  if (text.isEmpty()) return false;
  QString s = text.trimmed();
  QString group = locale.groupSeparator();
  if (!group.isEmpty()) s.remove(group);
  QString currency = locale.currencySymbol();
  if (!currency.isEmpty() && s.startsWith(currency)) s = s.mid(1).trimmed();
  QString decimal = locale.decimalPoint();
  if (decimal.isEmpty()) return false;
  QChar separator = decimal.at(0);
  int separators = 0;
  for (QChar c : s) {
    if (c == separator) {
      ++separators;
    } else if (!c.isDigit()) {
      return false;
    }
  }
  // "12" fails, "1.5" passes, "1.2.3" fails; a lone "." also passes, since no digit is required.
  return separators == 1;
}

QString NumberStuff::stringByUppercasingFirstLetter(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

QString NumberStuff::stringByLowercasingFirstLetter(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toLower() + text.mid(1);
}

QString NumberStuff::sizeText(quint64 bytes) {
  // Single precision, as the line has always been computed.
  float k = static_cast<float>(bytes) * (1.0f / 1024.0f);
  // 3221225472 bytes is 3145728 KB, above 1048576, so the result is "3.00 GB"; 1048576 bytes is
  // exactly 1024 KB, not above 1024, so the result is "1024 KB".
  if (k > 1048576.0f) return QString::asprintf("%.2f GB", k * (1.0f / 1048576.0f));
  if (k > 1024.0f) return QString::asprintf("%.1f MB", k * (1.0f / 1024.0f));
  return QString::asprintf("%.0f KB", k);
}

QString NumberStuff::stringForTime(qint64 milliseconds) {
  qint64 minutes = milliseconds / 60000;
  qint64 seconds = (milliseconds / 1000) % 60;
  // The precision pads to two digits: 125000 ms gives "02:05", and 3725000 ms gives "62:05".
  return QString::asprintf("%.2lli:%.2lli", minutes, seconds);
}

QString NumberStuff::stringForQTTime(qint64 value, qint32 scale) {
  // A zero or negative scale gives "00:00" instead of dividing.
  if (scale <= 0) return stringForTime(0);
  // The quotient is truncated: value 1500 at scale 600 is 2.5 s, which shows as "00:02".
  auto s = static_cast<qint64>(static_cast<double>(value) / scale);
  return QString::asprintf("%.2lli:%.2lli", s / 60, s % 60);
}
