#pragma once
// The product's own tables, and the server's view of its sessions and databases, as the programs
// query them: each statement written once, in the words the product's databases (and the tests'
// stand-in server) answer.

#include <string>

class TDbDataSet;

// The settings table: a key column and a value column.
inline constexpr const char* kSettingsTable = "xec0fb39b7ee4f593";
inline constexpr const char* kSettingsKeyColumn = "xb328303928dee78d";
inline constexpr const char* kSettingsValueColumn = "xfa550e76e8e12ec8";

// Every column of the current database's settings row of key. A plain '...' literal: the same
// statement serves the Access driver, which knows no N'...' literals.
std::string SettingRowQuery(const std::string& key);
// The value column of key's row in the settings table of database (a server's company).
std::string SettingValueQuery(const std::string& database, const std::string& key);
// How many rows the current database's settings table holds, as column settingsRows.
std::string SettingsRowCountQuery();

// The current database's versions, newest first; the version is column kVersionColumn.
inline constexpr const char* kVersionsQuery = "SELECT * FROM Versions ORDER BY ID DESC";
inline constexpr const char* kVersionColumn = "Version";
// The version column of database's versions, newest first (column "version").
std::string VersionQuery(const std::string& database);

// The product's database version: the newest row's version, or why it could not be read.
struct TProductVersion {
  std::string version;  // empty when the table holds no row or could not be read
  std::string failure;  // the reason when it could not be read
};
// Leaves ds closed. Never throws.
TProductVersion ReadProductVersion(TDbDataSet& ds);

// The product's sessions on the server (program name beginning with the product's name), as
// column kUserCountColumn.
std::string ProductUserCountQuery();
inline constexpr const char* kUserCountColumn = "usersCount";

// The server's databases named as the product names its companies' ("vindle", "vindle_...").
inline constexpr const char* kCompanyListQuery =
    "select * from master.dbo.sysdatabases where  name like 'vindle'  OR name like 'vindle_%'";
