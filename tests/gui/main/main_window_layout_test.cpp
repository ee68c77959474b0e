// The main window's layout and keyboard under the window theme: a minimum size at which every
// control stays visible, a list that grows with the window, Tab out of the list, bold headers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "gui_test_support.h"
#include "theme.h"

namespace {

QApplication& App() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

class MainWindowLayout : public ::testing::Test, public MainWindowFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(ApplyTheme(App(), kThemeName)); }
  void TearDown() override { App().setStyleSheet(QString()); }

  QRect InWindow(QWidget* control) const {
    return QRect(control->mapTo(mainWindow, QPoint(0, 0)), control->size());
  }
};

TEST_F(MainWindowLayout, EveryControlStaysVisibleAtTheSmallestSize) {
  ShowMainWindow();
  mainWindow->changeSettingsButton->click();  // the settings panel open as well
  mainWindow->resize(600, 450);
  const QRect window = mainWindow->rect();
  EXPECT_GE(window.width(), 600);
  EXPECT_GE(window.height(), 450);
  const QRect lower = InWindow(mainWindow->settingsBar);
  for (QWidget* control : mainWindow->findChildren<QWidget*>()) {
    if (!control->isVisibleTo(mainWindow) || control == mainWindow->settingsBar) continue;
    const std::string name = control->objectName().toStdString();
    EXPECT_TRUE(window.contains(InWindow(control))) << name;
    // Nothing above the lower panel may slip under it.
    if (!mainWindow->settingsBar->isAncestorOf(control)) {
      EXPECT_FALSE(lower.intersects(InWindow(control))) << name;
    }
  }
}

TEST_F(MainWindowLayout, TheListGrowsWithTheWindow) {
  ShowMainWindow();
  const int designed = mainWindow->archiveGrid->height();
  mainWindow->resize(1000, 800);
  EXPECT_EQ(mainWindow->archiveGrid->width(), 1000 - 15);
  EXPECT_GT(mainWindow->archiveGrid->height(), designed + 200);
  // The button below the list moves down with it.
  EXPECT_LT(InWindow(mainWindow->archiveGrid).bottom(),
            InWindow(mainWindow->restoreChosenButton).top());
  EXPECT_FALSE(
      InWindow(mainWindow->restoreFromFileButton).intersects(InWindow(mainWindow->settingsBar)));
}

TEST_F(MainWindowLayout, TabLeavesTheList) {
  WriteHeaderFile(Path("a.kbk"), {});
  WriteHeaderFile(Path("b.kbk"), {.date = 45001});
  ShowMainWindow();
  QApplication::setActiveWindow(mainWindow);
  QTableWidget* grid = mainWindow->archiveGrid;
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentCell(0, 0);
  ASSERT_EQ(QApplication::focusWidget(), grid);
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), grid);
  EXPECT_EQ(grid->currentRow(), 0) << "the selection stays";
}

// The number of pixels dark enough to be text.
int Ink(QWidget* w) {
  const QImage image = w->grab().toImage();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++ink;
  return ink;
}

TEST_F(MainWindowLayout, HeadersAreBoldUnderTheTheme) {
  ShowMainWindow();
  QHeaderView* header = mainWindow->archiveGrid->horizontalHeader();
  const int themed = Ink(header);
  header->setStyleSheet("QHeaderView::section { font-weight: normal; }");
  const int normal = Ink(header);
  EXPECT_GT(themed, normal * 11 / 10) << themed << " vs " << normal;
}

}  // namespace
