// One Enter rule in every window: Enter clicks the focused button, Enter on a row of the archive
// list is the restore button under it (confirmation included). The newest archive is chosen when
// the list fills, and the focus can be seen from the moment a window opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "catalog/folder_choice_dialog.h"
#include "gui_test_support.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "widgets/dialogs.h"

namespace {

class Keyboard : public ::testing::Test, public MainWindowFixture {
 protected:
  void ShowWithTwoArchives() {
    WriteHeaderFile(Path("older.kbk"), {.date = 45000});
    WriteHeaderFile(Path("newer.kbk"), {.date = 45001});
    ShowMainWindow();
    QApplication::setActiveWindow(mainWindow);
  }
};

TEST_F(Keyboard, EnterClicksTheFocusedButtonOfTheMainWindow) {
  ShowWithTwoArchives();
  int pickers = 0;
  DialogHooks().openFile = [&](const QString&, const QString&) {
    ++pickers;
    return QString();
  };
  mainWindow->restoreFromFileButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(mainWindow->restoreFromFileButton, Qt::Key_Return);
  EXPECT_EQ(pickers, 1);
  mainWindow->changeSettingsButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(mainWindow->changeSettingsButton, Qt::Key_Enter);
  EXPECT_TRUE(mainWindow->settingsPanel->isVisible());
}

TEST_F(Keyboard, TheNewestArchiveIsChosenAndEnterOnItAsksToRestoreIt) {
  ShowWithTwoArchives();
  QTableWidget* grid = mainWindow->archiveGrid;
  EXPECT_EQ(grid->currentRow(), 0);
  ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid->selectionModel()->selectedRows()[0].row(), 0);
  EXPECT_EQ(grid->item(0, 2)->text(), "newer.kbk");
  EXPECT_EQ(mainWindow->focusWidget(), grid) << "the keyboard starts on the list";
  answerYes = false;
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_EQ(questions.size(), 1u) << "the restore's confirmation, nothing less";
  EXPECT_TRUE(questions[0].contains(grid->item(0, 1)->text()));
  EXPECT_EQ(prompts, 0);
}

TEST_F(Keyboard, EnterOnABrowseButtonOfTheFolderDialogBrowsesInsteadOfConfirming) {
  Work().backupEngine->backupSettings.archiveFolder.clear();
  FolderChoiceDialog dialog(nullptr);
  QStringList titles, starts;
  DialogHooks().chooseDir = [&](const QString& title, const QString& start) {
    titles << title;
    starts << start;
    return QString();
  };
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.browseWorkingFolderButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dialog.browseWorkingFolderButton, Qt::Key_Return);
  EXPECT_EQ(titles.size(), 1);
  // The browser opens at the folder in the field.
  EXPECT_EQ(starts.value(0).toStdString(), work);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  dialog.nextButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dialog.nextButton, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A control drawn with and without the focus.
bool FocusChangesTheLook(QWidget* control) {
  control->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  const QImage focused = control->grab().toImage();
  control->clearFocus();
  QApplication::processEvents();
  return control->grab().toImage() != focused;
}

TEST_F(Keyboard, TheFocusIsVisibleOnAFreshWindowAndOnBrowseButtons) {
  ShowWithTwoArchives();
  mainWindow->changeSettingsButton->click();
  // No key has been pressed yet: the focus shows all the same.
  EXPECT_TRUE(FocusChangesTheLook(mainWindow->archiveGrid));
  EXPECT_TRUE(FocusChangesTheLook(mainWindow->browseArchiveFolderButton));
  EXPECT_TRUE(FocusChangesTheLook(mainWindow->makeBackupButton));
}

}  // namespace
