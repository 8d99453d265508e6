#pragma once

#include <QString>
#include <QStringList>

// What opening the library at start-up came to. The library layer answers
// it without asking anyone; the application acts on it on the main thread:
// it shows the error panel of a refused library, and puts the question of
// an upgrade to the user before it lets the upgrade run.
struct LibraryOpening {
  enum class State {
    Ready,          // open, checked and in use
    UpgradeNeeded,  // made in UTF-8 and not touched yet: ask, then upgrade
    Refused,        // not to be used; errorCode names the error panel's code
  };
  State state = State::Ready;
  int errorCode = 0;
  // The question before an upgrade, as keys of the strings table "InfoPlist"
  // (Alerts::showAlert): no suppress key and a single button, so the only
  // answer is to go on.
  QString suppressKey;
  QString messageKey;
  QStringList buttonKeys;

  static LibraryOpening ready() { return {}; }
  static LibraryOpening upgradeNeeded() {
    return {State::UpgradeNeeded, 0, QString(), QStringLiteral("actionUpgradingLibrary"),
            {QStringLiteral("labelContinue")}};
  }
  static LibraryOpening refused(int code) { return {State::Refused, code, {}, {}, {}}; }

  // Whether the library may be used as it stands.
  explicit operator bool() const { return state == State::Ready; }
};
