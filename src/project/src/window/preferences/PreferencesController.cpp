// The preferences window's controller: panes, bound defaults, folder choosers, relaunch on a new base folder.
#include "src/project/src/window/preferences/PreferencesController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolBar>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/files/ScratchFolder.h"
#include "src/project/src/window/shared/FileUtilities.h"
#include "src/project/src/window/preferences/RelaunchWatcher.h"

namespace {


// One pane's tool bar entry: its identifier, the untranslated title key looked up in the default
// strings table, and a standard style icon.
struct PaneInfo {
  QString identifier;
  const char* labelKey;
  QStyle::StandardPixmap icon;
};

// Every pane the item factory knows; the tool bar lists all but the plug-ins.
const std::vector<PaneInfo>& paneInfos() {
  // Built once, on first call. paneInfo() searches this list, so toolbarItem gets nullptr for any
  // identifier that is not listed.
  static const std::vector<PaneInfo> panes = {
      {PreferencesController::kToolbarGeneral, "General", QStyle::SP_ComputerIcon},
      {PreferencesController::kToolbarSolvane, "Solvane", QStyle::SP_MediaPlay},
      {PreferencesController::kToolbarQuintara, "Quintara", QStyle::SP_DriveDVDIcon},
      {PreferencesController::kToolbarEditor, "Editor  ", QStyle::SP_FileDialogDetailedView},
      {PreferencesController::kToolbarAdvanced, "Advanced", QStyle::SP_FileDialogInfoView},
      {PreferencesController::kToolbarPlugins, "Plugins", QStyle::SP_DirIcon},
  };
  return panes;
}

// A linear search that returns a pointer into the static vector, which stays valid for the life of
// the program.
const PaneInfo* paneInfo(const QString& identifier) {
  for (const PaneInfo& p : paneInfos())
    if (p.identifier == identifier) return &p;
  return nullptr;
}

// The title comes from loc(key), and the object name is the untranslated key.
QLabel* label(const char* key) {
  auto* l = new QLabel(loc(key));
  l->setObjectName(QString::fromLatin1(key));
  return l;
}

// A grey, read-only field of a folder and its "labelBrowse" button.
QWidget* folderRow(QLineEdit*& field, const char* name, QObject* owner, std::function<void()> choose) {
  // The row is returned unparented and takes its parent from the form layout it is added to. field
  // is set through the reference, so the controller keeps a pointer to the line edit.
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  field = new QLineEdit();
  field->setObjectName(QString::fromLatin1(name));
  field->setReadOnly(true);
  field->setStyleSheet(QStringLiteral("color: grey"));
  auto* browse = new QPushButton(loc("labelBrowse"));
  browse->setObjectName(QString::fromLatin1(name) + QStringLiteral("BrowseButton"));
  // owner is the connection's context object, so choose stops being called once owner is
  // destroyed.
  QObject::connect(browse, &QPushButton::clicked, owner, std::move(choose));
  layout->addWidget(field, 1);
  layout->addWidget(browse);
  return row;
}

QWidget* paneWith(QLayout* layout, const char* name) {
  auto* pane = new QWidget();
  pane->setObjectName(QString::fromLatin1(name));
  pane->setLayout(layout);
  return pane;
}

QString valueText(const QVariant& v) {
  // Booleans print as "1" or "0" and anything else goes through toString, so an unset default
  // prints as an empty string.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  return v.toString();
}

}  // namespace

// The stored settings are logged as soon as the controller exists, before any window is built.
PreferencesController::PreferencesController() { logPreferences(); }

PreferencesController::~PreferencesController() = default;

QStringList PreferencesController::toolbarItemIdentifiers() {
  return {kToolbarGeneral, kToolbarSolvane, kToolbarQuintara, kToolbarEditor, kToolbarAdvanced};
}

// The window and its panes are built on the first call only. Code that touches a pane's widgets
// calls this first so that the widgets exist.
PreferencesWindow* PreferencesController::window() {
  if (!window_) {
    window_ = std::make_unique<PreferencesWindow>();
    awakeFromNib();
  }
  return window_.get();
}

void PreferencesController::showWindow() {
  PreferencesWindow* w = window();
  // Only a hidden window is centred on the primary screen. A window already up keeps its place and
  // is just brought forward.
  if (!w->isVisible()) {
    if (QScreen* screen = QApplication::primaryScreen()) {
      QRect frame = w->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      w->move(frame.topLeft());
    }
  }
  w->show();
  w->raise();
  w->activateWindow();
}

void PreferencesController::awakeFromNib() {
  // Panes are built before the tool bar because the tool bar's actions and setPrefView look panes
  // up in panes_.
  fHasLoaded_ = true;
  buildPanes();

  toolbar_ = new QToolBar(window_.get());
  toolbar_->setObjectName(QStringLiteral("Preferences Toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  // The tool bar cannot be hidden, moved or torn off: its toggle action is hidden and its context
  // menu is suppressed.
  toolbar_->toggleViewAction()->setVisible(false);
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(32, 32));
  toolbarGroup_ = new QActionGroup(toolbar_);
  toolbarGroup_->setExclusive(true);
  // Every identifier listed here has an entry in paneInfos, so toolbarItem returns an action. The
  // plug-ins pane gets no tool bar button.
  for (const QString& identifier : toolbarItemIdentifiers()) {
    QAction* item = toolbarItem(identifier);
    // The action moves from the controller to the tool bar, which then owns it.
    item->setParent(toolbar_);
    item->setCheckable(true);
    toolbarGroup_->addAction(item);
    toolbar_->addAction(item);
  }
  window_->addToolBar(Qt::TopToolBarArea, toolbar_);
  // setChecked does not emit triggered, so the first pane is installed by the explicit setPrefView
  // call below, which falls back to the general pane.
  toolbarAction(kToolbarGeneral)->setChecked(true);

  setPrefView(nullptr);
  // setPrefView has already titled the window after the checked action; this replaces that title.
  window_->setWindowTitle(loc("labelPrefsTitle"));

  // Folder fields: a short form of the stored folder; the companions' and the
  // editor's are emptied when the stored folder is too short to show.
  const UserDefaults& defaults = UserDefaults::standard();
  const std::pair<QString, QLineEdit*> folders[] = {{OrraBaseDirectoryKey, basePath_},
                                                    {SolvaneExportDirectoryKey, solvaneOutputPath_},
                                                    {QuintaraExportDirectoryKey, quintaraExportPath_},
                                                    {AssetsBaseDirectoryKey, assetsPath_}};
  for (const auto& [key, field] : folders) {
    QString value = defaults.stringForKey(key);
    // An unset folder leaves its field as it was built, empty.
    if (value.isEmpty()) continue;
    // Example: "/Users/a/Movies" shows as "../a/Movies". "/Movies" has only two components, so the
    // companions' and the editor's fields are emptied while the base folder's field is left
    // unchanged.
    if (std::optional<QString> shown = displayPath(value)) {
      field->setText(*shown);
    } else if (field != basePath_) {
      field->setText(QString());
    }
  }

  autoSplitEventList_ = {loc("labelAutoSplitOff"), loc("labelAutoSplitOnePerDay"), loc("labelAutoSplitOnePerDayCamera")};
  autoSplitEventPopup_->clear();
  // Each entry's data equals its index, and that data is the value that gets stored.
  for (int tag = 0; tag < autoSplitEventList_.size(); ++tag) autoSplitEventPopup_->addItem(autoSplitEventList_[tag], tag);
  // The stored integer is used directly as the index.
  autoSplitEventPopup_->setCurrentIndex(int(defaults.integerForKey(OrraImportAutoSplitEventsKey)));
  // activated fires only on a user's choice, so setting the index above writes nothing back.
  connect(autoSplitEventPopup_, &QComboBox::activated, this, [this](int index) {
    UserDefaults::standard().setInteger(OrraImportAutoSplitEventsKey, autoSplitEventPopup_->itemData(index).toInt());
  });
}

// inverted flips both ways: with it set, a stored true shows an unticked box, and a tick stores
// false.
QCheckBox* PreferencesController::boundCheckBox(const char* titleKey, const QString& key, bool inverted) {
  auto* box = new QCheckBox(loc(titleKey));
  box->setObjectName(key);
  // The state is set before the connection, so building the box does not write the default back.
  box->setChecked(UserDefaults::standard().boolForKey(key) != inverted);
  connect(box, &QCheckBox::toggled, this,
          [key, inverted](bool on) { UserDefaults::standard().setBool(key, on != inverted); });
  return box;
}

void PreferencesController::buildPanes() {
  UserDefaults& defaults = UserDefaults::standard();

  // General: the library folder, importing, the device, the update check.
  auto* general = new QFormLayout();
  general->addRow(label("labelBasePath"),
                  folderRow(basePath_, "basePath", this, [this] { selectBasePath(); }));
  autoSplitEventPopup_ = new QComboBox();
  autoSplitEventPopup_->setObjectName(QStringLiteral("autoSplitEventPopup"));
  general->addRow(label("labelImporting"), boundCheckBox("labelImportHideMedia", OrraImportHideMediaKey));
  general->addRow(QString(), boundCheckBox("labelImportCopyMedia", OrraImportCopyMediaKey));
  general->addRow(label("labelAutoSplitEvents"), autoSplitEventPopup_);
  // The title says "keep mounted" and the key "unmount": the box shows the
  // title's sense, so a tick keeps the device's node.
  general->addRow(label("labelDevice"), boundCheckBox("labelDeviceKeepMounted", OrraUnMountAfterImportKey, true));
  // The update check is stored as an integer. The box is ticked only for exactly 1, and a toggle
  // writes 1 or 0.
  auto* update = new QCheckBox(loc("labelCheckUpdates"));
  update->setObjectName(OrraCheckOnStartupUpdateKey);
  update->setChecked(defaults.integerForKey(OrraCheckOnStartupUpdateKey) == 1);
  connect(update, &QCheckBox::toggled, this,
          [](bool on) { UserDefaults::standard().setInteger(OrraCheckOnStartupUpdateKey, on ? 1 : 0); });
  general->addRow(QString(), update);
  fGeneralView_ = paneWith(general, "fGeneralView");

  // The converter companion.
  auto* solvane = new QFormLayout();
  solvane->addRow(label("labelOutputDir"),
                  folderRow(solvaneOutputPath_, "solvaneOutputPath", this, [this] { selectSolvaneOutputPath(); }));
  solvane->addRow(label("labelAlert"), boundCheckBox("labelAudioAlert", SolvaneAudioCompletionAlertKey));
  solvane->addRow(QString(), boundCheckBox("labelPopupAlert", SolvanePopupCompletionAlertKey));
  fSolvaneView_ = paneWith(solvane, "fSolvaneView");

  // The second companion: burn mode and export folder.
  auto* quintara = new QFormLayout();
  // The radio button ids 0 and 1 are the stored burn mode values; a stored value with no matching
  // button leaves neither checked.
  quintaraBurnMode_ = new QButtonGroup(this);
  auto* modes = new QWidget();
  auto* modesLayout = new QVBoxLayout(modes);
  modesLayout->setContentsMargins(0, 0, 0, 0);
  const char* cells[] = {"labelBurnBlurayDVD", "labelBurnDataDVD"};
  for (int i = 0; i < 2; ++i) {
    auto* cell = new QRadioButton(loc(cells[i]));
    cell->setObjectName(QString::fromLatin1(cells[i]));
    quintaraBurnMode_->addButton(cell, i);
    modesLayout->addWidget(cell);
  }
  int mode = int(defaults.integerForKey(kQuintaraBurnModeKey));
  if (QAbstractButton* b = quintaraBurnMode_->button(mode)) b->setChecked(true);
  // idClicked fires only on user clicks, so the initial setChecked stores nothing.
  connect(quintaraBurnMode_, &QButtonGroup::idClicked, this,
          [](int id) { UserDefaults::standard().setInteger(kQuintaraBurnModeKey, id); });
  quintara->addRow(QString(), modes);
  quintara->addRow(label("labelExportPath"),
                   folderRow(quintaraExportPath_, "quintaraExportPath", this, [this] { selectQuintaraExportPath(); }));
  fQuintaraView_ = paneWith(quintara, "fQuintaraView");

  // The generic editor's assets folder.
  auto* editor = new QFormLayout();
  editor->addRow(label("labelAssetsLocation"),
                 folderRow(assetsPath_, "assetsPath", this, [this] { selectAssetsBasePath(); }));
  fEditorView_ = paneWith(editor, "fEditorView");

  // Advanced: filmstrips, the browser colour, the alert reset.
  auto* advanced = new QFormLayout();
  thumbnailDensitySlider_ = new QSlider(Qt::Horizontal);
  thumbnailDensitySlider_->setObjectName(OrraThumbnailDensitySliderKey);
  // Density runs from 0 to 20. QSlider clamps a stored value outside that range, and because the
  // value is set before the connection, the clamped value is not written back.
  thumbnailDensitySlider_->setRange(0, 20);
  thumbnailDensitySlider_->setTickPosition(QSlider::TicksBelow);
  thumbnailDensitySlider_->setValue(int(defaults.integerForKey(OrraThumbnailDensitySliderKey)));
  connect(thumbnailDensitySlider_, &QSlider::valueChanged, this,
          [](int value) { UserDefaults::standard().setInteger(OrraThumbnailDensitySliderKey, value); });
  advanced->addRow(label("labelFilmstrip"), boundCheckBox("labelShowFilmstripHUD", OrraShowFilsmtripHUDKey));
  advanced->addRow(label("labelThumbnailDensity"), thumbnailDensitySlider_);
  colourWell_ = new QPushButton();
  colourWell_->setObjectName(QStringLiteral("colourWell"));
  colourWell_->setFixedSize(48, 24);
  // The well shows the current colour as its background; changeBackgroundColour restyles it later.
  colourWell_->setStyleSheet(QStringLiteral("background: %1").arg(colour_.name()));
  connect(colourWell_, &QPushButton::clicked, this, [this] {
    QColor chosen = QColorDialog::getColor(colour_, window_.get());
    // An invalid colour means the dialog was cancelled, and nothing changes.
    if (chosen.isValid()) changeBackgroundColour(chosen);
  });
  advanced->addRow(label("labelBackgroundColour"), colourWell_);
  auto* reset = new QPushButton(loc("labelReset"));
  reset->setObjectName(QStringLiteral("resetSuppressCheckboxes"));
  connect(reset, &QPushButton::clicked, this, [this] { resetSuppressCheckboxes(); });
  advanced->addRow(label("labelResetSuppressCheckboxes"), reset);
  fAdvancedView_ = paneWith(advanced, "fAdvancedView");

  fPluginsView_ = paneWith(new QVBoxLayout(), "fPluginsView");

  // Keyed by identifier. setPrefView and pane() search this map, not paneInfos.
  panes_ = {{kToolbarGeneral, fGeneralView_},   {kToolbarPlugins, fPluginsView_},
            {kToolbarSolvane, fSolvaneView_},   {kToolbarQuintara, fQuintaraView_},
            {kToolbarAdvanced, fAdvancedView_}, {kToolbarEditor, fEditorView_}};
  // The panes start as hidden children of the window, so they are deleted with it; setPrefView
  // shows one at a time as the central widget.
  for (auto& [id, pane] : panes_) {
    pane->setParent(window_.get());
    pane->hide();
  }
  // A height of 0 lets the window's minimum size decide the starting height.
  window_->resize(560, 0);
}

// Returns nullptr for an unknown identifier. The action's data holds the identifier, which
// toolbarAction and setPrefView read back.
QAction* PreferencesController::toolbarItem(const QString& identifier) {
  const PaneInfo* info = paneInfo(identifier);
  if (!info) return nullptr;
  auto* item = new QAction(Bundle::localizedString(QString::fromLatin1(info->labelKey), kDefaultStringsTable), this);
  item->setObjectName(identifier);
  item->setData(identifier);
  item->setIcon(QApplication::style()->standardIcon(info->icon));
  // The action is the sender, so this connection ends when the action is destroyed.
  connect(item, &QAction::triggered, this, [this, item] { setPrefView(item); });
  return item;
}

QAction* PreferencesController::toolbarAction(const QString& identifier) const {
  // Returns nullptr until awakeFromNib has built the tool bar.
  if (!toolbar_) return nullptr;
  for (QAction* a : toolbar_->actions())
    if (a->data().toString() == identifier) return a;
  return nullptr;
}

QWidget* PreferencesController::pane(const QString& identifier) const {
  auto it = panes_.find(identifier);
  return it == panes_.end() ? nullptr : it->second;
}

void PreferencesController::setPrefView(QAction* item) {
  // A null item, or one whose identifier has no pane, falls back to the general pane.
  QWidget* view = item ? pane(item->data().toString()) : nullptr;
  if (!view) view = fGeneralView_;
  PreferencesWindow* w = window();
  QWidget* current = w->centralWidget();
  // Reselecting the pane already shown neither swaps nor resizes.
  if (view == current) return;

  int contentHeight = current ? current->height() : 0;
  // Logical pixels: the user-space scale factor is 1.
  int change = view->sizeHint().height() - contentHeight;
  QRect frame = w->geometry();
  frame.setHeight(frame.height() + change);  // the top edge stays

  view->hide();
  if (current) {
    // Taking the old pane out first stops setCentralWidget from deleting it. The old pane is kept
    // as a hidden child of the window for later reuse.
    w->takeCentralWidget();
    current->setParent(w);
    current->hide();
  }
  w->setCentralWidget(view);
  // The window's limits follow the new pane before its frame is set.
  w->layout()->activate();
  w->setGeometry(frame);
  view->show();

  if (item) {
    w->setWindowTitle(item->text());
  } else if (QAction* selected = toolbarGroup_ ? toolbarGroup_->checkedAction() : nullptr) {
    w->setWindowTitle(selected->text());
  }
}

// A leading slash counts as one component, and a path with two or fewer components gives nullopt.
// Example: "/a/b" has three components and becomes "../a/b", while "a/b/c" becomes "../b/c".
std::optional<QString> PreferencesController::displayPath(const QString& path) {
  QStringList parts = path.split('/', Qt::SkipEmptyParts);
  int components = int(parts.size()) + (path.startsWith('/') ? 1 : 0);
  if (components <= 2) return std::nullopt;
  QString secondLast = parts.size() >= 2 ? parts[parts.size() - 2] : QStringLiteral("/");
  return QStringLiteral("../%1/%2").arg(secondLast, parts.last());
}

QStringList PreferencesController::chooseFolder(const QString& start) {
  // A chooser set on the controller replaces the dialog and receives the window and the start
  // folder.
  if (folderChooser_) return folderChooser_(window(), start);
  // A sheet on the preferences window.
  QFileDialog panel(window(), QString(), start);
  panel.setWindowModality(Qt::WindowModal);
  panel.setFileMode(QFileDialog::Directory);
  panel.setOption(QFileDialog::ShowDirsOnly);
  panel.setLabelText(QFileDialog::Accept, Bundle::localizedString(QStringLiteral("Select"), kDefaultStringsTable));
  // Cancelling gives an empty list.
  if (panel.exec() != QDialog::Accepted) return {};
  return panel.selectedFiles();
}

std::optional<QString> PreferencesController::chooseWritableFolder(const QString& key, int code) {
  QStringList chosen = chooseFolder(UserDefaults::standard().stringForKey(key));
  // Anything other than exactly one selected folder counts as no choice.
  if (chosen.size() != 1) return std::nullopt;
  // cleanPath drops trailing slashes and "." or ".." parts before the writability check and
  // storage.
  QString folder = QDir::cleanPath(chosen.first());
  if (!isWritableDirectory(folder)) {
    // The error panel gets the caller's code, and the stored default stays untouched.
    ErrorPanel::show(code);
    return std::nullopt;
  }
  return folder;
}

void PreferencesController::selectBasePath() {
  std::optional<QString> folder = chooseWritableFolder(OrraBaseDirectoryKey, 56);
  if (!folder) return;
  // Start-up empties the base folder's "Temp": one another program made is refused here.
  if (!ScratchFolder::isOurs(*folder + "/Temp")) {
    systemLog("The folder <%s> holds a Temp folder that Kestrani did not make\n", qPrintable(*folder));
    // The refusal leaves both the stored default and the field unchanged.
    Alerts::showAlert(QString(), "BASE_AREA_TEMP_NOT_OURS_MSG", QStringList{"labelOK"});
    return;
  }
  AlertRequest restart;
  restart.style = AlertRequest::Style::Warning;
  restart.message = loc("GENERAL_RESTART_KESTRANI_MSG");
  restart.informativeText = loc("GENERAL_RESTART_KESTRANI_INFO");
  restart.buttons = {loc("labelCancel"), loc("labelRestart")};
  // Cancel is button 0 and Restart is button 1. Any answer other than Restart leaves the base
  // folder as it was.
  if (AlertPresenter::present(restart).buttonIndex != 1) return;

  basePath_->setText(displayPath(*folder).value_or(*folder));
  // The new folder is written to the defaults before the relaunch is arranged and before the
  // program is told to end.
  UserDefaults::standard().setString(OrraBaseDirectoryKey, *folder);
  RelaunchWatcher::Request request;
  request.program = QCoreApplication::applicationFilePath();
  // The new process gets the same arguments minus the program name.
  request.arguments = QCoreApplication::arguments().mid(1);
  request.launchPath = request.program;
  // A failed relaunch is only logged; the program still ends if a terminate callback is set.
  if (!RelaunchWatcher::relaunch(request)) systemLog("The relaunch could not be arranged\n");
  if (terminate_) terminate_();
}

// Stores the full cleaned path but shows the short form, or the full path when it is too short to
// shorten.
void PreferencesController::selectOutputFolder(const QString& key, int code, QLineEdit* field) {
  std::optional<QString> folder = chooseWritableFolder(key, code);
  if (!folder) return;
  UserDefaults::standard().setString(key, *folder);
  field->setText(displayPath(*folder).value_or(*folder));
}

void PreferencesController::selectSolvaneOutputPath() {
  // window() makes sure the folder field exists before selectOutputFolder writes to it.
  window();
  selectOutputFolder(SolvaneExportDirectoryKey, 57, solvaneOutputPath_);
}

void PreferencesController::selectQuintaraExportPath() {
  window();
  selectOutputFolder(QuintaraExportDirectoryKey, 58, quintaraExportPath_);
}

void PreferencesController::selectAssetsBasePath() {
  window();
  selectOutputFolder(AssetsBaseDirectoryKey, 59, assetsPath_);
}

void PreferencesController::resetSuppressCheckboxes() {
  // The two editor alerts keep their marks.
  for (const QString& key : {kSolvanePrepDoneAlertSuppress, kQuintaraPrepDoneAlertSuppress,
                             kIMovieHDPrepDoneAlertSuppress, kIMovieHDandSolvanePrepDoneAlertSuppress,
                             kFilmstripQuitAlertSuppress, kBatchImportQuitAlertSuppress,
                             kBatchImportStartAlertSuppress})
    UserDefaults::standard().setBool(key, false);
}

void PreferencesController::changeBackgroundColour(const QColor& colour) {
  // colourWell_ is null until the window is built; the colour is still kept and posted.
  colour_ = colour;
  if (colourWell_) colourWell_->setStyleSheet(QStringLiteral("background: %1").arg(colour.name()));
  systemLog(" Sending BGColourChangedNotification notification\n");
  // The controller is the notification's sender, and the colour is passed under kColourKey.
  NotificationCenter::defaultCenter().post(KestraniBGColourChanged, QVariant::fromValue<QObject*>(this),
                                           {{kColourKey, colour}});
}

void PreferencesController::logPreferences() {
  const UserDefaults& d = UserDefaults::standard();
  const std::pair<const char*, QString> settings[] = {
      {"OrraBaseDirectoryKey", OrraBaseDirectoryKey},
      {"OrraScratchDirectoryKey", OrraScratchDirectoryKey},
      {"OrraCheckOnStartupUpdateKey", OrraCheckOnStartupUpdateKey},
      {"SolvaneExportDirectoryKey", SolvaneExportDirectoryKey},
      {"SolvaneAudioCompletionAlertKey", SolvaneAudioCompletionAlertKey},
      {"SolvanePopupCompletionAlertKey", SolvanePopupCompletionAlertKey},
      {"QuintaraExportDirectoryKey", QuintaraExportDirectoryKey},
      {"AssetsBaseDirectoryKey", AssetsBaseDirectoryKey},
      {"OrraImportHideMediaKey", OrraImportHideMediaKey},
      {"OrraImportCopyMediaKey", OrraImportCopyMediaKey},
      {"OrraImportAutoSplitEventsKey", OrraImportAutoSplitEventsKey},
      {"OrraShowFilsmtripHUDKey", OrraShowFilsmtripHUDKey},
      {"OrraUnMountAfterImportKey", OrraUnMountAfterImportKey},
      {"OrraThumbnailDensitySliderKey", OrraThumbnailDensitySliderKey},
  };
  // Each key is logged under its constant's name, with the value formatted by valueText.
  for (const auto& [name, key] : settings) systemLog(">>> %s %s\n", name, qPrintable(valueText(d.objectForKey(key))));
}
