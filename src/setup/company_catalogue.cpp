/*
 * Lists the company databases on the work connection and reads each one's short name and version
 * through the shared command and dataset. refresh fills the list in two passes, and displayName
 * and listOffered then read it. The entries belong to the catalogue and are cleared at the next
 * refresh.
 */
#include "setup/company_catalogue.h"

#include <exception>

#include "common/trace.h"
#include "db/db.h"
#include "db/product_schema.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"

namespace {

constexpr const char* kShortNameKey = "skrocona_nazwa_firmy_podm";
constexpr const char* kCompanyPrefix = "vindle_";
// This must equal the length of kCompanyPrefix.
constexpr size_t kCompanyPrefixLength = 7;

// Blanks and control characters, as the product's own trimming treats them.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Runs sql; false when it gave no rows, otherwise the first row's column goes into out.
bool FirstValue(TDbCommand& cmd, TDbDataSet& ds, const std::string& sql, const std::string& column,
                std::string& out) {
  cmd.SetCommandText(sql);
  ds.Attach(cmd.Execute());
  if (ds.RecordCount() < 1) return false;
  ds.First();
  out = ds.FieldByName(column).AsString();
  return true;
}

}  // namespace

std::string CompanyDisplayName(const CompanyEntry& rec) {
  // A non-blank short name wins and is returned untrimmed.
  if (!Trim(rec.shortCompanyName).empty()) return rec.shortCompanyName;
  const std::string n = AsciiLower(Trim(rec.databaseName));
  if (n == "vindle") return LangStore().Text(TextId::MainCompanyName);
  // The prefix is matched on the trimmed lower-case name but cut from the original, so the rest
  // keeps its case. A name equal to the prefix alone falls through.
  if (n.size() > kCompanyPrefixLength && n.compare(0, kCompanyPrefixLength, kCompanyPrefix) == 0)
    return rec.databaseName.substr(kCompanyPrefixLength);
  return n;
}

CompanyCatalogue::CompanyCatalogue(TWorkingState& state) : state_(state) {}
CompanyCatalogue::CompanyCatalogue() : state_(Work()) {}

bool CompanyCatalogue::refresh() {
  // Emptied first, so a failed refresh leaves nothing stale behind.
  entries_.clear();
  if (state_.dbType == TDbKind::Access) return false;
  if (!state_.dbConnection || !state_.dbConnection->Connected()) return false;

  TDbCommand& cmd = state_.dbCommand;
  TDbDataSet& ds = state_.dbDataSet;
  try {
    cmd.SetCommandText(kCompanyListQuery);
    ds.Attach(cmd.Execute());
    // All names are read before any entry is, because readEntry reuses the same command and
    // dataset and would replace this result.
    ds.First();
    while (!ds.Eof()) {
      auto rec = std::make_unique<CompanyEntry>();
      rec->databaseName = ds.FieldByName("name").AsString();
      entries_.push_back(std::move(rec));
      ds.Next();
    }
  } catch (const std::exception& e) {
    Trace("catalogue", "listing the company databases failed: " + ErrorTraceText(e));
    entries_.clear();
    return false;
  }

  for (auto& rec : entries_) {
    // One broken company database must not hide the others.
    try {
      readEntry(*rec);
    } catch (const std::exception& e) {
      Trace("catalogue", "reading " + rec->databaseName + " failed: " + ErrorTraceText(e));
      // A failed entry keeps its name but loses its version, so listOffered leaves it out.
      rec->shortCompanyName.clear();
      rec->version.clear();
    }
  }
  return true;
}

void CompanyCatalogue::readEntry(CompanyEntry& rec) {
  TDbCommand& cmd = state_.dbCommand;
  TDbDataSet& ds = state_.dbDataSet;
  // The dataset is closed before the queries. Each query fills its field only when it returns a
  // row, so a missing setting leaves the field as it was.
  ds.Close();
  std::string value;
  if (FirstValue(cmd, ds, SettingValueQuery(rec.databaseName, kShortNameKey), kSettingsValueColumn,
                 value))
    rec.shortCompanyName = value;
  if (FirstValue(cmd, ds, VersionQuery(rec.databaseName), "version", value)) rec.version = value;
}

std::string CompanyCatalogue::displayName(int idx) const {
  // An index out of range gives empty text.
  if (idx < 0 || idx >= count()) return std::string();
  return CompanyDisplayName(*entries_[static_cast<size_t>(idx)]);
}

void CompanyCatalogue::listOffered(std::vector<CompanyLine>& lines) const {
  lines.clear();
  for (int i = 0; i < count(); ++i) {
    const CompanyEntry& rec = *entries_[static_cast<size_t>(i)];
    // Only entries whose version could be read are offered. Each line's pointer stays valid until
    // the next refresh clears entries_.
    if (rec.version.empty()) continue;
    lines.push_back({displayName(i), &rec});
  }
}
