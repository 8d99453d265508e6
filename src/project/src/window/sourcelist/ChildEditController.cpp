// The name sheet of new and renamed events and projects.
#include "src/project/src/window/sourcelist/ChildEditController.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"

// The widgets are built once and edit() refills them on every run, so one instance serves every
// add and rename sheet.
ChildEditController::ChildEditController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ChildEdit"));
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  heading_ = new QLabel();
  heading_->setObjectName(QStringLiteral("heading"));
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  column->addWidget(heading_);
  auto* field = new QHBoxLayout();
  nameLabel_ = new QLabel(Bundle::localizedString("labelInfoName"));
  editForm_ = new QLineEdit();
  editForm_->setObjectName(QStringLiteral("editForm"));
  editForm_->setMinimumWidth(260);
  nameLabel_->setBuddy(editForm_);
  field->addWidget(nameLabel_);
  field->addWidget(editForm_, 1);
  column->addLayout(field);
  auto* row = new QHBoxLayout();
  cancelButton_ = new QPushButton(Bundle::localizedString("labelCancel"));
  doneButton_ = new QPushButton(Bundle::localizedString("labelOK"));
  doneButton_->setDefault(true);
  row->addStretch();
  row->addWidget(cancelButton_);
  row->addWidget(doneButton_);
  column->addLayout(row);
  // Done goes through done() and its checks rather than straight to accept(), so an empty or
  // over-long name never closes the sheet.
  connect(doneButton_, &QPushButton::clicked, this, [this] { done(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
}

QVariantMap ChildEditController::edit(const std::optional<QVariantMap>& fields, QWidget* parent,
                                      const QString& titleKey) {
  // Reset on every run, so wasCancelled() speaks only of the latest run.
  cancelled_ = false;
  QString title = titleKey.isEmpty() ? QString() : Bundle::localizedString(titleKey);
  // A key whose text is "Rename…" or "Rename..." gives the heading "Rename"; the single ellipsis
  // character and three dots are both stripped.
  if (title.endsWith(QChar(0x2026))) title.chop(1);
  if (title.endsWith(QLatin1String("..."))) title.chop(3);
  heading_->setText(title);
  heading_->setVisible(!title.isEmpty());
  setWindowTitle(title);
  if (fields) {
    // On Cancel, savedFields_ is returned as it stands: the fields handed in, or after a run with
    // no fields, whatever the last accepted run stored. Callers must check wasCancelled().
    savedFields_ = *fields;
    editForm_->setText(fields->value(QStringLiteral("name")).toString());
  } else {
    editForm_->setText(QString());
  }
  editForm_->selectAll();
  // Reparenting with Qt::Sheet attaches the dialog to that window for this run.
  if (parent) setParent(parent, windowFlags() | Qt::Sheet);
  // Escape and closing the sheet count as Cancel.
  if (exec() != QDialog::Accepted) cancelled_ = true;
  return savedFields_;
}

void ChildEditController::done() {
  QString text = editForm_->text();
  if (text.isEmpty()) {
    QApplication::beep();
    return;
  }
  // For example, an 81-character name shows the warning and leaves the sheet open for another try.
  if (text.size() > kMaxTitleLength) {
    AlertRequest alert;
    alert.message = Bundle::localizedString("EVENT_TITLE_SIZE_WARNING_MSG");
    alert.informativeText = Bundle::localizedString("EVENT_TITLE_SIZE_WARNING_INFO");
    AlertPresenter::present(alert);
    return;
  }
  // The url is always reset to an empty string, and any other keys of the handed-in fields are
  // dropped.
  savedFields_ = {{QStringLiteral("name"), text}, {QStringLiteral("url"), QString()}};
  accept();
}

void ChildEditController::cancel() {
  cancelled_ = true;
  reject();
}
