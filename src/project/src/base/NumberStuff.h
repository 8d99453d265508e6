#pragma once

#include <QLocale>
#include <QString>

// Tests of texts read back from character columns, and numbers as the window shows them.
class NumberStuff {
 public:
  // Every character (after trimming) a decimal digit; no sign.
  static bool holdsIntegerValue(const QString& text);
  // Digits and exactly one decimal separator of the locale, after removing
  // its grouping separators and a leading currency symbol.
  static bool holdsFloatingPointValue(const QString& text, const QLocale& locale);
  static bool holdsFloatingPointValue(const QString& text) { return holdsFloatingPointValue(text, QLocale()); }

  static QString stringByUppercasingFirstLetter(const QString& text);
  static QString stringByLowercasingFirstLetter(const QString& text);

  // A byte count as the status line and information panel show it: "3.00 GB", "1.0 MB", "0 KB".
  static QString sizeText(quint64 bytes);
  // "mm:ss" of a length in milliseconds (minutes may pass 59).
  static QString stringForTime(qint64 milliseconds);
  // The same for a time value of value / scale seconds.
  static QString stringForQTTime(qint64 value, qint32 scale);
};
