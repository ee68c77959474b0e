// The database layer through the real FreeTDS driver against the stand-in SQL Server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/thread.h"
#include "db/connection_string.h"
#include "db/odbc_handle.h"
#include "product_session.h"
#include "session/connection.h"
#include "standin.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kUser = "krt";
// The ";" ends a value unless it is quoted, and both quote characters appear. This password
// therefore only works if both connection string forms quote it correctly.
const std::string kPassword = "Pw;x'\"1";  // needs quoting on both the OLE DB and ODBC side

class SqlServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(std::vector<std::string> extra) {
    standin_.reset();
    std::vector<std::string> args = {"--seed-demo", "--login", kUser + ":" + kPassword};
    // Test options come after the defaults: Start({"--fail", "backup"}) keeps the seeded databases
    // and the krt login and adds the fault.
    args.insert(args.end(), extra.begin(), extra.end());
    standin_ = std::make_unique<TStandin>(dir_ / "data", args);
    UseTestDeployment(standin_->ServerText(), kUser, kPassword);
  }

  // The working state set for the own-login inputs of the configuration window.
  void OwnLogin(TWorkingState& w, const std::string& password = kPassword) {
    // These fields stand for the own-login inputs. With useBuiltInConnectionStrings false, the
    // connection is built from them and not from the built-in strings.
    w.dbType = TDbKind::SqlServer;
    w.useBuiltInConnectionStrings = false;
    w.serverOrFile = standin_->ServerText();
    w.sqlLogin = kUser;
    w.sqlPassword = password;
  }

  // Goes through the working state's command, so it uses whatever connection OpenWorkConnection
  // attached to it. It returns the rows of the first result set.
  std::shared_ptr<TDbRows> Run(TWorkingState& w, const std::string& sql) {
    w.dbCommand.SetCommandText(sql);
    return w.dbCommand.Execute();
  }

  // Tells the database only by whether that table can be read. Any TDbError, for whatever reason,
  // counts as "other".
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

TEST_F(SqlServerTest, GoodAndBadLogin) {
  TWorkingState w;
  OwnLogin(w);
  std::string error;
  ASSERT_TRUE(OpenWorkConnection(w, &error)) << error;
  EXPECT_TRUE(w.dbConnection->Connected());
  EXPECT_EQ(w.dbCommand.Connection(), w.dbConnection.get());
  // OpenWorkConnection attaches the new connection to the command only; the dataset stays
  // unattached.
  EXPECT_EQ(w.dbDataSet.Connection(), nullptr);
  EXPECT_EQ(Run(w, "select name from master.dbo.sysdatabases where name = N'vindle'")->rows.size(),
            1u);
  DropConnection(w);
  EXPECT_EQ(w.dbConnection, nullptr);

  TWorkingState bad;
  OwnLogin(bad, "wrong-password-123");
  EXPECT_FALSE(OpenWorkConnection(bad, &error));
  EXPECT_NE(error.find("Login failed"), std::string::npos) << error;
  // The failure text comes from the server and must not repeat the password that was tried.
  EXPECT_EQ(error.find("wrong-password-123"), std::string::npos) << error;

  TDbConnection c;
  // The same bad settings through a bare connection, so that the TDbError itself can be checked:
  // native error 18456 and a non-empty SQLSTATE.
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
  // The test's own connection does not count, so nobody else is connected at first.
  EXPECT_EQ(ConnectedUserCount(w).count, 0);
  {
    // A second session with the same login, standing in for a product client; it closes at the end
    // of this block.
    TProductSession product(standin_->Port(), kUser + ":" + kPassword);
    ASSERT_TRUE(product.Connected());
    EXPECT_EQ(ConnectedUserCount(w).count, 1);
    // ConnectedUserCount leaves its query result in the working state's dataset, so the usersCount
    // field can be read directly.
    EXPECT_EQ(w.dbDataSet.FieldByName("usersCount").AsInteger(), 1);
  }
  // The server notices the closed session shortly after.
  int count = -2;
  for (int i = 0; i < 100 && count != 0; ++i) {
    count = ConnectedUserCount(w).count;
    if (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(count, 0);
}

TEST_F(SqlServerTest, UnreadableProcessListCountsAsError) {
  Start({"--fail", "sysprocesses"});
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  const TProductUsers users = ConnectedUserCount(w);
  EXPECT_EQ(users.count, 0);
  EXPECT_NE(users.failure.find("sysprocesses"), std::string::npos) << users.failure;
}

TEST_F(SqlServerTest, DefaultDatabaseBeforeAndAfterOpen) {
  TDbConnection c;
  TWorkingState w;
  OwnLogin(w);
  c.SetConnectionString(BuildConnectionString(w));
  // Set while still closed: the name is kept and applied after the login.
  c.SetDefaultDatabase("vindle_Nord");
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "company");
  // On an open connection the switch happens at once.
  c.SetDefaultDatabase("master");
  EXPECT_EQ(CurrentDatabase(c), "other");
  c.SetDefaultDatabase("vindle");
  EXPECT_EQ(CurrentDatabase(c), "company");
  // A database that cannot be used fails at once and leaves the current one.
  EXPECT_THROW(c.SetDefaultDatabase("no_such_db"), TDbError);
  EXPECT_EQ(CurrentDatabase(c), "company");
  // An open connection refuses a new connection string.
  EXPECT_THROW(c.SetConnectionString("Provider=SQLOLEDB.1"), TDbError);
  c.Close();
  EXPECT_FALSE(c.Connected());
  // Closed: the name waits for the next open, which fails when it cannot be used.
  c.SetDefaultDatabase("no_such_db");
  EXPECT_THROW(c.Open(), TDbError);
  // An empty name means the login's default database, which is not a company database.
  c.SetDefaultDatabase("");
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "other");
}

TEST_F(SqlServerTest, BuiltInStrings) {
  // A default working state uses the built-in strings with version 1.
  TWorkingState w;  // built-in strings, pwd_ver 1: the default string names vindle
  TDbConnection c;
  c.SetConnectionString(BuildConnectionString(w));
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "company");
  c.Close();
  // The alternate string is cut before "Initial": no database named, the login's default.
  w.connectionStringVersion = 2;
  const std::string alt = BuildConnectionString(w);
  // Without "Initial", the alternate string names no database, so the session starts in the
  // login's default.
  EXPECT_EQ(alt.find("Initial"), std::string::npos);
  c.SetConnectionString(alt);
  c.Open();
  EXPECT_EQ(CurrentDatabase(c), "other");
  c.Close();
  // The work connection: default database master.
  ASSERT_TRUE(OpenWorkConnection(w));
  EXPECT_EQ(CurrentDatabase(*w.dbConnection), "other");
}

TEST_F(SqlServerTest, FailingStatementCarriesServerText) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  try {
    Run(w, "select * from dbo.no_such_table");
    ADD_FAILURE() << "no error";
  } catch (const TDbError& e) {
    // The server's message text is kept, together with native error 208 and SQLSTATE 42S02.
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
  // Only the first result set is returned, one row for the single matching name. The full list
  // from the second query is read past, so it does not block the next statement.
  ASSERT_EQ(rows->columns, std::vector<std::string>{"name"});
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].value_or(""), "vindle");
  // A statement that returns no rows gives an empty column list.
  EXPECT_TRUE(Run(w, "USE master")->columns.empty());
}

TEST_F(SqlServerTest, AwkwardDatabaseNameRoundTrips) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  // The name holds "]", "'", ";" and "--", so it only round-trips if QuoteIdentifier and
  // QuoteString quote it correctly.
  const std::string name = "vindle_we]ird'name;--";
  Run(w, "CREATE DATABASE " + QuoteIdentifier(name));
  auto rows = Run(w, "select name from master.dbo.sysdatabases where name = " + QuoteString(name));
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].value_or(""), name);
  Run(w, "USE " + QuoteIdentifier(name));
  // Switching away and back checks that SetDefaultDatabase also takes the name.
  w.dbConnection->SetDefaultDatabase("master");
  w.dbConnection->SetDefaultDatabase(name);
  const std::string file = dir_ / "it's ] here.bak";
  Run(w, "USE master");
  Run(w, "BACKUP DATABASE " + QuoteIdentifier(name) + " TO DISK = " + QuoteString(file) +
             " WITH INIT");
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // A backup file begins with the four bytes "TAPE", so the file on disk is a real backup and not
  // just a file that happens to exist.
  EXPECT_EQ(std::string(magic, 4), "TAPE");
}

TEST_F(SqlServerTest, DatabaseNameTheDriverCannotTakeIsOpenedAfterLogin) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  // Put into a connection string as it is, "};" would end the value and "Database=master" would
  // add a setting of its own.
  const std::string name = "vindle};Database=master;x";
  Run(w, "CREATE DATABASE " + QuoteIdentifier(name));
  // Dropped because only w's fields are needed below: BuildConnectionString builds from them.
  DropConnection(w);

  TDbConnection c;
  c.SetConnectionString(BuildConnectionString(w));
  c.SetDefaultDatabase(name);
  // The connection logs in without a database and switches afterwards, so DB_NAME() returns the
  // exact name.
  c.Open();
  auto rows = c.Run("select DB_NAME() as name", 30);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].value_or(""), name);
  c.Close();

  c.SetDefaultDatabase("missing};db");
  // An unusable name of the same kind fails at Open and leaves the connection closed.
  EXPECT_THROW(c.Open(), TDbError);
  EXPECT_FALSE(c.Connected());
}

TEST_F(SqlServerTest, PasswordTheDriverCannotTakeGetsAClearMessage) {
  const std::string password = "open};sesame-42";
  Start({"--login", "other:" + password});
  TWorkingState w;
  OwnLogin(w, password);
  w.sqlLogin = "other";
  std::string error;
  EXPECT_FALSE(OpenWorkConnection(w, &error));
  // The error explains what the password contains that the driver cannot take, without quoting the
  // password itself.
  EXPECT_NE(error.find("password contains \"};\""), std::string::npos) << error;
  EXPECT_EQ(error.find("sesame"), std::string::npos) << error;
}

TEST_F(SqlServerTest, BackupIsCompleteWithItsMessagesDrained) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  // Set generously so that the backup is never cut short by the command's time limit.
  w.dbCommand.SetCommandTimeout(600);
  const std::string file = dir_ / "bck.bak";
  Run(w, "BACKUP DATABASE [vindle] TO DISK = " + QuoteString(file) + " WITH INIT, STATS = 10");
  // The server's informational messages stay on the command after Execute: "percent processed"
  // lines from STATS = 10, and the success line last.
  const auto& messages = w.dbCommand.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.front().find("percent processed"), std::string::npos) << messages.front();
  EXPECT_NE(messages.back().find("BACKUP DATABASE successfully processed"), std::string::npos)
      << messages.back();
  ASSERT_TRUE(fs::exists(file));
  // The server's own reading of the file: its file list.
  auto list = Run(w, "RESTORE FILELISTONLY FROM DISK = " + QuoteString(file));
  // The server reads the backup back and lists two files in it.
  EXPECT_EQ(list->rows.size(), 2u);
}

// A watched statement hands over each answer's messages as the driver delivers them (FreeTDS:
// all of them once the statement's DONE comes) and keeps its errors; a stop cancels it at once,
// and the server's backup leaves no file.
TEST_F(SqlServerTest, WatchedStatementSeesItsMessagesAndIsCancelledOnRequest) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  w.dbCommand.SetCommandTimeout(600);
  WriteFileBytes(standin_->DataDir() + "/standin-faults.json",
                 R"({"backup": {"mode": "slow", "seconds": 1}})");
  std::vector<std::vector<std::string>> deliveries;
  TStatementWatch watch;
  watch.onMessages = [&](const std::vector<std::string>& m) { deliveries.push_back(m); };
  const std::string file = dir_ / "watched.bak";
  w.dbCommand.SetCommandText("BACKUP DATABASE [vindle] TO DISK = " + QuoteString(file) +
                             " WITH STATS = 25");
  w.dbCommand.Execute(&watch);
  std::vector<std::string> delivered;
  for (const auto& d : deliveries) delivered.insert(delivered.end(), d.begin(), d.end());
  // Everything handed to onMessages, joined in order, must equal the command's own message list:
  // nothing lost and nothing doubled.
  EXPECT_EQ(delivered, w.dbCommand.Messages());
  ASSERT_GE(delivered.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(delivered.begin(), delivered.begin() + 4),
            (std::vector<std::string>{"25 percent processed.", "50 percent processed.",
                                      "75 percent processed.", "100 percent processed."}));
  EXPECT_TRUE(fs::exists(file));

  // Slowed far beyond the test's time: only the cancel ends it.
  WriteFileBytes(standin_->DataDir() + "/standin-faults.json",
                 R"({"backup": {"mode": "slow", "seconds": 3600}})");
  // The deadline is fixed before the statement starts, so cancelWhen turns true 500 ms into the
  // hour-long backup.
  const auto asked = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  watch.cancelWhen = [&] { return std::chrono::steady_clock::now() > asked; };
  const std::string cancelled = dir_ / "cancelled.bak";
  w.dbCommand.SetCommandText("BACKUP DATABASE [vindle] TO DISK = " + QuoteString(cancelled) +
                             " WITH STATS = 1");
  try {
    w.dbCommand.Execute(&watch);
    ADD_FAILURE() << "reported as success";
  } catch (const TDbError& e) {
    // HY008 is the ODBC state for a cancelled operation. Success, or any other error type, fails
    // the test.
    EXPECT_EQ(e.SqlState(), "HY008") << e.what();
  }
  // A cancelled backup must leave no file behind.
  EXPECT_FALSE(fs::exists(cancelled));
  // The connection goes on.
  EXPECT_EQ(Run(w, "SELECT 1 AS one")->rows.size(), 1u);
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
  w.dbCommand.SetCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  try {
    // The one-second limit against a 20 s wait must end in HYT00, the ODBC timeout state, and well
    // within 15 s.
    Run(w, "WAITFOR DELAY '00:00:20'");
    ADD_FAILURE() << "no timeout";
  } catch (const TDbError& e) {
    EXPECT_EQ(e.SqlState(), "HYT00") << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // A timeout leaves the connection usable once the limit is raised again.
  w.dbCommand.SetCommandTimeout(30);
  EXPECT_EQ(Run(w, "select 1 as a")->rows.size(), 1u);
  // Within its time the same statement succeeds.
  w.dbCommand.SetCommandTimeout(10);
  EXPECT_NO_THROW(Run(w, "WAITFOR DELAY '00:00:01'"));
}

// Runs one settings query on a TWorkerThread, using a command and dataset owned by the test
// thread. result and error should only be read after WaitFor.
class TWorker {
 public:
  TWorker(TDbCommand& cmd, TDbDataSet& ds) : cmd_(cmd), ds_(ds) {}
  // Waits for the thread before the references it uses can go away.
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
  // Declared after the references, so they are bound before the thread object that calls Execute
  // is built.
  TWorkerThread thread_{[this] { Execute(); }};
};

TEST_F(SqlServerTest, SharedObjectsFromWorkerThread) {
  TWorkingState w;
  OwnLogin(w);
  ASSERT_TRUE(OpenWorkConnection(w));
  // The worker's table exists only in the company database, so the shared connection is switched
  // there first.
  w.dbConnection->SetDefaultDatabase("vindle");
  TWorker worker(w.dbCommand, w.dbDataSet);
  worker.Start();
  // Start and WaitFor run one after the other, so the shared objects are never in use on two
  // threads at the same time.
  worker.WaitFor();
  EXPECT_EQ(worker.error, "");
  EXPECT_FALSE(worker.result.empty());
  // Back on this thread, the same objects go on working.
  EXPECT_EQ(Run(w, "select 1 as a")->rows.size(), 1u);
}

}  // namespace

// A server that takes the TCP connection and then never says a word.
class TSilentServer {
 public:
  // Listens on a loopback port that the system picks (sin_port stays 0 until bind) and reads it
  // back with getsockname. The acceptor thread takes each connection and stores its socket, but
  // never reads from it or writes to it.
  TSilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int c = accept(fd_, nullptr, nullptr);
        // Accept fails once the destructor has shut the listening socket; that is the only way the
        // thread ends.
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        clients_.push_back(c);
      }
    });
  }
  ~TSilentServer() {
    // Shutting the socket down wakes the blocked accept, so the join below returns.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    for (int c : clients_) close(c);
  }
  int Port() const { return port_; }
  // Locked because the acceptor thread adds sockets at the same time.
  size_t Accepted() {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
};

TEST(SqlServerLogin, ServerThatNeverAnswersFailsInsteadOfHanging) {
  TSilentServer server;
  UseTestDeployment("127.0.0.1," + std::to_string(server.Port()), kUser, kPassword);
  TWorkingState w;
  w.dbType = TDbKind::SqlServer;
  // The built-in string, pointed by the deployment at the silent port.
  w.useBuiltInConnectionStrings = true;
  w.connectionStringVersion = 1;

  struct TOutcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool opened = false;
    std::string error;
  };
  // Shared with the detached thread, so that whatever it writes stays valid even if this test
  // gives up waiting.
  auto outcome = std::make_shared<TOutcome>();
  std::thread([outcome, &w] {
    std::string error;
    const bool opened = OpenWorkConnection(w, &error);
    std::lock_guard lock(outcome->mutex);
    outcome->opened = opened;
    outcome->error = error;
    outcome->finished = true;
    outcome->done.notify_all();
  }).detach();

  std::unique_lock lock(outcome->mutex);
  // Only a guard against hanging for good; the limit itself is the driver's business.
  if (!outcome->done.wait_for(lock, std::chrono::minutes(3), [&] { return outcome->finished; })) {
    std::cerr << "connecting to a silent server never returned\n";
    std::_Exit(1);
  }
  // At least one TCP connection reached the silent server, so the failure came from its silence
  // and not from a refused connection.
  EXPECT_GE(server.Accepted(), 1u);
  EXPECT_FALSE(outcome->opened);
  EXPECT_FALSE(outcome->error.empty());
  EXPECT_EQ(outcome->error.find(kPassword), std::string::npos) << outcome->error;
  std::cout << "error: " << outcome->error << "\n";
}

// A login to a server that never answers is given up as soon as asked, while the driver's own
// wait goes on elsewhere until the server goes; the same connection then logs in where a server
// answers, through the same waiting, and works.
TEST_F(SqlServerTest, ALoginIsGivenUpOnRequest) {
  TDbConnection c;
  {
    TSilentServer silent;
    c.SetConnectionString("Provider=SQLOLEDB.1;Data Source=127.0.0.1," +
                          std::to_string(silent.Port()) + ";User ID=sa;Password=unheard");
    // The predicate asks for the login to be given up once the silent server has taken the TCP
    // connection. Open must throw TLoginAbandoned and stay closed.
    EXPECT_THROW(c.Open([&] { return silent.Accepted() >= 1; }), TLoginAbandoned);
    EXPECT_FALSE(c.Connected());
  }
  TWorkingState w;
  OwnLogin(w);
  c.SetConnectionString(BuildConnectionString(w));
  c.Open([] { return false; });
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.Run("select 1 as a", 30)->rows.size(), 1u);
}

// A server that goes away in the middle of a statement is told from a statement that failed:
// FreeTDS then fails the statement without diagnostics, and only the connection's own state
// says that the link is gone.
TEST_F(SqlServerTest, AConnectionThatBreaksOffIsNamedLost) {
  struct Case {
    const char* what;
    const char* faults;
    std::string sql;
    bool killed;  // the server process dies while the statement runs
    bool lost;
  };
  const Case cases[] = {
      {"dropped instead of an answer", R"({"sysdatabases": "disconnect"})",
       "SELECT name FROM sys.databases", false, true},
      {"killed during a wait", "{}", "WAITFOR DELAY '00:00:30'", true, true},
      {"killed during a backup", R"({"backup": {"mode": "delay", "seconds": 30}})",
       "BACKUP DATABASE [vindle] TO DISK = " + QuoteString(dir_ / "vindle.bak"), true, true},
      {"refused by the server", "{}", "SELECT * FROM no_such_table", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    std::ofstream(dir_ / "data/standin-faults.json") << c.faults;
    TWorkingState w;
    OwnLogin(w);
    ASSERT_TRUE(OpenWorkConnection(w));
    std::thread killer;
    if (c.killed)
      killer = std::thread([pid = standin_->Pid()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        kill(pid, SIGKILL);
      });
    try {
      Run(w, c.sql);
      ADD_FAILURE() << "reported as success";
    } catch (const TDbError& e) {
      // Only a broken link counts as lost, with SQLSTATE 08S01. A statement the server refuses
      // must not count as lost.
      EXPECT_EQ(IsConnectionLost(e), c.lost) << ErrorTraceText(e);
      if (c.lost) {
        EXPECT_EQ(e.SqlState(), "08S01") << ErrorTraceText(e);
      }
    }
    if (killer.joinable()) killer.join();
  }
}
