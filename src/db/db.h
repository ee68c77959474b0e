#pragma once
// The one database access layer of the program: a connection, a command that runs one
// statement over it, and a dataset that holds the rows a statement returned. Over ODBC
// (unixODBC with FreeTDS for SQL Server, MDBTools for Access). Every failure is a TDbError.
// The objects may be used from a worker thread while the thread that created them waits.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/db_kind.h"
#include "common/sql_text.h"
#include "db/server_probe.h"

class TDbError : public std::runtime_error {
 public:
  TDbError(const std::string& message, std::string sqlState, int nativeError)
      : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}
  // Five-character SQLSTATE of the driver ("08001", "42000", ...), empty when none.
  const std::string& SqlState() const { return sqlState_; }
  int NativeError() const { return nativeError_; }
  // Every diagnostic record's SQLSTATE and number, the first one's above; the cause is often in
  // a later one.
  struct TCode {
    std::string sqlState;
    int nativeError = 0;
  };
  const std::vector<TCode>& Codes() const { return codes_; }
  void SetCodes(std::vector<TCode> codes) { codes_ = std::move(codes); }

 private:
  std::string sqlState_;
  int nativeError_;
  std::vector<TCode> codes_;
};

// The driver refused the server's certificate; check says why, as KRT's own look at it found.
class TCertificateRefused : public TDbError {
 public:
  TCertificateRefused(const std::string& message, TCertificateCheck check, std::string server)
      : TDbError(message, "08001", 0), check_(std::move(check)), server_(std::move(server)) {}
  const TCertificateCheck& Check() const { return check_; }
  // The Data Source as the connection string gave it.
  const std::string& Server() const { return server_; }

 private:
  TCertificateCheck check_;
  std::string server_;
};

// The login was given up on request before the server answered (TDbConnection::Open).
class TLoginAbandoned : public TDbError {
 public:
  TLoginAbandoned() : TDbError("The login was given up on request", "HY008", 0) {}
};

// For the trace: the driver's SQLSTATE and native error of a TDbError, then the text of any
// exception.
std::string ErrorTraceText(const std::exception& e);
// Why a connection could not be opened, as far as the driver's records tell.
enum class TConnectFailure {
  ServerNotFound,      // the name is not known on the network
  ServerNotAnswering,  // nothing answered there: not running, port closed, or a firewall
  LoginRefused,
  DatabaseRefused,  // the login was accepted, its database could not be opened
  Other,
};
TConnectFailure ConnectFailureOf(const std::exception& e);

// The connection to the server broke off or stopped answering (SQLSTATE 08S01, 08S02, HYT00). A
// statement that fails on a connection the driver has found dead reads 08S01, whatever the
// driver reported for it.
bool IsConnectionLost(const std::exception& e);

// Rows of one result set; NULL cells are nullopt. Texts are UTF-8.
struct TDbRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// What the caller of a long statement (BACKUP, RESTORE) learns while it runs, and how it stops it.
struct TStatementWatch {
  // The informational messages of each answer of the driver, in the order the server sent them,
  // on the thread that runs the statement, before the next answer is read. A driver that holds
  // the server's messages back until the statement's end hands them over all at once.
  std::function<void(const std::vector<std::string>&)> onMessages;
  // Asked about ten times a second on a thread of its own while the statement runs; once true,
  // the statement is cancelled (SQLCancel: the driver sends the server an attention) and fails
  // with SQLSTATE HY008. Empty: never cancelled.
  std::function<bool()> cancelWhen;
};

// Seconds a connection waits for the server to accept the login.
inline constexpr int kLoginTimeoutSeconds = 15;

class TDbConnection {
 public:
  TDbConnection();
  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // OLE DB connection string (as the configuration builds it); translated to ODBC on open.
  // Only on a closed connection.
  void SetConnectionString(const std::string& oleDb);
  const std::string& ConnectionString() const;
  // Closed: becomes the current database at the next open. Open: switches at once (USE).
  void SetDefaultDatabase(const std::string& name);
  // abandonWhen, when given, is asked about ten times a second while the driver waits for the
  // server to take the login; once it is true Open gives up at once with TLoginAbandoned. The
  // driver's own wait goes on, on a thread that owns everything it uses, until the server
  // answers or the login time limit passes, and then lets the connection go.
  void Open(const std::function<bool()>& abandonWhen = {});
  bool Connected() const;
  void Close();
  void SetCommandTimeout(int seconds);
  int CommandTimeout() const;
  // SQL Server: how the open connection travels, as far as the server's answer tells; Unknown
  // when closed or for Access.
  TServerEncryption Encryption() const;
  // Open on an Access database file (Jet), as opposed to a SQL Server.
  bool IsAccess() const;
  // Runs one statement over the open connection, draining every result; the first result set
  // that has columns is returned (empty rows otherwise). Informational messages go to messages.
  // timeoutSeconds 0 waits without limit. watch, when given, sees the messages as they come and
  // may cancel the statement.
  std::shared_ptr<TDbRows> Run(const std::string& sql, int timeoutSeconds,
                               std::vector<std::string>* messages = nullptr,
                               const TStatementWatch* watch = nullptr);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class TDbCommand {
 public:
  void SetConnection(TDbConnection* connection) { connection_ = connection; }
  TDbConnection* Connection() const { return connection_; }
  void SetCommandTimeout(int seconds) { timeout_ = seconds; }
  int CommandTimeout() const { return timeout_; }
  void SetCommandText(const std::string& sql) { text_ = sql; }
  const std::string& CommandText() const { return text_; }
  // Runs the statement and drains every result set and message; returns the first result set
  // (empty for statements without rows). watch: as for TDbConnection::Run.
  std::shared_ptr<TDbRows> Execute(const TStatementWatch* watch = nullptr);
  // The informational messages of the last Execute (progress of a BACKUP, database changes).
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  TDbConnection* connection_ = nullptr;
  int timeout_ = 30;
  std::string text_;
  std::vector<std::string> messages_;
};

class TDbField {
 public:
  explicit TDbField(const std::optional<std::string>* v) : v_(v) {}
  bool IsNull() const { return !v_ || !*v_; }
  std::string AsString() const { return IsNull() ? std::string() : **v_; }
  // NULL or text that is not a whole integer reads as -1.
  int32_t AsInteger() const;

 private:
  const std::optional<std::string>* v_;
};

class TDbDataSet {
 public:
  void SetConnection(TDbConnection* connection) { connection_ = connection; }
  TDbConnection* Connection() const { return connection_; }
  // Opens the dataset on rows returned by a command, replacing what it held.
  void Attach(std::shared_ptr<TDbRows> rows);
  // Its own query (runs over its connection), then Open.
  void SetCommandText(const std::string& sql) { text_ = sql; }
  void Open();
  void Close();
  bool Active() const { return rows_ != nullptr; }
  int RecordCount() const;
  void First() { pos_ = 0; }
  void Next() { ++pos_; }
  bool Eof() const;
  // Throws TDbError for an unknown column or when no row is current.
  TDbField FieldByName(const std::string& name) const;

 private:
  TDbConnection* connection_ = nullptr;
  std::string text_;
  std::shared_ptr<TDbRows> rows_;
  size_t pos_ = 0;
};
