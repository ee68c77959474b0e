/*
 * Builds the archive list. ScanArchiveFolder turns the archives of one database kind in a folder
 * into rows, newest first. SetupArchiveGrid prepares a six-column grid once, and
 * SetArchiveColumnWidths sizes its columns. FillArchiveGrid writes the rows, numbers them from 1
 * and marks archives of a database other than the one in use. The cell delegate shows a cell's
 * note, or its full text when the column cuts it off.
 */
#include "ui/archive_list.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "archive/archive_folder.h"
#include "archive/archive_format.h"
#include "common/platform.h"
#include "i18n/date_time_text.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"

namespace {

// A cell's full text as a hint, only when the column is too narrow for it.
class TCellHintDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Events other than tooltips go to the base class. For a tooltip, a cell's own note wins.
  // Without one, the full text is shown only when its size hint is wider than the cell. Otherwise
  // any visible tooltip is hidden and the event ignored; every tooltip case returns true.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(Qt::ToolTipRole).toString();
    if (!note.isEmpty()) {
      QToolTip::showText(event->globalPos(), note, view);
    } else if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
      QToolTip::showText(event->globalPos(), text, view);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
};

}  // namespace

// An empty setting means the root, "/".
std::string ArchiveFolderOrRoot(const std::string& folder) {
  return folder.empty() ? std::string("/") : folder;
}

// The time is added only when some part of it is not zero, so an exact midnight gives the date
// alone. For example, 10:30 gives the short date, a blank and the long time.
QString RegionalDateTimeText(double dateValue) {
  const TFormatSettings& settings = DefaultFormatSettings();
  std::string text = FormatDateTime(settings.ShortDateFormat, dateValue, settings);
  const TDateTimeParts p = DecodeDateTime(dateValue);
  if (p.Hour || p.Minute || p.Second || p.Millisecond) {
    // Appended in two steps: " " + a temporary trips a false -Wrestrict of GCC 12 at -O3.
    text += ' ';
    text += FormatDateTime(settings.LongTimeFormat, dateValue, settings);
  }
  return QString::fromStdString(text);
}

// Only archives of the requested kind become rows, and links are followed to regular files. The
// version cell is the kind's name followed by the version text.
std::vector<ArchiveRow> ScanArchiveFolder(const std::string& folder, TDbKind databaseKind) {
  std::vector<ArchiveRow> rows;
  const std::string path = IncludeTrailingPathDelimiter(ArchiveFolderOrRoot(folder));
  for (TFolderArchive& archive : ArchivesInFolder(path, TArchiveLinks::FollowToRegularFiles)) {
    const TArchiveInfo& fi = archive.info;
    if (fi.dbType != databaseKind) continue;
    ArchiveRow row;
    row.dateValue = fi.date;
    row.dateText = RegionalDateTimeText(fi.date);
    row.filename = QString::fromStdString(FileNameOf(archive.entry.path));
    row.version = QString::fromLatin1(fi.dbType == TDbKind::Access ? "Access" : "MSSQL ") + ' ' +
                  QString::fromStdString(VersionToText(fi.baseVersion));
    row.database = QString::fromStdString(fi.databaseName);
    row.company = QString::fromStdString(fi.companyName);
    rows.push_back(std::move(row));
  }
  // The stable sort puts the newest date first and keeps the folder order for equal dates.
  std::stable_sort(rows.begin(), rows.end(), [](const ArchiveRow& a, const ArchiveRow& b) {
    return a.dateValue > b.dateValue;
  });
  return rows;
}

// The indicator on column 1, descending, shows the order the scan already gave. Headers are not
// clickable, so the user cannot change it. The single row keeps the grid from looking empty before
// the first fill.
void SetupArchiveGrid(QTableWidget* grid) {
  grid->setColumnCount(6);
  grid->setHorizontalHeaderLabels({
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnNumber)),
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnDate)),
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnFileName)),
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnBaseVersion)),
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnDatabase)),
      QString::fromStdString(LangStore().Text(TextId::ArchiveColumnCompany)),
  });
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(21);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(true);
  grid->setWordWrap(false);
  // Tab moves on to the next control instead of walking the cells.
  grid->setTabKeyNavigation(false);
  grid->setItemDelegate(new TCellHintDelegate(grid));
  QHeaderView* header = grid->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsClickable(false);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(1, Qt::DescendingOrder);
  header->setStretchLastSection(true);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  grid->setRowCount(1);
}

// Each width is the larger of the designed width and the header's need: a designed 80 with a hint
// of 95 gives 95. The indicator is switched back on for the grid afterwards.
void SetArchiveColumnWidths(QTableWidget* grid, const int (&designed)[6]) {
  QHeaderView* header = grid->horizontalHeader();
  const int sorted = header->sortIndicatorSection();
  for (int c = 0; c < 6; ++c) {
    // Qt counts the sort indicator into every section's size; only the sorted one draws it.
    header->setSortIndicatorShown(c == sorted);
    grid->setColumnWidth(c, std::max(designed[c], header->sectionSizeHint(c)));
  }
  header->setSortIndicatorShown(true);
}

// Example: "VINDLE" against "vindle" is the same database. Any name against an empty databaseInUse
// is never another.
bool IsOtherDatabase(const QString& archiveDatabase, const QString& databaseInUse) {
  return !databaseInUse.isEmpty() &&
         archiveDatabase.compare(databaseInUse, Qt::CaseInsensitive) != 0;
}

// clearContents keeps the row count, so setRowCount then fixes it at the number of rows, with at
// least one blank row. The date value goes into column 1's user data. A marked row gets the
// warning icon and the accessible text on its database cell, and the note as the tooltip of every
// cell, which the delegate shows ahead of cut-off text.
void FillArchiveGrid(QTableWidget* grid, const std::vector<ArchiveRow>& rows,
                     const QString& databaseInUse) {
  grid->clearContents();
  grid->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  const QString otherNote = QString::fromStdString(LangStore().Text(TextId::OtherCompanyArchive));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const ArchiveRow& row = rows[r];
    const QString cells[6] = {QString::number(r + 1), row.dateText, row.filename, row.version,
                              row.database,           row.company};
    for (int c = 0; c < 6; ++c) grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    grid->item(r, 1)->setData(Qt::UserRole, row.dateValue);
    if (!IsOtherDatabase(row.database, databaseInUse)) continue;
    QTableWidgetItem* database = grid->item(r, 4);
    database->setIcon(grid->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    database->setData(Qt::AccessibleTextRole, row.database + " - " + otherNote);
    for (int c = 0; c < 6; ++c) grid->item(r, c)->setToolTip(otherNote + " " + row.database);
  }
  // The newest archive is chosen, so Enter restores it (after the confirmation).
  if (!rows.empty()) grid->setCurrentCell(0, 0);
}
