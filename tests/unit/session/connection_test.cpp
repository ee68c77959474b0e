/*
 * Tests how a working state becomes an OLE DB connection string: typed logins, Access files, and
 * the deployment's scrambled built-in strings, with each value checked by parsing the text back.
 * They also cover the scramble format the deployment strings use, how a server instance is judged
 * local, and the user count and connection teardown. SetUp loads the shipped deployment file
 * before every test, so any test that calls SetDeployment affects only itself.
 */
#include "session/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/deployment_settings.h"
#include "common/platform.h"
#include "db/connection_string.h"
#include "standin.h"

namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  // Undoes whatever SetDeployment an earlier test made.
  void SetUp() override { SetDeployment(LoadDeploymentSettings(ShippedDeploymentFile())); }
};

// "<missing>" marks an absent key, so it never matches a value. The empty-value case expects ""
// and would otherwise pass with no attribute at all.
std::string Attr(const std::string& text, const std::string& key) {
  return FindOleDbAttribute(ParseOleDbConnectionString(text), key).value_or("<missing>");
}

TEST_F(ConnectionTest, OwnSqlLoginInOrder) {
  TWorkingState w;
  w.useBuiltInConnectionStrings = false;
  w.serverOrFile = "srv\\INST";
  w.sqlLogin = "sa";
  w.sqlPassword = "pw";
  // A typed login gives exactly this order, with no trailing ';' and no Initial Catalog.
  EXPECT_EQ(BuildConnectionString(w),
            "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=pw;"
            "Data Source=srv\\INST");
}

// Values with ';', a quote, or a leading or trailing blank are quoted. Double quotes are used
// unless the value holds only '"', and a '"' inside double quotes is doubled. Inner blanks, '='
// and the empty value stay bare.
TEST_F(ConnectionTest, ValuesAreQuotedByOleDbRules) {
  struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"a;b", "\"a;b\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "\"both ' and \"\"\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"in side", "in side"},
      {"", ""},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatOleDbValue(c.value), c.written) << c.value;
    TWorkingState w;
    w.useBuiltInConnectionStrings = false;
    w.sqlLogin = c.value;
    w.sqlPassword = c.value;
    w.serverOrFile = c.value;
    // What the provider reads back is the value as typed, each as one attribute.
    const std::string text = BuildConnectionString(w);
    EXPECT_EQ(Attr(text, "User ID"), c.value) << text;
    EXPECT_EQ(Attr(text, "Password"), c.value) << text;
    EXPECT_EQ(Attr(text, "Data Source"), c.value) << text;
    // Provider, Persist Security Info, User ID, Password and Data Source: no value may split into
    // further attributes.
    EXPECT_EQ(ParseOleDbConnectionString(text).size(), 5u) << text;
  }
}

TEST_F(ConnectionTest, AccessWithAndWithoutUser) {
  TWorkingState w;
  w.dbType = TDbKind::Access;
  w.serverOrFile = "/data/firm;1/db.mdb";
  // A login of only blanks counts as none. The typed password is then ignored and the deployment's
  // Access password is sent.
  w.sqlLogin = "  \t";
  w.sqlPassword = "ignored";
  EXPECT_EQ(BuildConnectionString(w),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/data/firm;1/db.mdb\";"
            "Persist Security Info=False;Jet OLEDB:Database Password=" +
                Deployment().AccessDbPassword);
  w.sqlLogin = " admin ";
  w.sqlPassword = " secret ";
  // The login is trimmed but the password keeps its blanks, so it is quoted.
  EXPECT_EQ(BuildConnectionString(w),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/data/firm;1/db.mdb\";"
            "Persist Security Info=False;User ID=admin;Password=\" secret \"");
  // The built-in strings are for SQL Server only.
  w.useBuiltInConnectionStrings = true;
  EXPECT_EQ(Attr(BuildConnectionString(w), "Provider"), "Microsoft.Jet.OLEDB.4.0");
}

TEST_F(ConnectionTest, UnknownKindGivesEmptyTextAndNoConnection) {
  TWorkingState w;
  // A kind outside the known ones gives no string, and opening fails with an error text.
  w.dbType = static_cast<TDbKind>(3);
  EXPECT_EQ(BuildConnectionString(w), "");
  std::string error;
  EXPECT_FALSE(OpenWorkConnection(w, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ConnectionTest, ShippedBuiltInStrings) {
  TWorkingState w;  // SQL Server, built-in strings, pwd_ver 1
  const std::string def = BuildConnectionString(w);
  // The deployment's block is one byte longer than the text: its closing zero.
  EXPECT_EQ(def.size() + 1, Deployment().DefaultConnectionString.size());
  EXPECT_EQ(Attr(def, "Provider"), "SQLOLEDB.1");
  EXPECT_EQ(Attr(def, "Initial Catalog"), "vindle");
  EXPECT_EQ(Attr(def, "Data Source"), "(local)\\KERVOLUNDV");

  w.serverOrFile = "ignored\\X";  // takes no part with the built-in strings
  EXPECT_EQ(BuildConnectionString(w), def);

  // Version 2 takes the alternate string and cuts it before "Initial", dropping the catalog and
  // everything after it.
  w.connectionStringVersion = 2;
  const std::string alt = BuildConnectionString(w);
  const std::string whole = UnscrambleText(Deployment().AlternateConnectionString);
  EXPECT_EQ(whole.size() + 1, Deployment().AlternateConnectionString.size());
  ASSERT_NE(whole.find("Initial"), std::string::npos);
  EXPECT_EQ(alt, whole.substr(0, whole.find("Initial")));
  EXPECT_EQ(alt.find("Initial"), std::string::npos);
  EXPECT_EQ(Attr(alt, "Data Source"), "(local)\\KERVOLUNDV");
  EXPECT_EQ(Attr(alt, "Provider"), "SQLOLEDB.1");
}

TEST_F(ConnectionTest, AlternateWithoutInitialIsKeptWhole) {
  TDeploymentSettings d = Deployment();
  d.AlternateConnectionString = ScrambleText("Provider=SQLOLEDB.1;Data Source=x");
  SetDeployment(d);
  TWorkingState w;
  w.connectionStringVersion = 2;
  // Without "Initial" the alternate string is used whole.
  EXPECT_EQ(BuildConnectionString(w), "Provider=SQLOLEDB.1;Data Source=x");
}

TEST_F(ConnectionTest, UnscrambleRoundTripAndStopsAtZero) {
  for (const std::string text : {"", "a", "Provider=SQLOLEDB.1;Password=\"p;w\"", "Zażółć"}) {
    std::vector<uint8_t> block = ScrambleText(text);
    // The extra byte is the closing zero, and Unscramble stops there.
    EXPECT_EQ(block.size(), text.size() + 1);
    EXPECT_EQ(UnscrambleText(block), text);
    // Padding after the closing zero byte is not text.
    block.insert(block.end(), {0x41, 0x42, 0x43});
    EXPECT_EQ(UnscrambleText(block.data(), block.size()), text);
  }
  // The key runs over the scrambled bytes: one changed byte garbles what follows it.
  std::vector<uint8_t> block = ScrambleText("abcdef");
  // The key depends only on earlier scrambled bytes, so "ab" survives and the bytes from index 2
  // on change.
  block[2] ^= 1;
  const std::string garbled = UnscrambleText(block);
  EXPECT_EQ(garbled.substr(0, 2), "ab");
  EXPECT_NE(garbled.substr(0, 6), "abcdef");
}

// Blocks that are not UTF-8 hold 8-bit text in the system code page.
TEST_F(ConnectionTest, UnscrambleReadsOtherBlocksInTheSystemCodePage) {
  // LC_ALL is put back afterwards, so later tests in this process keep their locale. Each locale
  // is paired with the text its code page should give.
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved ? saved : "";
  struct Case {
    const char* locale;
    std::string bytes, text;
  };
  for (const Case& c : {Case{"pl_PL.UTF-8", "Has\xB3o \xBF\xF3\xB3w", "Hasło żółw"},
                        Case{"C", "P\x80 \xE9", "P€ é"}}) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(UnscrambleText(ScrambleText(c.bytes)), c.text) << c.locale;
  }
  if (saved)
    setenv("LC_ALL", before.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST_F(ConnectionTest, UnscrambleFollowsItsConstants) {
  // key 0x1234: first output byte is input ^ 0x12; then key = (key + in) * mul + add.
  TDeploymentSettings d = Deployment();
  d.UnscrambleStart = 0x1234;
  d.UnscrambleMultiplier = 3;
  d.UnscrambleAddend = 7;
  SetDeployment(d);
  // Traced: in0 is 0x59; key1 = (0x1234 + 0x59) * 3 + 7 = 0x37AE; in1 = 'R' ^ 0x37 = 0x65; key2 =
  // 0x37AE + 0x65 = 0x3813, times 3 plus 7 = 0xA840; in2 = 0xA8, which decodes to zero and ends
  // the text, so 0x55 is never read.
  const uint8_t in0 = 'K' ^ 0x12;
  const uint16_t key1 = static_cast<uint16_t>((0x1234 + in0) * 3 + 7);
  const uint8_t in1 = static_cast<uint8_t>('R' ^ (key1 >> 8));
  const uint16_t key2 = static_cast<uint16_t>((key1 + in1) * 3 + 7);
  const uint8_t in2 = static_cast<uint8_t>(0 ^ (key2 >> 8));
  const uint8_t block[] = {in0, in1, in2, 0x55};
  EXPECT_EQ(UnscrambleText(block, sizeof(block)), "KR");
}

// "(local)\" must match in that exact case, the computer name matches in any case, and an instance
// part after '\' is required. Loopback addresses, localhost and ports are not local.
TEST_F(ConnectionTest, IsLocalServerCases) {
  const std::string me = ComputerName();
  ASSERT_FALSE(me.empty());
  std::string lower = me;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct {
    std::string instance;
    bool local;
  } cases[] = {
      {"(local)\\KERVOLUNDV", true},
      {"(local)\\", true},
      {"(LOCAL)\\KERVOLUNDV", false},
      {me + "\\KERVOLUNDV", true},
      {lower + "\\inst", true},
      {me, false},
      {"(local)", false},
      {"otherhost-" + me + "\\KERVOLUNDV", false},
      {"127.0.0.1\\KERVOLUNDV", false},
      {"localhost\\KERVOLUNDV", false},
      {me + ",1433", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalServer(c.instance), c.local) << c.instance;
}

TEST_F(ConnectionTest, AccessHasNoUsersAndSendsNothing) {
  TWorkingState w;
  w.dbType = TDbKind::Access;
  // No connection behind the command: any query would fail, and the failure says why.
  EXPECT_EQ(ConnectedUserCount(w).count, 0);
  EXPECT_EQ(ConnectedUserCount(w).failure, "");
  w.dbType = TDbKind::SqlServer;
  const TProductUsers unknown = ConnectedUserCount(w);
  EXPECT_EQ(unknown.count, 0);
  // SQL Server with no connection also gives 0, but the failure text tells an unknown count from
  // no users.
  EXPECT_NE(unknown.failure, "");
}

TEST_F(ConnectionTest, DropConnectionClearsEveryReference) {
  TWorkingState w;
  // With no connection, DropConnection does nothing.
  DropConnection(w);  // nothing there: nothing happens
  w.dbConnection = std::make_unique<TDbConnection>();
  w.dbCommand.SetConnection(w.dbConnection.get());
  w.dbDataSet.SetConnection(w.dbConnection.get());
  DropConnection(w);
  EXPECT_EQ(w.dbConnection, nullptr);
  // The command and the data set no longer point at the released connection.
  EXPECT_EQ(w.dbCommand.Connection(), nullptr);
  EXPECT_EQ(w.dbDataSet.Connection(), nullptr);
}

}  // namespace
