#pragma once
// The archive list: which archives of the archive folder are shown, in which order and how.

#include <QString>
#include <string>
#include <vector>

#include "common/db_kind.h"

class QTableWidget;

struct ArchiveRow {
  double dateValue = 0;  // date of the backup, for the order
  QString dateText;      // the same as the user's regional settings write it
  QString filename;
  QString version;  // type name, a blank and the database version
  QString database;
  QString company;
};

// Folder the archive list and an automatic backup use: the setting, or the root when empty.
std::string ArchiveFolderOrRoot(const std::string& folder);

// Archives of the kind databaseKind in folder, newest first: the archives of ArchivesInFolder,
// links to archives included.
std::vector<ArchiveRow> ScanArchiveFolder(const std::string& folder, TDbKind databaseKind);

// Short date, a blank and long time in the user's regional settings; the date alone at
// midnight.
QString RegionalDateTimeText(double dateValue);

// Six columns with their headers; call once.
void SetupArchiveGrid(QTableWidget* grid);
// The columns at their designed widths, each widened to its header where a translation needs it;
// the last one fills the rest of the list.
void SetArchiveColumnWidths(QTableWidget* grid, const int (&designed)[6]);
// Whether an archive of archiveDatabase restores over another database than databaseInUse (the
// server compares names without case). Never when no database is in use.
bool IsOtherDatabase(const QString& archiveDatabase, const QString& databaseInUse);
// Replaces the grid's rows; one empty row when rows is empty. The first row is the current one.
// Rows of another database than databaseInUse carry the warning icon and say so to the mouse and
// to screen readers, so another company's archive is seen before it is chosen.
void FillArchiveGrid(QTableWidget* grid, const std::vector<ArchiveRow>& rows,
                     const QString& databaseInUse = QString());
