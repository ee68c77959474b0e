#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/trace.h"
#include "common/unicode_text.h"
#include "db/db_impl.h"
#include "db/freetds_conf.h"

namespace fs = std::filesystem;

TDbConnection::TDbConnection() : impl_(std::make_unique<Impl>()) {}

TDbConnection::~TDbConnection() {
  Close();
  SecureWipe(impl_->oleDb);
}

void TDbConnection::SetConnectionString(const std::string& oleDb) {
  if (Connected())
    throw TDbError("The connection string cannot change while connected", "08002", 0);
  SecureWipe(impl_->oleDb);
  impl_->oleDb = oleDb;
}

const std::string& TDbConnection::ConnectionString() const { return impl_->oleDb; }

void TDbConnection::SetDefaultDatabase(const std::string& name) {
  if (!Connected() || name.empty()) {
    impl_->defaultDatabase = name;
    return;
  }
  if (IsAccess()) throw TDbError("An Access database file has no other databases", "HYC00", 0);
  Run("USE " + QuoteIdentifier(name), impl_->commandTimeout);
  impl_->defaultDatabase = name;
}

bool TDbConnection::Connected() const { return impl_->connected.load(); }

TServerEncryption TDbConnection::Encryption() const {
  return Connected() ? impl_->encryption : TServerEncryption::Unknown;
}

bool TDbConnection::IsAccess() const { return impl_->kind == TDbKind::Access; }

void TDbConnection::SetCommandTimeout(int seconds) { impl_->commandTimeout = seconds; }

int TDbConnection::CommandTimeout() const { return impl_->commandTimeout; }

void TDbConnection::Impl::RemoveLink() {
  if (linkDir.empty()) return;
  std::error_code ec;
  fs::remove_all(linkDir, ec);
  linkDir.clear();
}

void TDbConnection::Impl::Disconnect() {
  if (connected.exchange(false) && !OdbcOk(SQLDisconnect(dbc.get())))
    (void)MakeDbError(dbc.Diagnostics(), "Disconnect failed");  // traced; closing goes on
  dbc.Reset();
  env.Reset();
  RemoveLink();
}

void TDbConnection::Close() {
  std::lock_guard lock(impl_->mutex);
  impl_->Disconnect();
}

namespace {

// The driver cannot take some paths in its connection string; it gets a link to the file in a
// private folder instead.
std::string MakeAccessLink(const std::string& path, std::string* linkDir) {
  const auto folder =
      file_system::MakeTemporaryFolder((fs::temp_directory_path() / "krt-mdb-").string());
  if (!folder) throw TDbError("Cannot create a temporary folder", "HY000", 0);
  *linkDir = *folder;
  const std::string link = *folder + "/database.mdb";
  std::error_code ec;
  fs::create_symlink(fs::absolute(path, ec), link, ec);
  if (ec) throw TDbError("Cannot open the database file " + path + ": " + ec.message(), "HY000", 0);
  return link;
}

// The driver could not even begin a session (FreeTDS: 08001 and 20002 "connection failed"): the
// network, the TLS handshake or a client-side login such as Kerberos.
bool ClientSideFailure(const TDbError& e) { return e.SqlState() == "08001"; }

std::string DataSourceOf(const std::string& oleDb) {
  return FindOleDbAttribute(ParseOleDbConnectionString(oleDb), "Data Source").value_or("");
}

// Throws why the driver refused, when KRT can tell better than the driver did.
void ThrowExplained(const TOdbcTarget& t, const TDbError& e, const std::string& dataSource) {
  if (!ClientSideFailure(e)) return;
  if (t.checksCertificate || !t.mayFallBackToClear) {
    const TCertificateCheck check =
        CheckServerCertificate(t.address, t.authorities, t.pinned, t.hostNameInCertificate);
    Trace("connection",
          "the server's certificate: " + (check.fetched ? CertificateProblemText(check.problem) +
                                                              " (" + check.certificate.subject + ")"
                                                        : check.failure));
    if (check.fetched && check.problem != TCertificateProblem::None && t.checksCertificate) {
      const TServerCertificate& c = check.certificate;
      throw TCertificateRefused(
          "The server's certificate was refused: " + CertificateProblemText(check.problem) +
              ". Certificate: " + c.subject + ", issued by " + c.issuer + ", valid from " +
              c.validFrom + " to " + c.validUntil + ", SHA-256 " + c.sha256 + ".",
          check, dataSource);
    }
    if (!check.fetched && !t.mayFallBackToClear &&
        check.failure.find("no encryption") != std::string::npos)
      throw TDbError("The server offers no encryption, and the connection requires it (Encrypt=" +
                         std::string("mandatory); ") + e.what(),
                     "08001", 0);
  }
  if (t.integratedLogin)
    throw TDbError(
        "The integrated login (the user's own account, without a password) could not be made. "
        "On Linux FreeTDS makes it with Kerberos: it needs a ticket (kinit) and a server that "
        "knows the account; on Windows the account must be one the server trusts. Otherwise "
        "log in with a SQL login. The driver said: " +
            std::string(e.what()),
        e.SqlState(), e.NativeError());
}

// One login as the driver makes it. When the caller may give up on it, it is shared with the
// thread that waits on the driver, and whichever lets go last frees it.
struct TLogin {
  TOdbcHandle env;
  TOdbcHandle dbc;  // after env: freed before it
  std::u16string odbc;
  std::vector<std::string> freeTdsLines;
  SQLRETURN rc = SQL_ERROR;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  bool abandoned = false;

  TLogin() = default;
  TLogin(const TLogin&) = delete;
  TLogin& operator=(const TLogin&) = delete;
  ~TLogin() { WipeText(); }
  void WipeText() { SecureWipe(odbc.data(), odbc.size() * sizeof(char16_t)); }
};

// The driver's login, with the private FreeTDS section while it lasts.
void Connect(TLogin& login) {
  std::optional<TFreeTdsSection> section;
  if (!login.freeTdsLines.empty()) section.emplace(login.freeTdsLines);
  login.rc = SQLDriverConnectW(
      login.dbc.get(), nullptr, reinterpret_cast<SQLWCHAR*>(login.odbc.data()),
      static_cast<SQLSMALLINT>(login.odbc.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  login.WipeText();
}

// The threads of logins given up on, each still in the driver until its time limit at most;
// joined when the process ends normally, so none outlives what the driver uses.
class TAbandonedLogins {
 public:
  TAbandonedLogins() = default;
  TAbandonedLogins(const TAbandonedLogins&) = delete;
  TAbandonedLogins& operator=(const TAbandonedLogins&) = delete;
  ~TAbandonedLogins() {
    for (auto& thread : threads_) thread.join();
  }
  void Keep(std::thread thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

TAbandonedLogins& AbandonedLogins() {
  static TAbandonedLogins logins;
  return logins;
}

// Connects on a thread of its own while abandonWhen is asked; throws TLoginAbandoned once it is
// true, leaving the login to the thread.
void ConnectUnlessAbandoned(const std::shared_ptr<TLogin>& login,
                            const std::function<bool()>& abandonWhen) {
  TAbandonedLogins& abandoned = AbandonedLogins();  // made before the thread it may keep
  std::thread thread([login] {
    std::exception_ptr failure;
    try {
      Connect(*login);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(login->mutex);
    login->failure = failure;
    login->over = true;
    // Nobody takes the connection any more: it goes with the login.
    if (login->abandoned && OdbcOk(login->rc)) SQLDisconnect(login->dbc.get());
    login->ended.notify_all();
  });
  {
    std::unique_lock lock(login->mutex);
    while (
        !login->ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return login->over; })) {
      if (!abandonWhen()) continue;
      login->abandoned = true;
      lock.unlock();
      abandoned.Keep(std::move(thread));
      throw TLoginAbandoned();
    }
  }
  thread.join();
  if (login->failure) std::rethrow_exception(login->failure);
}

}  // namespace

void TDbConnection::Open(const std::function<bool()>& abandonWhen) {
  std::lock_guard lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.connected) return;
  m.Disconnect();
  std::string sqlDriver, accessDriver;
  try {
    const TDeploymentSettings& d = Deployment();
    sqlDriver = d.SqlServerOdbcDriver;
    accessDriver = d.AccessOdbcDriver;
  } catch (const std::runtime_error& e) {
    throw TDbError(std::string("Deployment settings: ") + e.what(), "HY000", 0);
  }
  const auto attrs = ParseOleDbConnectionString(m.oleDb);
  const bool access = ProviderKind(attrs) == TDbKind::Access;
  std::string linkPath;
  if (access) {
    const std::string path = FindOleDbAttribute(attrs, "Data Source").value_or("");
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
      throw TDbError("Database file not found: " + path, "HY000", 0);
    if (!AccessPathIsPlain(path)) linkPath = MakeAccessLink(path, &m.linkDir);
  }
  TOdbcTarget target;
  try {
    target = TranslateToOdbc(m.oleDb, access ? std::string() : m.defaultDatabase, sqlDriver,
                             accessDriver, linkPath);
  } catch (...) {
    m.RemoveLink();
    throw;
  }
  const auto login = std::make_shared<TLogin>();
  login->odbc = Utf8ToUtf16(target.odbc);
  SecureWipe(target.odbc);
  login->freeTdsLines = target.freeTdsSection;
  try {
    login->env = TOdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    SQLSetEnvAttr(login->env.get(), SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    login->dbc = TOdbcHandle(SQL_HANDLE_DBC, login->env.get());
    // Without a limit a server that accepts the connection but never answers blocks for good.
    SQLRETURN set = SQLSetConnectAttr(
        login->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
    // A driver without the option (the Access one) opens a local file and needs none.
    if (!OdbcOk(set)) (void)MakeDbError(login->dbc.Diagnostics(), "Cannot set the login timeout");
    if (abandonWhen)
      ConnectUnlessAbandoned(login, abandonWhen);
    else
      Connect(*login);
    m.env = std::move(login->env);
    m.dbc = std::move(login->dbc);
    if (!OdbcOk(login->rc)) {
      TDbError error = MakeDbError(m.dbc.Diagnostics(), "Cannot connect", target.password);
      SecureWipe(target.password);
      if (!access) ThrowExplained(target, error, DataSourceOf(m.oleDb));
      throw error;
    }
  } catch (...) {
    SecureWipe(target.password);
    m.dbc.Reset();
    m.env.Reset();
    m.RemoveLink();
    throw;
  }
  SecureWipe(target.password);
  m.kind = target.kind;
  m.encryption = TServerEncryption::Unknown;
  if (!access) {
    // A connection that may have fallen back to clear text says so, never silently.
    m.encryption =
        target.mayFallBackToClear ? AskServerEncryption(target.address) : TServerEncryption::Whole;
    Trace("connection",
          "connected to " + target.address.host + ": " + ServerEncryptionText(m.encryption) +
              (target.checksCertificate ? ", certificate checked" : ", certificate not checked"));
  }
  m.connected = true;
  if (!target.databaseAfterLogin.empty()) {
    try {
      m.RunLocked("USE " + QuoteIdentifier(target.databaseAfterLogin), m.commandTimeout, nullptr);
    } catch (...) {
      m.Disconnect();
      throw;
    }
  }
}

std::shared_ptr<TDbRows> TDbConnection::Run(const std::string& sql, int timeoutSeconds,
                                            std::vector<std::string>* messages,
                                            const TStatementWatch* watch) {
  std::lock_guard lock(impl_->mutex);
  return impl_->RunLocked(sql, timeoutSeconds, messages, watch);
}
