// Converts stored values (texts, numbers, local-time dates, data) to and from columns.
#include "src/project/src/store/RecordStorage.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

const QString RecordStorage::kStringClass = QStringLiteral("NSString");
const QString RecordStorage::kNumberClass = QStringLiteral("NSNumber");
const QString RecordStorage::kDateClass = QStringLiteral("NSDate");
const QString RecordStorage::kDataClass = QStringLiteral("NSData");

bool RecordStorage::isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

QString RecordStorage::numberStringValue(const QVariant& number) {
  switch (number.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      char text[64];
      auto result = std::to_chars(text, text + sizeof(text), number.toDouble());
      return QString::fromLatin1(text, result.ptr - text);
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return QString::number(number.toULongLong());
    case QMetaType::Bool:
      return number.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
      return QString::number(number.toLongLong());
  }
}

QVariant RecordStorage::numberFromColumnText(const char* text) {
  if (!text) return QVariant(qint64(0));
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* end = p + std::strlen(p);
  // Leading number, as a text's doubleValue and longLongValue read it.
  const char* d = (*p == '+') ? p + 1 : p;
  double asDouble = 0;
  std::from_chars(d, end, asDouble);
  long long asInteger = 0;
  const char* i = p;
  bool negative = false;
  if (*i == '+' || *i == '-') negative = *i++ == '-';
  for (; i < end && std::isdigit(static_cast<unsigned char>(*i)); ++i) {
    int digit = *i - '0';
    if (asInteger > (LLONG_MAX - digit) / 10) {
      asInteger = negative ? LLONG_MIN : LLONG_MAX;
      negative = false;
      break;
    }
    asInteger = asInteger * 10 + digit;
  }
  if (negative) asInteger = -asInteger;
  if (static_cast<long double>(asInteger) == static_cast<long double>(asDouble)) return QVariant(qint64(asInteger));
  return QVariant(asDouble);
}

QString RecordStorage::dateToColumnText(const QDateTime& date) {
  if (!date.isValid()) return QString();
  qint64 ms = date.toMSecsSinceEpoch();
  qint64 seconds = ms / 1000;
  qint64 fraction = ms % 1000;
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%04d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(fraction * 10));
  return QString::fromLatin1(text);
}

namespace {

// The moment with the local zone's offset at that moment. Qt's local-time
// dates look the zone file up again on every construction; the offset form
// shows the same local day and time and compares by the moment.
QDateTime localDate(qint64 ms) {
  time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  tm local{};
  if (!localtime_r(&seconds, &local)) return QDateTime::fromMSecsSinceEpoch(ms);
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

}  // namespace

QDateTime RecordStorage::dateFromColumnText(const QString& text) {
  if (text.isEmpty()) return localDate(QDateTime::currentMSecsSinceEpoch());
  QByteArray bytes = text.toLatin1();
  int year, month, day, hour, minute, second, consumed = 0;
  // The form the layer writes opens with "YYYY-MM-DD hh:mm:ss", which
  // sscanf would read field by field alike; anything else goes to sscanf.
  auto digits = [&](int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) value = value * 10 + (bytes[i] - '0');
    return value;
  };
  auto canonical = [&] {
    static const char kForm[] = "0000-00-00 00:00:00";
    if (bytes.size() < qsizetype(sizeof kForm - 1)) return false;
    for (std::size_t i = 0; i + 1 < sizeof kForm; ++i) {
      const char c = bytes[qsizetype(i)];
      if (kForm[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kForm[i]) return false;
    }
    return true;
  };
  if (canonical()) {
    year = digits(0, 4);
    month = digits(5, 2);
    day = digits(8, 2);
    hour = digits(11, 2);
    minute = digits(14, 2);
    second = digits(17, 2);
    consumed = 19;
  } else if (std::sscanf(bytes.constData(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                         &second, &consumed) != 6) {
    return QDateTime();
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return QDateTime();
  const char* rest = bytes.constData() + consumed;
  int fraction = 0;  // in tenths of a millisecond
  if (*rest == '.') {
    ++rest;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*rest)) && digits < 4) {
      fraction = fraction * 10 + (*rest++ - '0');
      ++digits;
    }
    if (digits == 0) return QDateTime();
    for (; digits < 4; ++digits) fraction *= 10;
  }
  if (*rest != '\0') return QDateTime();
  // The wall time read as UTC, then moved by the zone's offset at that
  // moment (checked once more across a change of offset). mktime would
  // re-read the zone file on every call.
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  time_t wall = timegm(&fields);
  if (wall == static_cast<time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return QDateTime();
  tm local{};
  time_t guess = wall;
  if (!localtime_r(&guess, &local)) return QDateTime();
  time_t t = wall - local.tm_gmtoff;
  if (!localtime_r(&t, &local)) return QDateTime();
  if (wall - local.tm_gmtoff != t) t = wall - local.tm_gmtoff;
  return localDate(static_cast<qint64>(t) * 1000 + fraction / 10);
}
