// The main window's layout and keyboard under the window theme: content that scrolls rather
// than hide a control, a list that grows with the window and takes the hidden settings panel's
// place, Tab out of the list, bold headers, and every caption whole and translated in English
// and Polish.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include "gui_test_support.h"
#include "widgets/form_style.h"

namespace {

class MainWindowLayout : public ::testing::Test, public MainWindowFixture {
 protected:
  QRect InWindow(QWidget* control) const {
    return QRect(control->mapTo(mainWindow, QPoint(0, 0)), control->size());
  }
  // Where a control sits in the window's content, which scrolls when the window is small.
  QRect InContent(QWidget* control) const {
    QWidget* content = mainWindow->archiveListPanel->parentWidget();
    return QRect(control->mapTo(content, QPoint(0, 0)), control->size());
  }
};

TEST_F(MainWindowLayout, BelowItsSmallestSizeTheContentScrollsWithEveryControlApart) {
  ShowMainWindow();
  QWidget* content = mainWindow->archiveListPanel->parentWidget();
  for (const bool settingsShown : {false, true}) {
    if (settingsShown) mainWindow->changeSettingsButton->click();
    mainWindow->resize(300, 200);
    const QRect all(QPoint(0, 0), content->size());
    EXPECT_GT(all.width(), 300);
    EXPECT_GT(all.height(), 200);
    const QRect lower = InContent(mainWindow->settingsBar);
    for (QWidget* control : content->findChildren<QWidget*>()) {
      if (!control->isVisibleTo(content) || control == mainWindow->settingsBar) continue;
      const std::string name = control->objectName().toStdString();
      EXPECT_TRUE(all.contains(InContent(control))) << name;
      // Nothing above the lower band may slip under it.
      if (!mainWindow->settingsBar->isAncestorOf(control)) {
        EXPECT_FALSE(lower.intersects(InContent(control))) << name;
      }
    }
  }
}

TEST_F(MainWindowLayout, WithoutTheSettingsPanelTheListTakesItsPlace) {
  ShowMainWindow();
  const int withoutPanel = mainWindow->archiveGrid->height();
  // No empty band under the settings button.
  EXPECT_LE(InWindow(mainWindow->settingsBar).bottom() -
                InWindow(mainWindow->changeSettingsButton).bottom(),
            12);
  mainWindow->changeSettingsButton->click();
  EXPECT_EQ(mainWindow->archiveGrid->height(), withoutPanel - mainWindow->settingsPanel->height());
  EXPECT_TRUE(mainWindow->rect().contains(InWindow(mainWindow->settingsPanel)));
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

// The captions of the window with its settings panel open, by control name.
QMap<QString, QString> CaptionsOf(QWidget* window) {
  QMap<QString, QString> captions;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (!control->isVisibleTo(window)) continue;
    if (const auto* label = qobject_cast<QLabel*>(control)) {
      captions[control->objectName()] = label->text();
    } else if (const auto* button = qobject_cast<QAbstractButton*>(control)) {
      captions[control->objectName()] = button->text();
    }
  }
  return captions;
}

// No caption is cut off, and none stays in English in the Polish window.
TEST_F(MainWindowLayout, EveryCaptionIsWholeAndInTheWindowsLanguage) {
  WriteHeaderFile(Path("bck2024-01-02_09_30_15.kbk"), {});
  QMap<QString, QString> english;
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    mainWindow->changeSettingsButton->click();
    for (QWidget* control : mainWindow->findChildren<QWidget*>()) {
      const auto* label = qobject_cast<QLabel*>(control);
      if (!control->isVisibleTo(mainWindow) || (label && label->wordWrap())) continue;
      EXPECT_LE(CaptionWidth(control), CaptionRoom(control))
          << lang << " " << control->objectName().toStdString();
    }
    const QMap<QString, QString> captions = CaptionsOf(mainWindow);
    if (lang == 2057u) english = captions;
    for (auto it = captions.cbegin(); lang == 1045u && it != captions.cend(); ++it) {
      // Only captions with words; the same word in both languages would be a coincidence.
      if (!it.value().contains(QRegularExpression("[A-Za-z]{3}"))) continue;
      EXPECT_NE(it.value(), english.value(it.key())) << it.key().toStdString();
    }
  }
  SwitchLanguage(2057);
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
