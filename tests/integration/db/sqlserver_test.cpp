// The database layer through the real FreeTDS driver against the stand-in SQL Server.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connection.h"
#include "connection_string.h"
#include "odbc_handle.h"
#include "standin.h"
#include "thread.h"

namespace fs = std::filesystem;

namespace {

const std::string kUser = "krt";
const std::string kPassword = "Pw;x'\"1";  // needs quoting on both the OLE DB and ODBC side

class SqlServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(std::vector<std::string> extra) {
    standin_.reset();
    std::vector<std::string> args = {"--seed-demo", "--login", kUser + ":" + kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    standin_ = std::make_unique<TStandin>(dir_ / "data", args);
    UseTestDeployment(standin_->ServerText(), kUser, kPassword);
  }

  // The working state set for the own-login inputs of the configuration window.
  void OwnLogin(TWorkingState& w, const std::string& password = kPassword) {
    w.dbType = 1;
    w.CheckBox2 = false;
    w.Edit1 = standin_->ServerText();
    w.Edit2 = kUser;
    w.Edit3 = password;
  }

  std::shared_ptr<TDbRows> Run(TWorkingState& w, const std::string& sql) {
    w.ADOCommand1.SetCommandText(sql);
    return w.ADOCommand1.Execute();
  }

  std::string CurrentDatabase(TDbConnection& c) {
    // Tables of the seeded company databases exist only there.
    try {
      c.Run("select * from xec0fb39b7ee4f593", 30);
      return "company";
    } catch (const TDbError&) {
      return "other";
    }
  }

  TTempDir dir_;
  std::unique_ptr<TStandin> standin_;
};

// A second client that identifies itself as the product, over plain ODBC.
class TProductClient {
 public:
  explicit TProductClient(int port) {
    env_ = TOdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = TOdbcHandle(SQL_HANDLE_DBC, env_.get());
    std::string text = "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(port) +
                       ";UID=" + kUser + ";PWD=" + OdbcValue(kPassword) +
                       ";APP=kervolund Vindle;TDS_Version=7.4;";
    SQLRETURN rc = SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    connected_ = OdbcOk(rc);
  }
  ~TProductClient() {
    if (connected_) SQLDisconnect(dbc_.get());
  }
  bool Connected() const { return connected_; }

 private:
  TOdbcHandle env_, dbc_;
  bool connected_ = false;
};

TEST_F(SqlServerTest, GoodAndBadLogin) {
  TWorkingState w;
  OwnLogin(w);
  std::string error;
  ASSERT_TRUE(OpenWorkConnection(w, &error)) << error;
  EXPECT_TRUE(w.ADOConnection1->Connected());
  EXPECT_EQ(w.ADOCommand1.Connection(), w.ADOConnection1.get());
  EXPECT_EQ(w.ADODataSet1.Connection(), nullptr);
  EXPECT_EQ(Run(w, "select name from master.dbo.sysdatabases where name = N'vindle'")->rows.size(),
            1u);
  DropConnection(w);
  EXPECT_EQ(w.ADOConnection1, nullptr);

  TWorkingState bad;
  OwnLogin(bad, "wrong-password-123");
  EXPECT_FALSE(OpenWorkConnection(bad, &error));
  EXPECT_NE(error.find("Login failed"), std::string::npos) << error;
  EXPECT_EQ(error.find("wrong-password-123"), std::string::npos) << error;

  TDbConnection c;
  c.SetConnectionString(BuildConnectionString(bad));
  try {
    c.Open();
    ADD_FAILURE() << "bad login accepted";
  } catch (const TDbError& e) {
    EXPECT_EQ(e.NativeError(), 18456);
    EXPECT_FALSE(e.SqlState().empty());
  }
  EXPECT_FALSE(c.Connected());
}

TEST_F(SqlServerTest, UsersCountSeesProductClientsButNotItself) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  EXPECT_EQ(getConnUsersCount(w), 0);
  {
    TProductClient product(standin_->Port());
    ASSERT_TRUE(product.Connected());
    EXPECT_EQ(getConnUsersCount(w), 1);
    EXPECT_EQ(w.ADODataSet1.FieldByName("usersCount").AsInteger(), 1);
  }
  // The server notices the closed session shortly after.
  int count = -2;
  for (int i = 0; i < 100 && count != 0; ++i) {
    count = getConnUsersCount(w);
    if (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(count, 0);
}

TEST_F(SqlServerTest, UnreadableProcessListCountsAsError) {
  Start({"--fail", "sysprocesses"});
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  EXPECT_EQ(getConnUsersCount(w), -1);
}

TEST_F(SqlServerTest, DefaultDatabaseBeforeAndAfterOpen) {
  TDbConnection c;
  TWorkingState w;
  OwnLogin(w);
  c.SetConnectionString(BuildConnectionString(w));
  c.SetDefaultDatabase("vindle_Nord");
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "company");
  c.SetDefaultDatabase("master");
  EXPECT_EQ(CurrentDatabase(c), "other");
  c.SetDefaultDatabase("vindle");
  EXPECT_EQ(CurrentDatabase(c), "company");
  // A database that cannot be used fails at once and leaves the current one.
  EXPECT_THROW(c.SetDefaultDatabase("no_such_db"), TDbError);
  EXPECT_EQ(CurrentDatabase(c), "company");
  EXPECT_THROW(c.SetConnectionString("Provider=SQLOLEDB.1"), TDbError);
  c.Close();
  EXPECT_FALSE(c.Connected());
  // Closed: the name waits for the next open, which fails when it cannot be used.
  c.SetDefaultDatabase("no_such_db");
  EXPECT_THROW(c.Open(), TDbError);
  c.SetDefaultDatabase("");
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "other");
}

TEST_F(SqlServerTest, BuiltInStrings) {
  TWorkingState w;  // built-in strings, pwd_ver 1: the default string names vindle
  TDbConnection c;
  c.SetConnectionString(BuildConnectionString(w));
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "company");
  c.Close();
  // The alternate string is cut before "Initial": no database named, the login's default.
  w.pwd_ver = 2;
  const std::string alt = BuildConnectionString(w);
  EXPECT_EQ(alt.find("Initial"), std::string::npos);
  c.SetConnectionString(alt);
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "other");
  c.Close();
  // The work connection: default database master.
  ASSERT_TRUE(OpenWorkConnection(w));
  EXPECT_EQ(CurrentDatabase(*w.ADOConnection1), "other");
}

TEST_F(SqlServerTest, FailingStatementCarriesServerText) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  try {
    Run(w, "select * from dbo.no_such_table");
    ADD_FAILURE() << "no error";
  } catch (const TDbError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid object name"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
    EXPECT_EQ(e.NativeError(), 208);
    EXPECT_EQ(e.SqlState(), "42S02");
  }
  // An error in a later statement of a batch is not lost behind the first result.
  EXPECT_THROW(Run(w, "select 1 as a; select * from dbo.no_such_table"), TDbError);
  // Statements the server does not know are errors too.
  EXPECT_THROW(Run(w, "FROBNICATE EVERYTHING"), TDbError);
  // The connection stays usable.
  EXPECT_EQ(Run(w, "select 1 as a")->rows.size(), 1u);
}

TEST_F(SqlServerTest, FirstResultSetIsKeptAndMoreAreDrained) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  auto rows = Run(w,
                  "select name from master.dbo.sysdatabases where name = N'vindle'; "
                  "select name from master.dbo.sysdatabases");
  ASSERT_EQ(rows->columns, std::vector<std::string>{"name"});
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].value_or(""), "vindle");
  EXPECT_TRUE(Run(w, "USE master")->columns.empty());
}

TEST_F(SqlServerTest, AwkwardDatabaseNameRoundTrips) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  const std::string name = "vindle_we]ird'name;--";
  Run(w, "CREATE DATABASE " + QuoteIdentifier(name));
  auto rows = Run(w, "select name from master.dbo.sysdatabases where name = " + QuoteString(name));
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].value_or(""), name);
  Run(w, "USE " + QuoteIdentifier(name));
  w.ADOConnection1->SetDefaultDatabase("master");
  w.ADOConnection1->SetDefaultDatabase(name);
  const std::string file = dir_ / "it's ] here.bak";
  Run(w, "USE master");
  Run(w, "BACKUP DATABASE " + QuoteIdentifier(name) + " TO DISK = " + QuoteString(file) +
             " WITH INIT");
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "TAPE");
}

TEST_F(SqlServerTest, BackupIsCompleteWithItsMessagesDrained) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  w.ADOCommand1.SetCommandTimeout(600);
  const std::string file = dir_ / "bck.bak";
  Run(w, "BACKUP DATABASE [vindle] TO DISK = " + QuoteString(file) + " WITH INIT, STATS = 10");
  const auto& messages = w.ADOCommand1.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.front().find("percent processed"), std::string::npos) << messages.front();
  EXPECT_NE(messages.back().find("BACKUP DATABASE successfully processed"), std::string::npos)
      << messages.back();
  ASSERT_TRUE(fs::exists(file));
  // The server's own reading of the file: its file list.
  auto list = Run(w, "RESTORE FILELISTONLY FROM DISK = " + QuoteString(file));
  EXPECT_EQ(list->rows.size(), 2u);
}

TEST_F(SqlServerTest, FailingBackupIsAnError) {
  Start({"--fail", "backup"});
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  const std::string file = dir_ / "bck.bak";
  try {
    Run(w, "BACKUP DATABASE [vindle] TO DISK = " + QuoteString(file) + " WITH INIT, STATS = 10");
    ADD_FAILURE() << "reported as success";
  } catch (const TDbError& e) {
    EXPECT_NE(std::string(e.what()).find("terminating abnormally"), std::string::npos) << e.what();
  }
}

TEST_F(SqlServerTest, CommandTimeout) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  w.ADOCommand1.SetCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  try {
    Run(w, "WAITFOR DELAY '00:00:20'");
    ADD_FAILURE() << "no timeout";
  } catch (const TDbError& e) {
    EXPECT_EQ(e.SqlState(), "HYT00") << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  w.ADOCommand1.SetCommandTimeout(30);
  EXPECT_EQ(Run(w, "select 1 as a")->rows.size(), 1u);
  // Within its time the same statement succeeds.
  w.ADOCommand1.SetCommandTimeout(10);
  EXPECT_NO_THROW(Run(w, "WAITFOR DELAY '00:00:01'"));
}

class TWorker {
 public:
  TWorker(TDbCommand& cmd, TDbDataSet& ds) : cmd_(cmd), ds_(ds) {}
  ~TWorker() { thread_.WaitFor(); }
  void Start() { thread_.Start(); }
  void WaitFor() { thread_.WaitFor(); }
  std::string result;
  std::string error;

 private:
  void Execute() {
    try {
      cmd_.SetCommandText("select * from xec0fb39b7ee4f593 where xb328303928dee78d = " +
                          QuoteString("folder_roboczy"));
      ds_.Attach(cmd_.Execute());
      ds_.First();
      result = ds_.FieldByName("xfa550e76e8e12ec8").AsString();
    } catch (const std::exception& e) {
      error = e.what();
    }
  }

  TDbCommand& cmd_;
  TDbDataSet& ds_;
  TWorkerThread thread_{[this] { Execute(); }};
};

TEST_F(SqlServerTest, SharedObjectsFromWorkerThread) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  w.ADOConnection1->SetDefaultDatabase("vindle");
  TWorker worker(w.ADOCommand1, w.ADODataSet1);
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(worker.error, "");
  EXPECT_FALSE(worker.result.empty());
  // Back on this thread, the same objects go on working.
  EXPECT_EQ(Run(w, "select 1 as a")->rows.size(), 1u);
}

}  // namespace
