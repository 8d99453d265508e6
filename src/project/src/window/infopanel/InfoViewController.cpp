// The information panel: its five pages, the selection it follows and the page loading.
#include "src/project/src/window/infopanel/InfoViewController.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/window/shared/OrraNSTextField.h"

namespace {


// A 12 by 12 transparent pixmap holding an antialiased filled circle, 10 pixels across, inset by 1
// pixel and drawn without an outline.
QPixmap dot(const QColor& colour) {
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(1, 1, 10, 10);
  return p;
}

// The availability images, drawn once: a green or a grey dot.
QPixmap availabilityImage(const QString& name) {
  // These are function-local statics, so each dot is drawn on the first call only. That first call
  // must come once the GUI application exists, because a QPixmap needs it.
  static const QPixmap online = dot(QColor(60, 180, 75));
  static const QPixmap offline = dot(QColor(150, 150, 150));
  if (name == "online.png") return online;
  if (name == "offline.png") return offline;
  // Any other name gives a null pixmap, which leaves the label without a picture.
  return QPixmap();
}

// Keeps only the values holding a StoredRecord pointer that really is an OrraMedia. Nulls, other
// records and values of other types are dropped, so the result can be shorter than the input list.
QList<std::shared_ptr<OrraMedia>> mediaList(const QVariant& value) {
  QList<std::shared_ptr<OrraMedia>> list;
  for (const QVariant& v : value.toList()) {
    if (auto m = std::dynamic_pointer_cast<OrraMedia>(v.value<std::shared_ptr<StoredRecord>>())) list.append(m);
  }
  return list;
}

}  // namespace

InfoViewController::InfoViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InfoView"));
  buildPages();
  // The guarded pointer covers the panel being destroyed between the posting and the queued call;
  // the inner lambda tests it before any use.
  QPointer<InfoViewController> self(this);
  observer_ = NotificationCenter::defaultCenter().addObserver(
      KestraniImageBrowserSelectedNotification, [self](const Notification& n) {
        // Also posted by the importer's thread: the page is chosen on the main thread.
        MainThread::postTo(self.data(), [self, n] {
          // The notification is captured by value, so the copy stays valid after the posting
          // thread has moved on.
          if (self) self->updateInfoArea(&n);
        });
      });
}

// The observer is removed first so no new loads can be started. joinAll then waits for page reads
// that are still running.
InfoViewController::~InfoViewController() {
  NotificationCenter::defaultCenter().removeObserver(observer_);
  loader_.joinAll();
}

void InfoViewController::buildPages() {
  // Pages are added in order, so each stack index equals the page number that apply and setTabView
  // use (0 library to 4 one media item).
  infoTabView_ = new QStackedWidget(this);
  infoTabView_->setObjectName(QStringLiteral("infoTabView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(infoTabView_);

  // Shared by the helper lambdas below. Each page() call replaces it, so every row added after a
  // page() call lands on that page.
  QFormLayout* form = nullptr;
  auto page = [&] {
    auto* w = new QWidget();
    form = new QFormLayout(w);
    form->setLabelAlignment(Qt::AlignRight);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    infoTabView_->addWidget(w);
  };
  // name is both the object name and the fields_ key, while key picks the localized text. One text
  // can therefore sit on several pages under distinct names, as labelInfoItems does four times.
  auto label = [&](const char* name, const char* key) {
    auto* l = new QLabel(loc(QString::fromLatin1(key)));
    l->setObjectName(QString::fromLatin1(name));
    // A repeated name would overwrite the earlier map entry and leave that widget unreachable
    // through field. This is why the repeated labels carry numbered names.
    fields_[l->objectName()] = l;
    return l;
  };
  auto text = [&](const char* name) {
    auto* l = new QLabel();
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    // Selectable by mouse, so the value can be copied, but not editable.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fields_[l->objectName()] = l;
    return l;
  };
  auto editable = [&](const char* name) {
    // The editable fields are OrraNSTextField instances. apply later ties them to a record through
    // setOrraObject.
    auto* f = new OrraNSTextField();
    f->setObjectName(QString::fromLatin1(name));
    fields_[f->objectName()] = f;
    return f;
  };
  auto image = [&](const char* name) {
    auto* l = new QLabel();
    l->setObjectName(QString::fromLatin1(name));
    fields_[l->objectName()] = l;
    return l;
  };

  // 0: the library.
  page();
  form->addRow(label("labelInfoItems", "labelInfoItems"), text("mainItemsSummaryField"));
  // 1: an event, or the events library.
  page();
  form->addRow(label("labelInfoName", "labelInfoName"), editable("eventNameField"));
  form->addRow(label("labelInfoFrom", "labelInfoFrom"), text("eventFromField"));
  form->addRow(label("labelInfoTo", "labelInfoTo"), text("eventToField"));
  form->addRow(label("labelInfoItems2", "labelInfoItems"), text("eventItemsSummaryField"));
  form->addRow(label("labelInfoAvailable", "labelInfoAvailable"), image("eventAvailable"));
  form->addRow(label("labelEventDescription", "labelInfoDescription"), editable("eventDescriptionField"));
  // 2: a project, or the projects library.
  page();
  form->addRow(label("labelInfoName2", "labelInfoName"), editable("projectNameField"));
  form->addRow(label("labelInfoCreated", "labelInfoCreated"), text("projectCreatedField"));
  form->addRow(label("labelInfoItems3", "labelInfoItems"), text("projectItemsSummaryField"));
  form->addRow(label("labelProjectDescription", "labelInfoDescription"), editable("projectDescriptionField"));
  // 3: several media items.
  page();
  form->addRow(label("labelInfoName3", "labelInfoName"), text("mediaSummaryNameField"));
  form->addRow(label("labelInfoFrom1", "labelInfoFrom"), text("mediaSummaryFromField"));
  form->addRow(label("labelInfoTo2", "labelInfoTo"), text("mediaSummaryToField"));
  form->addRow(label("labelInfoItems4", "labelInfoItems"), text("mediaSummaryItemsField"));
  form->addRow(label("labelInfoSize", "labelInfoSize"), text("mediaSummarySizeField"));
  // 4: one media item.
  page();
  form->addRow(label("labelInfoTitle", "labelInfoTitle"), editable("mediaNameField"));
  form->addRow(label("labelInfoDateAdded", "labelInfoDateAdded"), text("mediaDateAddedField"));
  form->addRow(label("labelInfoFileDate", "labelInfoFileDate"), editable("mediaDateFilesystemField"));
  form->addRow(label("labelInfoFileSize", "labelInfoFileSize"), text("mediaSizeField"));
  form->addRow(label("labelInfoType", "labelInfoType"), text("mediaTypeField"));
  form->addRow(label("labelInfoResolution", "labelInfoResolution"), text("mediaResolutionField"));
  form->addRow(label("labelInfoDuration", "labelInfoDuration"), text("mediaDurationField"));
  form->addRow(label("labelInfoFPS", "labelInfoFPS"), text("mediaFPSField"));
  form->addRow(label("labelMediaAvailable", "labelInfoAvailable"), image("mediaAvailable"));
  form->addRow(label("labelInfoDescription", "labelInfoDescription"), editable("mediaDescriptionField"));
  // No "More" button: nothing says what it would show beyond this page.
}

void InfoViewController::setTabView(int index) { infoTabView_->setCurrentIndex(index); }

// An unknown name gives nullptr, which is QMap::value's default for a missing key.
QWidget* InfoViewController::field(const QString& name) const { return fields_.value(name); }

// Only a QLabel or a QLineEdit yields text. Image labels show a pixmap, so they give whatever text
// they hold; an unknown name gives an empty string.
QString InfoViewController::fieldText(const QString& name) const {
  QWidget* w = field(name);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QString();
}

// The node comes from the selection query even when there is no notification. Without userInfo,
// every other part of the selection keeps its default.
void InfoViewController::updateInfoArea(const Notification* notification) {
  InfoSelection selection;
  if (selection_) selection.node = selection_->selectedBaseNode();
  if (!notification || notification->userInfo.isEmpty()) {
    selection.hasUserInfo = false;
  } else {
    const QVariantMap& info = notification->userInfo;
    selection.selected = mediaList(info.value(kSelectedMediaItemsKey));
    selection.all = mediaList(info.value(kMediaItemsKey));
    selection.poster = info.value(kForPosterDisplayKey).toBool();
    selection.filmstrip = info.value(kInFilmstripModeKey).toBool();
    // Set only when the key is present, and it counts indexes, not the media that were found. For
    // example, three indexes, one of which is not an OrraMedia, give a count of 3 but only 2
    // selected items.
    if (info.contains(kSelectionIndexesKey)) selection.selectionCount = int(info.value(kSelectionIndexesKey).toList().size());
  }
  setSelection(selection);
}

void InfoViewController::setSelection(const InfoSelection& selection) {
  // Each request increments the generation. Only a result whose generation still matches is
  // applied. If request 1 finishes after request 2, page 1 is dropped and page 2 stays. The
  // selection is copied into the worker lambda because that lambda runs off the main thread.
  const quint64 generation = ++generation_;
  loader_.run<InfoPage>(
      this, [selection] { return InfoPanelPages::forSelection(selection); },
      [this, generation](InfoPage page) {
        if (generation == generation_) apply(page);
      });
}

void InfoViewController::setSelectedMedia(const QList<std::shared_ptr<OrraMedia>>& media) {
  InfoSelection selection;
  if (selection_) selection.node = selection_->selectedBaseNode();
  selection.selected = media;
  // The count is simply the list size, so an empty list gives 0 and no media.
  selection.selectionCount = int(media.size());
  setSelection(selection);
}

void InfoViewController::setSelectedEvent(int eventId) {
  InfoSelection selection;
  // A direct event choice carries only its kind and id in the node; the selection holds no media.
  selection.node = SourceListNode{QStringLiteral("Event"), eventId, QString(), QString(), QDateTime(), true};
  setSelection(selection);
}

void InfoViewController::setSelectedProject(int projectId) {
  InfoSelection selection;
  selection.node = SourceListNode{QStringLiteral("Project"), projectId, QString(), QString(), QDateTime(), true};
  setSelection(selection);
}

// Goes straight to the library page's label, not through the loader, so the generation check does
// not apply to it.
void InfoViewController::updateSummary(int eventCount, int projectCount, int mediaCount) {
  numEvents_ = eventCount;
  numProjects_ = projectCount;
  numMediaItems_ = mediaCount;
  static_cast<QLabel*>(field("mainItemsSummaryField"))
      ->setText(InfoPanelPages::librarySummaryText(eventCount, projectCount, mediaCount));
}

// After joinAll, the pending results are queued as posted events for this panel. Sending them here
// applies them, so the newest page is shown when the call returns.
void InfoViewController::waitForLoaders() {
  loader_.joinAll();
  QApplication::sendPostedEvents(this);
}

// Keys naming no known field are skipped. A line edit has its cursor moved to 0, so the start of a
// long text is what shows.
void InfoViewController::apply(const InfoPage& page) {
  for (auto it = page.texts.begin(); it != page.texts.end(); ++it) {
    QWidget* w = field(it.key());
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(it.value());
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(it.value());
      e->setCursorPosition(0);
    }
  }
  for (auto it = page.toolTips.begin(); it != page.toolTips.end(); ++it) {
    if (QWidget* w = field(it.key())) w->setToolTip(it.value());
  }
  for (auto it = page.visible.begin(); it != page.visible.end(); ++it) {
    if (QWidget* w = field(it.key())) w->setVisible(it.value());
  }
  for (auto it = page.bindings.begin(); it != page.bindings.end(); ++it) {
    // Each binding's pair goes to setOrraObject. This happens only for fields that are
    // OrraNSTextField; other names are skipped.
    if (auto* f = qobject_cast<OrraNSTextField*>(field(it.key()))) f->setOrraObject(it.value().first, it.value().second);
  }
  for (auto it = page.images.begin(); it != page.images.end(); ++it) {
    if (auto* l = qobject_cast<QLabel*>(field(it.key()))) {
      l->setPixmap(availabilityImage(it.value()));
      // The pixmap cannot be asked for its name, so the image name is also kept as a property of
      // the label.
      l->setProperty("imageName", it.value());
    }
  }
  // A negative page number updates the fields but leaves the current page in view.
  if (page.page >= 0) setTabView(page.page);
}
