// The strings table, the vocabulary's registered defaults, the error panel and the progress sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/window/shared/OrraView.h"
#include "src/project/src/window/main/ProgressHUDController.h"
#include "src/project/src/window/shared/VDialog.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"

namespace {

// Points the bundle at the test resources, so localizedString reads the real strings table.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bundle::setResourcesDirectory(librarytest::resourcesFolder());
  }
};

// Collects the texts of all labels anywhere under the panel, in findChildren order.
QStringList labelTexts(QWidget* panel) {
  QStringList texts;
  for (QLabel* label : panel->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

TEST_F(PanelsTest, StringsTableAnswersTextsAndAMissingKeyShowsTheKey) {
  EXPECT_EQ(Bundle::localizedString("labelOK"), "OK");
  EXPECT_EQ(Bundle::localizedString("labelDontQuit"), "Don't Quit");
  // An unknown key comes back as the key itself.
  EXPECT_EQ(Bundle::localizedString("noSuchKeyAnywhere"), "noSuchKeyAnywhere");
}

TEST_F(PanelsTest, FreshAccountReadsTheRegisteredDefaults) {
  // A defaults file in a fresh temporary folder, so only the registered values answer.
  UserDefaults defaults(QString::fromStdString(testmedia::tempDir("defaults")) + "/UserDefaults.json");
  defaults.registerDefaults(registeredDefaults("/base", "/base/Temp"));
  EXPECT_EQ(defaults.integerForKey(OrraImportAutoSplitEventsKey), 2);
  EXPECT_TRUE(defaults.boolForKey(OrraImportHideMediaKey));
  EXPECT_FALSE(defaults.boolForKey(OrraImportCopyMediaKey));
  EXPECT_EQ(defaults.integerForKey(OrraThumbnailDensitySliderKey), 0);
  EXPECT_EQ(defaults.integerForKey(OrraCheckOnStartupUpdateKey), 1);
  EXPECT_TRUE(defaults.boolForKey(OrraShowFilsmtripHUDKey));
  EXPECT_TRUE(defaults.boolForKey(OrraUnMountAfterImportKey));
  EXPECT_EQ(defaults.stringForKey(OrraScratchDirectoryKey), "/base/Temp");
  // 14 defaults are registered. The keys below are not among them and have no value.
  EXPECT_EQ(registeredDefaults("", "").size(), 14);
  for (const QString& key : {kFilmstripQuitAlertSuppress, kBatchImportQuitAlertSuppress,
                             kBatchImportStartAlertSuppress, kSolvanePrepDoneAlertSuppress,
                             kAcceptedEULAVersionKey, kOrraNonPosterZoomValueKey}) {
    EXPECT_FALSE(defaults.objectForKey(key).isValid()) << key;
  }
  // Names the rest of the system spells exactly.
  EXPECT_EQ(OrraShowFilsmtripHUDKey, "OrraShowFilsmtripHUD");
  EXPECT_EQ(OrraBaseDirectoryKey, "BaseDirectory");
  EXPECT_EQ(kOrraDevicesKey, "ORRA_DEVICES");
  EXPECT_EQ(OrraMediaItemsDropType, "OrraMediaItemsDropType");
}

// Codes missing from the table (69, 1000, -1, 0) fall back to ERROR_DEFAULT_MSG and
// ERROR_CONTACT_SUPPORT. Code 66 has no information key.
TEST_F(PanelsTest, ErrorCodesNameTextsThatTheTableHolds) {
  struct Case {
    int code;
    const char* message;
    const char* information;
  };
  const Case cases[] = {
      {55, "LIBRARY_DISC_SIZE_WARNING_MSG", "LIBRARY_DISC_SIZE_WARNING_INFO"},
      {56, "GENERAL_CANNOT_WRITE_KESTRANI_BASE_MSG", "ERROR_UPDATE_PREFS"},
      {65, "REVEAL_IN_FINDER_OFFLINE_MSG", "SENDTO_EXPLANATION_INFO"},
      {66, "BASE_AREA_UNAVAILABLE_MSG", ""},
      {69, "ERROR_DEFAULT_MSG", "ERROR_CONTACT_SUPPORT"},
      {1000, "ERROR_DEFAULT_MSG", "ERROR_CONTACT_SUPPORT"},
      {-1, "ERROR_DEFAULT_MSG", "ERROR_CONTACT_SUPPORT"},
      {0, "ERROR_DEFAULT_MSG", "ERROR_CONTACT_SUPPORT"},
  };
  for (const Case& c : cases) {
    VDialog::Keys keys = VDialog::keysForCode(c.code);
    EXPECT_EQ(keys.message, c.message) << c.code;
    EXPECT_EQ(keys.information, c.information) << c.code;
  }
  // Every code shows real texts, never a bare key.
  for (int code = -1; code <= 68; ++code) {
    VDialog::Keys keys = VDialog::keysForCode(code);
    EXPECT_NE(Bundle::localizedString(keys.message), keys.message) << code << " " << keys.message;
    if (code != 66) {
      EXPECT_NE(Bundle::localizedString(keys.information), keys.information) << code << " " << keys.information;
    }
    // Each alert has one Close button and the warning icon.
    auto alert = VDialog::makeAlert(code);
    EXPECT_EQ(alert->text(), Bundle::localizedString(keys.message));
    EXPECT_EQ(alert->informativeText(), code == 66 ? QString() : Bundle::localizedString(keys.information));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "Close");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
  }
}

// throwError with 1 as its second argument shows a modal box and returns true once its button is
// clicked. With 2 it shows nothing and returns false.
TEST_F(PanelsTest, ModalLookReturnsYesAfterTheButtonAndOtherModalitiesShowNothing) {
  VDialog dialog;
  QString shown;
  // Records the box's text and clicks its only button, so throwError can return.
  windowtest::answerNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->buttons()[0]->click();
  });
  EXPECT_TRUE(dialog.throwError(55, 1, "/some/file.MTS"));
  EXPECT_EQ(shown, Bundle::localizedString("LIBRARY_DISC_SIZE_WARNING_MSG"));

  VDialog::resetCascadeForTests();
  VDialog none;
  EXPECT_FALSE(none.throwError(55, 2));
  EXPECT_EQ(none.panel(), nullptr);
  // Nothing shown means the cascade did not move either.
  EXPECT_EQ(VDialog::nextDialogFrame(false).topLeft(), QPoint(200, 400));
}

TEST_F(PanelsTest, FloatingPanelsCascadeElevenPositionsAndSizeByFileLine) {
  VDialog::resetCascadeForTests();
  QList<QPoint> positions;
  // Each frame moves 20 right and 20 up: index 10 is (200+10×20, 400−10×20) = (400, 200), and
  // index 11 wraps back to the first position.
  for (int i = 0; i < 12; ++i) positions << VDialog::nextDialogFrame(false).topLeft();
  EXPECT_EQ(positions[1], QPoint(220, 380));
  EXPECT_EQ(positions[10], QPoint(400, 200));
  EXPECT_EQ(positions[11], positions[0]);
  // A frame with a file line is 230 high, one without is 170.
  EXPECT_EQ(VDialog::nextDialogFrame(true).height(), 230);
  EXPECT_EQ(VDialog::nextDialogFrame(false).height(), 170);

  VDialog::resetCascadeForTests();
  VDialog plain;
  // With 0 as its second argument the panel floats, stays up after the call, and throwError
  // returns false.
  EXPECT_FALSE(plain.throwError(66, 0));
  ASSERT_NE(plain.panel(), nullptr);
  EXPECT_EQ(plain.panel()->size(), QSize(400, 170));
  EXPECT_EQ(plain.panel()->windowTitle(), Bundle::localizedString("labelError"));
  EXPECT_FALSE(labelTexts(plain.panel()).contains(Bundle::localizedString("ERROR_PROC_FILE")));
  EXPECT_TRUE(labelTexts(plain.panel()).contains(Bundle::localizedString("BASE_AREA_UNAVAILABLE_MSG")));

  VDialog withFile;
  // Code 48 with a file name gives the taller panel, with the file name and the ERROR_PROC_FILE
  // label.
  EXPECT_FALSE(withFile.throwError(48, 0, "clip.MTS"));
  EXPECT_EQ(withFile.panel()->size(), QSize(400, 230));
  QStringList texts = labelTexts(withFile.panel());
  EXPECT_TRUE(texts.contains("clip.MTS"));
  EXPECT_TRUE(texts.contains(Bundle::localizedString("ERROR_PROC_FILE")));
  auto buttons = withFile.panel()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "Close");
  // Close destroys the panel, so panel() is null. The short spin lets events queued by the close
  // run before the test ends.
  buttons[0]->click();
  EXPECT_EQ(withFile.panel(), nullptr);
  windowtest::spin(20);
}

// true gives the 155×90 look with an indeterminate bar and no OK button; false gives the 325×45
// look with OK and no bar. finished() and OK both hide the sheet and mark it cancelled.
TEST_F(PanelsTest, ProgressSheetSwitchesBetweenItsTwoLooks) {
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  ProgressHUDController hud(true);
  EXPECT_EQ(hud.HUDMessage(), Bundle::localizedString("labelLoading"));
  hud.show(&owner, true, "Loading clips");
  EXPECT_FALSE(hud.cancelled());
  EXPECT_EQ(hud.size(), QSize(155, 90));
  EXPECT_TRUE(hud.progressIndicator()->isVisible());
  EXPECT_EQ(hud.progressIndicator()->maximum(), 0);  // indeterminate
  EXPECT_FALSE(hud.okButton()->isVisible());
  EXPECT_EQ(hud.genericLabel()->text(), "Loading clips");
  hud.setProgress(100);
  hud.finished();
  EXPECT_TRUE(hud.cancelled());
  EXPECT_FALSE(hud.isVisible());

  hud.show(&owner, false, "Still generating");
  EXPECT_EQ(hud.size(), QSize(325, 45));
  EXPECT_FALSE(hud.progressIndicator()->isVisible());
  EXPECT_TRUE(hud.okButton()->isVisible());
  EXPECT_EQ(hud.okButton()->text(), "OK");
  hud.okButton()->click();
  EXPECT_TRUE(hud.cancelled());
  EXPECT_FALSE(hud.isVisible());

  // A long message takes the lines it needs; a failure offers its details and stays up meanwhile.
  const QString longText = QString("The filmstrips of this event are still being generated. ").repeated(3);
  int asked = 0;
  for (bool details : {false, true}) {
    if (details) {
      hud.showWithDetails(&owner, longText, [&asked] { ++asked; });
    } else {
      hud.show(&owner, false, longText);
    }
    QLabel* label = hud.genericLabel();
    EXPECT_GT(hud.height(), 45) << details;
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << details;
    EXPECT_LE(label->geometry().bottom(), hud.height()) << details;
    EXPECT_EQ(hud.moreInfoButton()->isVisible(), details);
    EXPECT_FALSE(label->geometry().intersects(hud.okButton()->geometry()));
    if (details) {
      EXPECT_FALSE(label->geometry().intersects(hud.moreInfoButton()->geometry()));
      // The details callback runs while the sheet stays up; only OK takes it down.
      hud.moreInfoButton()->click();
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(hud.isVisible());
    }
    hud.okButton()->click();
    EXPECT_FALSE(hud.isVisible());
  }
  // The next plain message drops the details.
  hud.show(&owner, false, "Still generating");
  EXPECT_FALSE(hud.moreInfoButton()->isVisible());
  hud.finished();
}

// Without a colour set, the view fills with its palette's foreground colour. setColour then
// replaces it.
TEST_F(PanelsTest, PlainViewFillsWithItsColourOrThePaintersCurrentOne) {
  OrraView view;
  view.resize(20, 10);
  QPalette palette = view.palette();
  palette.setColor(view.foregroundRole(), QColor(10, 200, 30));
  view.setPalette(palette);
  QImage unset = view.grab().toImage();
  EXPECT_EQ(unset.pixelColor(5, 5), QColor(10, 200, 30));
  view.setColour(Qt::white);
  view.repaint();
  EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(Qt::white));
}
