#pragma once
// The catalogue of company databases on the server: one entry per database named vindle or
// vindle_..., with the company's short name and the newest schema version found inside it.

#include <memory>
#include <string>
#include <vector>

struct TWorkingState;

struct TPodmiotRec {
  std::string skrNazwaFimy;  // short company name from the settings table; empty when none
  std::string dbName;        // as the server lists it
  std::string version;       // newest row of the versions table; empty when none
};

// One line of a choice list: the text shown and the entry it stands for.
struct TPodmiotLine {
  std::string text;
  const TPodmiotRec* podmiot = nullptr;
};

class TPodmiotManager {
 public:
  // Borrows the shared connection, command and dataset of the working state.
  explicit TPodmiotManager(TWorkingState& state);
  TPodmiotManager();

  int podmiotCount() const { return static_cast<int>(lPodmioty.size()); }
  // Rebuilds the catalogue; true when the listing query ran.
  bool updatePodmioty();
  // Replaces sl with one line per entry that has a version; each line points at its entry,
  // which lives as long as this manager and until the next refresh.
  void listPodmioty(std::vector<TPodmiotLine>& sl) const;

  const std::vector<std::unique_ptr<TPodmiotRec>>& Entries() const { return lPodmioty; }

 private:
  std::string getPodmiotNazwaFirmy(int idx) const;
  void readEntry(TPodmiotRec& rec);

  TWorkingState& state_;
  std::vector<std::unique_ptr<TPodmiotRec>> lPodmioty;
};

// The name under which a company database is offered (exposed for tests of the rules).
std::string PodmiotDisplayName(const TPodmiotRec& rec);
