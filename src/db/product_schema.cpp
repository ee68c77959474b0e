/*
 * Builds the SQL text for the product's settings, versions and session count from the names the
 * header declares, and reads the newest version through a dataset the caller supplies. Only
 * ReadProductVersion touches the database; the other functions just return strings.
 */
#include "db/product_schema.h"

#include <exception>

#include "common/app_names.h"
#include "common/sql_text.h"
#include "db/db.h"

namespace {

// Quotes doubled; the keys are ASCII.
std::string PlainLiteral(const std::string& text) {
  // Each single quote is doubled inside the surrounding quotes, so O'Neil becomes 'O''Neil'.
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string SettingRowQuery(const std::string& key) {
  return std::string("select * from ") + kSettingsTable + " where " + kSettingsKeyColumn + "=" +
         PlainLiteral(key);
}

std::string SettingValueQuery(const std::string& database, const std::string& key) {
  return std::string("SELECT ") + kSettingsValueColumn + " FROM " + QuoteIdentifier(database) +
         ".[dbo].[" + kSettingsTable + "] WHERE " + kSettingsKeyColumn + " = " + QuoteString(key);
}

std::string SettingsRowCountQuery() {
  return std::string("SELECT count(*) AS settingsRows FROM ") + kSettingsTable;
}

std::string VersionQuery(const std::string& database) {
  return "SELECT version FROM " + QuoteIdentifier(database) + ".[dbo].[versions] ORDER BY ID DESC";
}

TProductVersion ReadProductVersion(TDbDataSet& ds) {
  TProductVersion out;
  try {
    // The dataset is closed first, so it may arrive in any state. A std::exception at any step
    // clears the version and keeps its trace text, and the dataset is closed again on both paths.
    ds.Close();
    ds.SetCommandText(kVersionsQuery);
    ds.Open();
    ds.First();
    out.version = ds.FieldByName(kVersionColumn).AsString();
  } catch (const std::exception& e) {
    out.version.clear();
    out.failure = ErrorTraceText(e);
  }
  ds.Close();
  return out;
}

std::string ProductUserCountQuery() {
  // AppName becomes a LIKE prefix: every sysprocesses row whose program_name begins with it is
  // counted.
  return std::string("SELECT count(*) as ") + kUserCountColumn +
         " from master.dbo.sysprocesses where program_name like '" + AppName + "%'";
}
