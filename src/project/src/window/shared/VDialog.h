#pragma once

#include <QRect>
#include <QString>
#include <memory>

class QDialog;
class QMessageBox;

// The error panel: a numbered code names a message and an information text
// in the strings table. Modality 1 runs a modal alert with one button;
// modality 0 shows a floating panel that cascades across the screen and stays
// until its Close button; any other modality shows nothing. A floating
// VDialog owns its panel and must outlive it.
class VDialog {
 public:
  struct Keys {
    QString message;
    QString information;  // empty: the information text is ""
  };

  VDialog();
  ~VDialog();
  VDialog(const VDialog&) = delete;
  VDialog& operator=(const VDialog&) = delete;

  // Answers true in the modal look once the alert was dismissed; false for
  // the floating look and any other modality.
  bool throwError(int code, char modality, const QString& file = QString());
  void close();

  // The keys of a code; codes outside the table use the default row.
  static Keys keysForCode(int code);
  // The modal alert of a code, not yet shown.
  static std::unique_ptr<QMessageBox> makeAlert(int code);
  // The floating panel's content rectangle in screen coordinates with the
  // origin at the bottom left; advances the process-wide cascade.
  static QRect nextDialogFrame(bool hasFile);
  static void resetCascadeForTests();

  QDialog* panel() const { return myPanel_.get(); }

 private:
  void showFloating(const QString& message, const QString& information, const QString& file);

  std::unique_ptr<QDialog> myPanel_;
};
