// Place-holder information pane with its two tabs.
#include "src/project/src/window/InfoViewController.h"

#include <QLabel>

#include "platform/cocoa/Bundle.h"

// Two identical disabled labels make pages 0 and 1, so setTabView(0) or setTabView(1) always has a
// page to show.
InfoViewController::InfoViewController(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("InfoView"));
  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(Bundle::localizedString("placeholderInfo"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false);
    addWidget(label);
  }
}
