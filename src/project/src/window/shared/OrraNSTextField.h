#pragma once

#include <QLineEdit>
#include <functional>
#include <memory>

class StoredRecord;

// A text of the information panel that a double click makes editable. When
// the edit ends with a changed, non-empty text it posts
// OrraObjectUpdateNotification for the bound object; an emptied text is put
// back on Return or Tab and never posted. Unbound, it ignores clicks.
class OrraNSTextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit OrraNSTextField(QWidget* parent = nullptr);

  void setOrraObject(std::shared_ptr<StoredRecord> object, int actionType);
  std::shared_ptr<StoredRecord> orraObject() const { return theOrraObject_; }
  int actionType() const { return actionType_; }
  bool isEditing() const { return isEditing_; }

  // Whether the main window is importing: edits do not start then.
  static void setImportModeQuery(std::function<bool()> query);

  void useEditAppearance();
  void changeToNonEditable();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // returnOrTab: the edit ended with Return or Tab.
  void endEditing(bool returnOrTab);

  bool isEditing_ = false;
  // Held: the page's records are read afresh and nothing else keeps them.
  std::shared_ptr<StoredRecord> theOrraObject_;
  QString originalText_;
  int actionType_ = 0;
};
