#pragma once
// The catalogue of company databases on the server: one entry per database named vindle or
// vindle_..., with the company's short name and the newest schema version found inside it.

#include <memory>
#include <string>
#include <vector>

struct TWorkingState;

struct CompanyEntry {
  std::string shortCompanyName;  // short company name from the settings table; empty when none
  std::string databaseName;      // as the server lists it
  std::string version;           // newest row of the versions table; empty when none
};

// One line of a choice list: the text shown and the entry it stands for.
struct CompanyLine {
  std::string text;
  const CompanyEntry* entry = nullptr;
};

class CompanyCatalogue {
 public:
  // Borrows the shared connection, command and dataset of the working state.
  explicit CompanyCatalogue(TWorkingState& state);
  CompanyCatalogue();

  int count() const { return static_cast<int>(entries_.size()); }
  // Rebuilds the catalogue; true when the listing query ran.
  bool refresh();
  // Replaces lines with one line per entry that has a version; each line points at its entry,
  // which lives as long as this manager and until the next refresh.
  void listOffered(std::vector<CompanyLine>& lines) const;

  const std::vector<std::unique_ptr<CompanyEntry>>& entries() const { return entries_; }

 private:
  std::string displayName(int idx) const;
  void readEntry(CompanyEntry& rec);

  TWorkingState& state_;
  std::vector<std::unique_ptr<CompanyEntry>> entries_;
};

// The name under which a company database is offered (exposed for tests of the rules).
std::string CompanyDisplayName(const CompanyEntry& rec);
