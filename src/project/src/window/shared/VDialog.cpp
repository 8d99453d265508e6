// The numbered error panel: the code table, the modal alert and the cascading floating panel.
#include "src/project/src/window/shared/VDialog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/cocoa/Bundle.h"

namespace {

// Screen coordinates, origin at the bottom left; main thread only.
int gCascadeX = 200;
// Each floating panel uses the current pair and then moves it one step; both values go back to 200
// and 400 together.
int gCascadeY = 400;

// A row holds a code and two keys into the localized strings. An empty information key yields an
// empty text.
struct Row {
  int code;
  const char* message;
  const char* information;
};

// Rows are scanned in order and the first match wins; codes missing from the table get the default
// message pair.
constexpr Row kTable[] = {
    {2, "XPORT_GENERAL_ERROR_MSG", "XPORT_GENERAL_ERROR_INFO"},
    {7, "GENERAL_CANNOT_WRITE_TMP_MSG", "ERROR_UPDATE_PREFS"},
    {8, "STOP_TASK_ERROR_MSG", "ERROR_RESTART"},
    {20, "CODEC_AIC_MISSING_MSG", "CODEC_AIC_MISSING_INFO"},
    {21, "EXPORT_NO_ATOM_FILE_MSG", "ERROR_REINSTALL"},
    {26, "GENERAL_CANNOT_WRITE_OUTPUT_MSG", "ERROR_UPDATE_PREFS"},
    {27, "LIBRARY_CANNOT_READ_MSG", "LIBRARY_CANNOT_READ_INFO"},
    {28, "LIBRARY_CANNOT_WRITE_MSG", "LIBRARY_CANNOT_WRITE_INFO"},
    {29, "LIBRARY_NEWER_VERSION_MSG", "LIBRARY_NEWER_VERSION_INFO"},
    {30, "LIBRARY_SAVE_FAILED_MSG", "LIBRARY_SAVE_FAILED_INFO"},
    {31, "PERIAN_REQUIRED_MSG", "PERIAN_REQUIRED_INFO"},
    {47, "GENERAL_NETWORK_ERROR_MSG", "GENERAL_NETWORK_ERROR_INFO"},
    {48, "UNSUPPORTED_FILE_FORMAT_MSG", "UNSUPPORTED_FILE_FORMAT_INFO"},
    {51, "GENERAL_SCRATCH_AND_TMP_DIFF_MSG", "ERROR_UPDATE_PREFS"},
    {52, "GENERAL_DISC_SIZE_WARNING_MSG", "GENERAL_DISC_SIZE_WARNING_INFO"},
    {53, "NO_AUDIO_ERROR_MSG", "NO_AUDIO_ERROR_INFO"},
    {54, "UNSUPPORTED_AUDIO_ERROR_MSG", "UNSUPPORTED_AUDIO_ERROR_INFO"},
    {55, "LIBRARY_DISC_SIZE_WARNING_MSG", "LIBRARY_DISC_SIZE_WARNING_INFO"},
    {56, "GENERAL_CANNOT_WRITE_KESTRANI_BASE_MSG", "ERROR_UPDATE_PREFS"},
    {57, "GENERAL_CANNOT_WRITE_SOLVANE_BASE", "ERROR_UPDATE_PREFS"},
    {58, "GENERAL_CANNOT_WRITE_QUINTARA_BASE", "ERROR_UPDATE_PREFS"},
    {59, "GENERAL_CANNOT_WRITE_ASSETS_BASE", "ERROR_UPDATE_PREFS"},
    {60, "GENERAL_RESTART_KESTRANI_MSG", "GENERAL_RESTART_KESTRANI_INFO"},
    {61, "EXPORT_SOLVANE_OFFLINE_SENDTO_MSG", "SENDTO_EXPLANATION_INFO"},
    {62, "EXPORT_QUINTARA_OFFLINE_SENDTO_MSG", "SENDTO_EXPLANATION_INFO"},
    {63, "EXPORT_IMOVIEHD_OFFLINE_SENDTO_MSG", "SENDTO_EXPLANATION_INFO"},
    {64, "EXPORT_EDITOR_OFFLINE_SENDTO_MSG", "SENDTO_EXPLANATION_INFO"},
    {65, "REVEAL_IN_FINDER_OFFLINE_MSG", "SENDTO_EXPLANATION_INFO"},
    {66, "BASE_AREA_UNAVAILABLE_MSG", ""},
    {67, "SHOW_FILMSTRIP_MODE_MSG", "SHOW_FILMSTRIP_MODE_INFO"},
};

// An empty key skips the lookup and gives an empty text.
QString text(const QString& key) { return key.isEmpty() ? QString() : Bundle::localizedString(key); }

// A non-editable, non-selectable text without background at content
// coordinates whose origin is the bottom left of a panel of the given height.
QLabel* textView(QWidget* parent, int panelHeight, int x, int y, const QString& s) {
  auto* label = new QLabel(s, parent);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setAutoFillBackground(false);
  // The bottom-left y is turned into a top edge: panel height 170 and y 120 give a top of 30.
  // Every label is a fixed 300 by 20.
  label->setGeometry(x, panelHeight - y - 20, 300, 20);
  return label;
}

}  // namespace

VDialog::VDialog() = default;
VDialog::~VDialog() = default;

// A linear scan of kTable that falls back to the ERROR_DEFAULT_MSG and ERROR_CONTACT_SUPPORT keys.
VDialog::Keys VDialog::keysForCode(int code) {
  for (const Row& row : kTable) {
    if (row.code == code) return {QString::fromLatin1(row.message), QString::fromLatin1(row.information)};
  }
  return {QStringLiteral("ERROR_DEFAULT_MSG"), QStringLiteral("ERROR_CONTACT_SUPPORT")};
}

// The caller owns the alert and runs it. Its only button is a localized Close with the accept
// role.
std::unique_ptr<QMessageBox> VDialog::makeAlert(int code) {
  Keys keys = keysForCode(code);
  auto alert = std::make_unique<QMessageBox>();
  alert->setIcon(QMessageBox::Warning);
  alert->setText(text(keys.message));
  alert->setInformativeText(text(keys.information));
  alert->addButton(Bundle::localizedString("labelClose"), QMessageBox::AcceptRole);
  return alert;
}

// Answers the current position and then advances it. From 200,400 the frames step by 20 to
// 400,200; that eleventh call sees x above 399 and resets, so the next panel starts at 200,400
// again. A panel with a file is 230 high, one without is 170.
QRect VDialog::nextDialogFrame(bool hasFile) {
  QRect frame(gCascadeX, gCascadeY, 400, hasFile ? 230 : 170);
  if (gCascadeX > 399) {
    gCascadeX = 200;
    gCascadeY = 400;
  } else {
    gCascadeX += 20;
    gCascadeY -= 20;
  }
  return frame;
}

// Puts the cascade back at its start so that frame positions in tests do not depend on earlier
// panels.
void VDialog::resetCascadeForTests() {
  gCascadeX = 200;
  gCascadeY = 400;
}

bool VDialog::throwError(int code, char modality, const QString& file) {
  // Modality 1 blocks in a modal alert and answers true. Modality 0 shows the floating panel and
  // answers false. Any other value shows nothing and answers false. The file is used only by the
  // floating panel.
  if (modality == 1) {
    makeAlert(code)->exec();
    return true;
  }
  if (modality == 0) {
    Keys keys = keysForCode(code);
    showFloating(text(keys.message), text(keys.information), file);
  }
  return false;
}

void VDialog::showFloating(const QString& message, const QString& information, const QString& file) {
  // The file rows depend on a null string, not an empty one: an empty but non-null file still
  // makes the panel taller and adds the rows. Assigning myPanel_ destroys any panel shown earlier.
  QRect frame = nextDialogFrame(!file.isNull());
  myPanel_ = std::make_unique<QDialog>(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QDialog* panel = myPanel_.get();
  panel->setWindowTitle(Bundle::localizedString("labelError"));
  panel->setFixedSize(frame.size());
  int h = frame.height();
  if (!file.isNull()) {
    textView(panel, h, 30, 180, Bundle::localizedString("ERROR_PROC_FILE"));
    textView(panel, h, 30, 160, file);
  }
  textView(panel, h, 30, 120, message);
  textView(panel, h, 30, 80, information);
  auto* close = new QPushButton(QStringLiteral("Close"), panel);
  // A y of h minus 50 puts the button's 50-pixel height flush with the panel's bottom edge.
  close->setGeometry(280, h - 0 - 50, 100, 50);
  // The click reaches this VDialog's close, which hides the panel and defers deleting it.
  QObject::connect(close, &QPushButton::clicked, panel, [this] { this->close(); });
  // Screen origin at the bottom left, as the cascade counts.
  int screenHeight = 0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) screenHeight = screen->geometry().height();
  // Turns the bottom-left y into Qt's top-left form: a 1080 screen, frame y 400 and height 170
  // give a top of 510. Without a primary screen the height is 0 and the top comes out negative.
  panel->move(frame.x(), screenHeight - frame.y() - h);
  panel->show();
  panel->raise();
  panel->activateWindow();
}

// Releasing empties myPanel_ at once, so a second close does nothing. Deleting the panel right
// away would destroy the button whose click is still being delivered.
void VDialog::close() {
  if (!myPanel_) return;
  myPanel_->hide();
  // The button's click is still being delivered: let the panel go afterwards.
  myPanel_.release()->deleteLater();
}
