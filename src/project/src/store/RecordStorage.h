#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Value forms of the stored value classes: texts (NSString), numbers
// (NSNumber, held as a QVariant of qint64, quint64, double or bool; invalid
// is none), dates (as local-time texts) and data (blobs).
class RecordStorage {
 public:
  // The class names written in the object_class column of child rows.
  static const QString kStringClass;
  static const QString kNumberClass;
  static const QString kDateClass;
  static const QString kDataClass;

  static bool isNumber(const QVariant& value);
  // Decimal text of an integer, shortest round-trip text of a double.
  static QString numberStringValue(const QVariant& number);
  // Reads the text as a double and as a 64-bit integer: the integer when
  // they are equal, else the double. A null text gives 0.
  static QVariant numberFromColumnText(const char* text);

  // "yyyy-MM-dd HH:mm:ss.SSSS" in local time.
  static QString dateToColumnText(const QDateTime& date);
  // The same form; an empty text gives the current date and time, a text
  // that does not parse gives an invalid date.
  static QDateTime dateFromColumnText(const QString& text);
};
