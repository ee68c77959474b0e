#include "archive_list.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "archive_format.h"
#include "backup.h"
#include "date_time_text.h"
#include "lang_store.h"
#include "platform.h"

namespace {

// A cell's full text as a hint, only when the column is too narrow for it.
class THintDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
      QToolTip::showText(event->globalPos(), text, view);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
};

}  // namespace

std::string ArchiveFolderOrRoot(const std::string& folder) {
  return folder.empty() ? std::string("/") : folder;
}

QString RegionalDateTimeText(double data) {
  const TFormatSettings& settings = DefaultFormatSettings();
  std::string text = FormatDateTime(settings.ShortDateFormat, data, settings);
  const TDateTimeParts p = DecodeDateTime(data);
  if (p.Hour || p.Minute || p.Second || p.Millisecond) {
    // Appended in two steps: " " + a temporary trips a false -Wrestrict of GCC 12 at -O3.
    text += ' ';
    text += FormatDateTime(settings.LongTimeFormat, data, settings);
  }
  return QString::fromStdString(text);
}

std::vector<TArchiveRow> ScanArchiveFolder(TBackup& backup, const std::string& folder, int dbType) {
  std::vector<TArchiveRow> rows;
  const QString dir =
      QString::fromStdString(IncludeTrailingPathDelimiter(ArchiveFolderOrRoot(folder)));
  // Every entry, folders and hidden files included: what is no archive fails the inspection.
  QDir d(dir, QString::fromLatin1(kArchivePattern), QDir::Unsorted,
         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : d.entryInfoList()) {
    // A FIFO or device named like an archive is no archive, and reading it could block.
    if (!entry.isFile()) continue;
    const QString name = entry.fileName();
    TFileInfo fi;
    if (backup.GetFIleInfo((dir + name).toStdString(), fi) != 0) continue;
    if (fi.dbType != dbType) continue;
    TArchiveRow row;
    row.data = fi.data;
    row.date = RegionalDateTimeText(fi.data);
    row.filename = name;
    row.version = QString::fromLatin1(fi.dbType == kDbTypeAccess ? "Access" : "MSSQL ") + ' ' +
                  QString::fromStdString(VersionToText(fi.base_version));
    row.database = QString::fromStdString(fi.db_name);
    row.company = QString::fromStdString(fi.db_company);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TArchiveRow& a, const TArchiveRow& b) { return a.data > b.data; });
  return rows;
}

void SetupArchiveGrid(QTableWidget* grid) {
  grid->setColumnCount(6);
  grid->setHorizontalHeaderLabels({
      QString::fromStdString(LangStore().Text(427912808)),
      QString::fromStdString(LangStore().Text(1458700075)),
      QString::fromStdString(LangStore().Text(61765954)),
      QString::fromStdString(LangStore().Text(205323649)),
      QString::fromStdString(LangStore().Text(1560858941)),
      QString::fromStdString(LangStore().Text(195246328)),
  });
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(21);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(true);
  grid->setWordWrap(false);
  grid->setItemDelegate(new THintDelegate(grid));
  QHeaderView* header = grid->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsClickable(false);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(1, Qt::DescendingOrder);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  grid->setRowCount(1);
}

void FillArchiveGrid(QTableWidget* grid, const std::vector<TArchiveRow>& rows) {
  grid->clearContents();
  grid->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TArchiveRow& row = rows[r];
    const QString cells[6] = {QString::number(r + 1), row.date,   row.filename, row.version,
                              row.database,           row.company};
    for (int c = 0; c < 6; ++c) grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    grid->item(r, 1)->setData(Qt::UserRole, row.data);
  }
}
