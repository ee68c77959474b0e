/*
 * Tests of the main window's archive list: what it shows at startup on an empty folder, the order,
 * filtering and skipping of archive files, how an emptied list behaves, how changing folders
 * rebuilds it, and whether its texts fit their columns. The ArchiveList fixture reads
 * mainWindow->archiveGrid through Cell and Rows; MainWindowFixture supplies the window, the folder
 * paths and the recorded questions, prompts and messages. Each test that calls SwitchLanguage
 * loops over both languages and switches back to 2057 at its end, so later tests start in that
 * language. The last test calls ScanArchiveFolder directly, with no window.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "gui_test_support.h"
#include "hang_guard.h"
#include "i18n/date_time_text.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "ui/archive_list.h"
#include "ui/wait_window.h"
#include "widgets/dialogs.h"

namespace {

// Builds a date-time value with zero milliseconds; the time of day defaults to midnight.
double Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return EncodeDateTime({y, m, d, hh, mm, ss, 0});
}

class ArchiveList : public ::testing::Test, public MainWindowFixture {
 protected:
  // A cell with no item reads as an empty string, so a row with no items and a row of empty items
  // pass the same checks.
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = mainWindow->archiveGrid->item(row, column);
    return item ? item->text() : QString();
  }
  int Rows() const { return mainWindow->archiveGrid->rowCount(); }
  // A list with nothing to show keeps exactly one row, and each of its six columns is empty.
  void ExpectOneEmptyRow() const {
    ASSERT_EQ(Rows(), 1);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(0, c), "") << "column " << c;
  }
};

TEST_F(ArchiveList, StartupWaitClosesByItselfOnAnEmptyFolder) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    EXPECT_TRUE(mainWindow->startupWait->closeRequested());
    EXPECT_FALSE(mainWindow->startupWait->isVisible());
    EXPECT_FALSE(mainWindow->startupTimer->isActive());
    EXPECT_FALSE(configurationWindow->isVisible());
    ExpectOneEmptyRow();
    // The designed widths, each widened to what its title takes in the header without a sort
    // indicator (the theme's bold, padded titles may need more than the design gave).
    const int widths[6] = {28, 130, 160, 90, 122, 150};
    const QHeaderView* header = mainWindow->archiveGrid->horizontalHeader();
    // Only the first five columns are held to the larger of the designed width and the header's
    // own size for the title; the sixth stretches and is checked separately.
    for (int c = 0; c < 5; ++c) {
      QStyleOptionHeader title;
      title.initFrom(header);
      title.section = c;
      title.text = mainWindow->archiveGrid->horizontalHeaderItem(c)->text();
      const int titleWidth =
          header->style()
              ->sizeFromContents(QStyle::CT_HeaderSection, &title, QSize(), header)
              .width();
      EXPECT_EQ(mainWindow->archiveGrid->columnWidth(c), std::max(widths[c], titleWidth))
          << lang << " column " << c << " " << title.text.toStdString();
    }
    // The last column fills the rest of the list.
    EXPECT_GT(mainWindow->archiveGrid->columnWidth(5), widths[5]);
    // The header being as long as the viewport means the columns fill the list exactly, with no
    // horizontal scrolling.
    EXPECT_EQ(mainWindow->archiveGrid->horizontalHeader()->length(),
              mainWindow->archiveGrid->viewport()->width());
    EXPECT_EQ(mainWindow->archiveGrid->horizontalHeaderItem(1)->text().toStdString(),
              LangStore().Text(TextId::ArchiveColumnDate));
  }
  SwitchLanguage(2057);
}

TEST_F(ArchiveList, NewestFirstWhateverOrderTheFolderGives) {
  // File names and creation order both disagree with the dates; so does the text of dates
  // written day first.
  WriteHeaderFile(Path("b.kbk"), {.dbName = "vindle_Nord", .date = Date(2024, 1, 2, 9, 30, 15)});
  WriteHeaderFile(Path("a.kbk"), {.company = "Nord", .date = Date(2024, 11, 5, 17, 0, 1)});
  WriteHeaderFile(Path("c.kbk"), {.date = Date(2023, 12, 31, 23, 59, 59)});
  ShowMainWindow();
  ASSERT_EQ(Rows(), 3);
  const QString names[3] = {"a.kbk", "b.kbk", "c.kbk"};
  // Expected top to bottom: a.kbk (5 Nov 2024), b.kbk (2 Jan 2024), c.kbk (31 Dec 2023), which is
  // neither name order nor creation order.
  const double dates[3] = {Date(2024, 11, 5, 17, 0, 1), Date(2024, 1, 2, 9, 30, 15),
                           Date(2023, 12, 31, 23, 59, 59)};
  for (int r = 0; r < 3; ++r) {
    // Column 0 numbers the rows from 1; column 3 joins the database kind and version.
    EXPECT_EQ(Cell(r, 0), QString::number(r + 1));
    EXPECT_EQ(Cell(r, 1), RegionalDateTimeText(dates[r]));
    EXPECT_EQ(Cell(r, 2), names[r]);
    EXPECT_EQ(Cell(r, 3), "MSSQL  3.1.2.7");
  }
  // Only a.kbk was written with a company and only b.kbk with a database name, so these two cells
  // tell the rows apart.
  EXPECT_EQ(Cell(0, 5), "Nord");
  EXPECT_EQ(Cell(1, 4), "vindle_Nord");
}

TEST_F(ArchiveList, MidnightShowsTheDateAlone) {
  const TFormatSettings& s = DefaultFormatSettings();
  const std::string date = FormatDateTime(s.ShortDateFormat, Date(2024, 3, 1), s);
  EXPECT_EQ(RegionalDateTimeText(Date(2024, 3, 1)).toStdString(), date);
  EXPECT_EQ(RegionalDateTimeText(Date(2024, 3, 1, 0, 0, 1)).toStdString(),
            date + " " + FormatDateTime(s.LongTimeFormat, Date(2024, 3, 1, 0, 0, 1), s));
}

TEST_F(ArchiveList, ShowsOnlyArchivesOfTheCurrentKind) {
  // One archive of kind 'F' and one of kind 'A': database type 1 lists only the first and type 2
  // only the second, each with its own label in column 3.
  WriteHeaderFile(Path("sql.kbk"), {.kind = 'F', .dbName = "sqldb"});
  WriteHeaderFile(Path("access.kbk"), {.kind = 'A', .dbName = "accessdb"});
  for (int dbType : {1, 2}) {
    Work().dbType = static_cast<TDbKind>(dbType);
    ShowMainWindow();
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 4), dbType == 1 ? "sqldb" : "accessdb");
    EXPECT_EQ(Cell(0, 3), dbType == 1 ? "MSSQL  3.1.2.7" : "Access 3.1.2.7");
  }
}

// Of seven entries only two are listed: the text file, the four-byte file, the version 4 header,
// the directory and the .bak file are all left out, while the version 1 header still shows, with
// "-" in its company column.
TEST_F(ArchiveList, SkipsWhatIsNoReadableArchive) {
  WriteFileBytes(Path("notes.kbk"), "This is a text file, not an archive at all.\n");
  WriteFileBytes(Path("short.kbk"), "KVBF");
  WriteHeaderFile(Path("future.kbk"), {.version = 4});
  QDir().mkpath(QString::fromStdString(Path("x.kbk")));
  WriteHeaderFile(Path("good.kbk"), {});
  WriteHeaderFile(Path("good.bak"), {});
  WriteHeaderFile(Path("old.kbk"), {.version = 1, .date = 40000});
  ShowMainWindow();
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 2), "good.kbk");
  EXPECT_EQ(Cell(1, 2), "old.kbk");
  EXPECT_EQ(Cell(1, 4), "vindle");
  EXPECT_EQ(Cell(1, 5), "-");
}

TEST_F(ArchiveList, EmptiedListKeepsOneCleanRowThatDoesNothing) {
  WriteHeaderFile(Path("one.kbk"), {});
  ShowMainWindow();
  ASSERT_EQ(Cell(0, 0), "1");
  QFile::remove(QString::fromStdString(Path("one.kbk")));
  mainWindow->refreshArchiveList();
  ExpectOneEmptyRow();

  // Once the list is empty, double clicks on the cell and on the header, a direct double-click
  // call and the restore button must all do nothing that reaches the user.
  QTableWidget* grid = mainWindow->archiveGrid;
  grid->setCurrentCell(0, 1);
  const QRect cell = grid->visualRect(grid->model()->index(0, 1));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(50, 5));
  mainWindow->onArchiveDoubleClicked(0, 1);  // the header row
  mainWindow->restoreChosenButton->click();
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(prompts, 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ArchiveList, NewArchiveFolderRebuildsTheListNewWorkingFolderDoesNot) {
  const std::string other = work + "other/";
  QDir().mkpath(QString::fromStdString(other));
  WriteHeaderFile(other + "elsewhere.kbk", {});
  ShowMainWindow();
  ExpectOneEmptyRow();

  DialogHooks().chooseDir = [&](const QString&, const QString&) {
    return QString::fromStdString(other);
  };
  // Choosing an archive folder stores it in the backup settings, shows it in the edit and reloads
  // the list from there.
  mainWindow->browseArchiveFolderButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, other);
  EXPECT_EQ(mainWindow->archiveFolderEdit->text().toStdString(), other);
  EXPECT_EQ(Cell(0, 2), "elsewhere.kbk");

  // later.kbk is written only after the list was built; since choosing the working folder does not
  // rebuild it, the list still has one row.
  WriteHeaderFile(other + "later.kbk", {.date = 46000});
  // Each dialog is titled for its own folder: the working folder is where the plain dump goes.
  QStringList titles;
  DialogHooks().chooseDir = [&](const QString& title, const QString&) {
    titles << title;
    return QString::fromStdString(work);
  };
  mainWindow->browseWorkingFolderButton->click();
  EXPECT_EQ(
      titles,
      QStringList{QString::fromStdString(LangStore().Text(TextId::ChooseWorkingFolderTitle))});
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, work);
  EXPECT_EQ(mainWindow->workingFolderEdit->text().toStdString(), work);
  EXPECT_EQ(Rows(), 1);

  // An empty string from the folder chooser counts as cancelling, so the archive folder stays
  // unchanged.
  DialogHooks().chooseDir = [](const QString&, const QString&) { return QString(); };  // cancelled
  mainWindow->browseArchiveFolderButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, other);
}

TEST_F(ArchiveList, TextsFitTheirColumnsUnderTheWindowTheme) {
  // The latest time of day with two-digit fields is the widest date; numbers are the widest
  // version most databases carry.
  WriteHeaderFile(
      Path("bck2026-12-28_22_59_59.kbk"),
      {.company = "-", .date = Date(2026, 12, 28, 22, 59, 59), .baseVersion = "3.2.0.5"});
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    const QTableWidget* grid = mainWindow->archiveGrid;
    const QHeaderView* header = grid->horizontalHeader();
    // A cell's text needs the focus frame margin plus one pixel on each side; a header title needs
    // the header margin on both sides.
    const int cellMargin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const int headerMargin = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int c = 0; c < 6; ++c) {
      const QString cell = Cell(0, c);
      EXPECT_LE(QFontMetrics(grid->font()).horizontalAdvance(cell) + cellMargin,
                grid->columnWidth(c))
          << "cell " << c << " " << cell.toStdString();
      const QString title = grid->horizontalHeaderItem(c)->text();
      // Measured in bold because headers are drawn bold, so a plain font would underestimate the
      // width of a title.
      QFont bold = header->font();  // the theme draws the headers bold
      bold.setBold(true);
      EXPECT_LE(QFontMetrics(bold).horizontalAdvance(title) + headerMargin, grid->columnWidth(c))
          << lang << " header " << c << " " << title.toStdString();
    }
  }
  SwitchLanguage(2057);
}

}  // namespace

// Entries named like archives that are no regular file: reading a FIFO without a writer would
// freeze the window for good, so they are not even opened.
TEST(ArchiveFolderScan, LeavesOutWhatIsNoRegularFile) {
  THangGuard guard(60);
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  WriteHeaderFile(folder + "real.kbk", {});
  // A FIFO, a link to it and a link to a device must be left out, while a link to a regular
  // archive counts like the archive itself.
  ASSERT_EQ(mkfifo((folder + "fifo.kbk").c_str(), 0600), 0);
  ASSERT_EQ(symlink((folder + "fifo.kbk").c_str(), (folder + "to-fifo.kbk").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "device.kbk").c_str()), 0);
  ASSERT_EQ(symlink((folder + "real.kbk").c_str(), (folder + "to-real.kbk").c_str()), 0);
  std::vector<QString> names;
  for (const ArchiveRow& row : ScanArchiveFolder(folder, TDbKind::SqlServer))
    names.push_back(row.filename);
  // Sorted so the check does not depend on the order in which the folder lists its entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<QString>{"real.kbk", "to-real.kbk"}));
}
