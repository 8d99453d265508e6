#pragma once

#include <QDialog>
#include <QVariantMap>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The name sheet for new and renamed events and projects: a heading saying
// what it is for, one labelled field, Done and Cancel. A name holds 1 to 80
// characters.
class ChildEditController : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxTitleLength = 80;

  explicit ChildEditController(QWidget* parent = nullptr);

  // Runs the sheet modally; answers the accepted fields {"name", "url"} (the
  // fields handed in, or the last accepted ones, when cancelled). The heading
  // and window title are the text of titleKey (a menu item's, without its
  // ellipsis).
  QVariantMap edit(const std::optional<QVariantMap>& fields, QWidget* parent, const QString& titleKey = QString());
  bool wasCancelled() const { return cancelled_; }
  using QDialog::done;
  // Accepts a valid name; an empty one beeps, an over-long one is refused.
  void done();
  void cancel();

  QLineEdit* nameField() const { return editForm_; }
  QLabel* heading() const { return heading_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QPushButton* doneButton() const { return doneButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  bool cancelled_ = false;
  QVariantMap savedFields_;
  QPushButton* doneButton_;
  QPushButton* cancelButton_;
  QLineEdit* editForm_;
  QLabel* heading_;
  QLabel* nameLabel_;
};
