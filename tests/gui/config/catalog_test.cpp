// The company catalogue against a server whose company databases are made to measure.

#include <gtest/gtest.h>

#include <algorithm>

#include "config_test_support.h"
#include "db/db.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "setup/company_catalogue.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;
// A settings table that holds a row but no short company name, so the display name has to come
// from the database name.
const std::map<std::string, std::string> kNoRow{{"katalog_archiwum", "/tmp/"}};

// TearDown resets the working state so the connection that Connect opens does not carry into the
// next test.
class CatalogTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetWorkingState(); }

  // The shared connection open on master with the test login, as the flow leaves it.
  void Connect(ConfigServer& server) {
    // This fills the shared working state the way the configuration flow would. Every field that
    // BuildConnectionString reads is set before the string is built. The command and the data set
    // are attached only once the connection is open.
    TWorkingState& w = Work();
    w.dbType = TDbKind::SqlServer;
    w.useBuiltInConnectionStrings = false;
    w.serverOrFile = server.ServerText();
    w.sqlLogin = ConfigServer::kUser;
    w.sqlPassword = ConfigServer::kPassword;
    w.dbConnection = std::make_unique<TDbConnection>();
    w.dbConnection->SetConnectionString(BuildConnectionString(w));
    w.dbConnection->SetDefaultDatabase("master");
    w.dbConnection->Open();
    w.dbCommand.SetConnection(w.dbConnection.get());
    w.dbDataSet.SetConnection(w.dbConnection.get());
  }

  // Reduces the offered lines to their texts, so that a whole list can be compared in one
  // expectation.
  static std::vector<std::string> Texts(const std::vector<CompanyLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
  }
};

TEST_F(CatalogTest, ListsCompanyDatabasesWithTheirDisplayNames) {
  // Of these eleven databases, "other" and "xvindle" are not company databases, which leaves nine
  // to count. Three are not offered: the one without a versions table, the one with an empty
  // versions table and the one without a settings table. That leaves six lines. The bracket and
  // quote in vindle_It]s'q check that such a name is still read.
  ConfigServer server({
      {"vindle", kNoRow, Versions{{1, "5.1.0.0"}}},
      {"Vindle_Nord", kNoRow, Versions{{1, "5.0.0.0"}, {7, "5.7.0.0"}, {3, "5.3.0.0"}}},
      {"vindle_", kNoRow, Versions{{1, "1"}}},
      {"vindle2", kNoRow, Versions{{1, "1"}}},
      {"vindle_Sud", {{"skrocona_nazwa_firmy_podm", "Sud Trans "}}, Versions{{1, "1"}}},
      {"vindle_NoVersions", {{"skrocona_nazwa_firmy_podm", "Hidden"}}, std::nullopt},
      {"vindle_EmptyVersions", kNoRow, Versions{}},
      {"vindle_NoSettingsTable", {}, Versions{{1, "1"}}},
      {"vindle_It]s'q", {{"skrocona_nazwa_firmy_podm", "Quoted"}}, Versions{{2, "2"}}},
      {"other", {}, Versions{{1, "1"}}},
      {"xvindle", {}, Versions{{1, "1"}}},
  });
  Connect(server);
  CompanyCatalogue manager;
  ASSERT_TRUE(manager.refresh());
  // Every company database counts, also those without a version; the others do not.
  EXPECT_EQ(manager.count(), 9);

  // The stale line and the size check below show that listOffered replaces the list instead of
  // appending to it.
  std::vector<CompanyLine> lines{{"stale", nullptr}};
  manager.listOffered(lines);
  // Lines keep the server's listing order. The product database itself shows as the main company
  // name, and "Sud Trans " keeps its trailing blank.
  EXPECT_EQ(Texts(lines),
            (std::vector<std::string>{LangStore().Text(TextId::MainCompanyName), "Nord", "vindle_",
                                      "vindle2", "Sud Trans ", "Quoted"}));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].entry->databaseName, "Vindle_Nord");
  // The version rows have IDs 1, 7 and 3 in that order, so 7 is neither the first row nor the
  // last.
  EXPECT_EQ(lines[1].entry->version, "5.7.0.0");  // the row with the highest ID
  EXPECT_EQ(lines[5].entry->databaseName, "vindle_It]s'q");
  EXPECT_EQ(lines[5].entry->shortCompanyName, "Quoted");

  // A database without a versions table, or whose settings table cannot be read, keeps its
  // place but is not offered.
  const auto& entries = manager.entries();
  auto noVersions = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e->databaseName == "vindle_NoVersions";
  });
  ASSERT_NE(noVersions, entries.end());
  EXPECT_EQ((*noVersions)->version, "");
  EXPECT_EQ((*noVersions)->shortCompanyName, "");  // cleared with the failed entry
  auto noSettings = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e->databaseName == "vindle_NoSettingsTable";
  });
  ASSERT_NE(noSettings, entries.end());
  EXPECT_EQ((*noSettings)->version, "");
}

// Both databases count, but neither has a version row, so nothing is offered.
TEST_F(CatalogTest, NoDatabaseWithAVersionGivesAnEmptyList) {
  ConfigServer server({{"vindle_A", kNoRow, std::nullopt}, {"vindle_B", kNoRow, Versions{}}});
  Connect(server);
  CompanyCatalogue manager;
  ASSERT_TRUE(manager.refresh());
  EXPECT_EQ(manager.count(), 2);
  std::vector<CompanyLine> lines;
  manager.listOffered(lines);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CatalogTest, RefusesAccessModeAndAClosedConnectionAndEmptiesItself) {
  ConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}}});
  Connect(server);
  CompanyCatalogue manager;
  ASSERT_TRUE(manager.refresh());
  EXPECT_EQ(manager.count(), 1);

  // Only the kind changes and the connection stays open, so the refusal comes from the kind alone.
  Work().dbType = TDbKind::Access;
  EXPECT_FALSE(manager.refresh());
  EXPECT_EQ(manager.count(), 0);

  // The kind is set back so that the closed connection is the only cause of this second refusal.
  Work().dbType = TDbKind::SqlServer;
  Work().dbConnection->Close();
  EXPECT_FALSE(manager.refresh());
  EXPECT_EQ(manager.count(), 0);
}

TEST(CompanyDisplayName, Rules) {
  struct Case {
    std::string shortName, databaseName, expected;
  };
  // A short name is taken as it stands unless it is blank. A database name equal to "vindle",
  // ignoring case and surrounding white space, gives the main company name. A "vindle_" prefix is
  // dropped and the rest keeps its case. "vindle_" alone is kept whole. A name without the
  // underscore is lowered.
  const std::vector<Case> cases = {
      {"Firma ", "vindle_X", "Firma "},  // kept exactly, trailing blank included
      {"  \t", "vindle_X", "X"},         // blank short name falls back
      {"", "VINDLE", LangStore().Text(TextId::MainCompanyName)},
      {"", " vindle\t", LangStore().Text(TextId::MainCompanyName)},
      {"", "Vindle_Nord", "Nord"},  // letter case as listed
      {"", "vindle_", "vindle_"},
      {"", "Vindle2", "vindle2"},  // lowered
      {"", "vindle_Łódź", "Łódź"},
  };
  for (const Case& c : cases) {
    CompanyEntry rec{c.shortName, c.databaseName, "1"};
    // The database name names the failing case.
    EXPECT_EQ(CompanyDisplayName(rec), c.expected) << c.databaseName;
  }
}

}  // namespace
