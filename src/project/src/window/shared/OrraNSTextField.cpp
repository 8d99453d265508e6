// The information panel's editable text: double click to edit, Return to post the change.
#include "src/project/src/window/shared/OrraNSTextField.h"

#include <QKeyEvent>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/store/StoredRecord.h"

namespace {
// This is shared by every field. Until it is set, edits start whatever the import state.
std::function<bool()> gImportModeQuery;
}  // namespace

void OrraNSTextField::setImportModeQuery(std::function<bool()> query) { gImportModeQuery = std::move(query); }

OrraNSTextField::OrraNSTextField(QWidget* parent) : QLineEdit(parent) { changeToNonEditable(); }

void OrraNSTextField::setOrraObject(std::shared_ptr<StoredRecord> object, int actionType) {
  // Rebinding mid-edit drops the edit without posting, because changeToNonEditable does not go
  // through endEditing. With no object, the action type goes back to 0.
  if (isEditing_) changeToNonEditable();
  theOrraObject_ = std::move(object);
  actionType_ = theOrraObject_ ? actionType : 0;
}

void OrraNSTextField::useEditAppearance() {
  isEditing_ = true;
  setReadOnly(false);
  setFrame(true);
  setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; }"));
  setFocus(Qt::MouseFocusReason);
  selectAll();
}

void OrraNSTextField::changeToNonEditable() {
  isEditing_ = false;
  setReadOnly(true);
  setFrame(false);
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  deselect();
}

void OrraNSTextField::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double clicks do nothing while the import query answers true or no record is bound. A double
  // click during an edit only passes the event on, so originalText_ keeps the text from the start
  // of the edit.
  if ((gImportModeQuery && gImportModeQuery()) || !theOrraObject_) return;
  if (!isEditing_) {
    originalText_ = text();
    useEditAppearance();
  }
  QLineEdit::mouseDoubleClickEvent(event);
}

void OrraNSTextField::keyPressEvent(QKeyEvent* event) {
  // Return, Enter and Tab end the edit here and are not passed on. endEditing clears isEditing_,
  // so the later focus-out does not post a second time.
  if (isEditing_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)) {
    endEditing(true);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void OrraNSTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Losing focus also ends the edit. A Tab focus change counts as Tab, so an emptied text is put
  // back; a click elsewhere leaves it empty.
  if (isEditing_) endEditing(event->reason() == Qt::TabFocusReason);
}

// Nothing is posted when the field is unbound, empty or unchanged. For example, with originalText_
// "Beach", the text "Beach" posts nothing, while "Sea" posts the record, "Sea" and actionType_.
void OrraNSTextField::endEditing(bool returnOrTab) {
  std::shared_ptr<StoredRecord> object = theOrraObject_;
  changeToNonEditable();
  if (!object) return;
  if (text().isEmpty()) {
    if (returnOrTab) setText(originalText_);
    return;
  }
  if (text() == originalText_) return;
  NotificationCenter::defaultCenter().post(OrraObjectUpdateNotification, QVariant(),
                                           {{kTheOrraObjectKey, QVariant::fromValue(object)},
                                            {kTheTextKey, text()},
                                            {kActionTypeKey, actionType_}});
}
