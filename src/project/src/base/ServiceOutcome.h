#pragma once

#include <QString>
#include <QStringList>

// What a service's action came to and what the user is to be told of it.
// Services return it from any thread; the window shows it on the main
// thread (Alerts::present), so no worker waits for the user. Texts are keys
// of the strings table "InfoPlist".
struct ServiceOutcome {
  enum class Kind {
    Nothing,     // nothing to tell
    Notice,      // an informational alert: messageKey, suppressible by suppressKey
    Failure,     // a warning alert: messageKey, with the names as its details
    ErrorPanel,  // the numbered error panel: errorCode
  };
  Kind kind = Kind::Nothing;
  // Whether the action was carried out (a notice may also refuse it).
  bool done = false;
  QString messageKey;
  QString suppressKey;
  QStringList names;
  int errorCode = 0;

  static ServiceOutcome nothing(bool done = false) { return {Kind::Nothing, done, {}, {}, {}, 0}; }
  static ServiceOutcome notice(const QString& messageKey, const QString& suppressKey = QString(), bool done = false) {
    return {Kind::Notice, done, messageKey, suppressKey, {}, 0};
  }
  static ServiceOutcome failure(const QString& messageKey, const QStringList& names) {
    return {Kind::Failure, false, messageKey, {}, names, 0};
  }
  static ServiceOutcome errorPanel(int code) { return {Kind::ErrorPanel, false, {}, {}, {}, code}; }
};
