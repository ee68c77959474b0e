#include "setup/configuration_flow.h"

#include <exception>

#include "common/secret_text.h"
#include "common/trace.h"
#include "db/db.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/connection.h"
#include "session/working_state.h"

namespace {

// The prompts' busy state while the flow waits for the server.
class Waiting {
 public:
  explicit Waiting(TConfigurationPrompts& prompts) : prompts_(prompts) {
    prompts_.WaitingForServer(true);
  }
  ~Waiting() { prompts_.WaitingForServer(false); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  TConfigurationPrompts& prompts_;
};

// Connection strings carry the password; they are wiped once the flow is done with them.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { SecureWipe(text); }
};

// A closed connection owned by the working state, ready for a new connection string.
TDbConnection& FreshConnection(TWorkingState& w) {
  if (!w.dbConnection) w.dbConnection = std::make_unique<TDbConnection>();
  if (w.dbConnection->Connected()) w.dbConnection->Close();
  return *w.dbConnection;
}

void AttachCommandAndDataSet(TWorkingState& w) {
  w.dbCommand.SetConnection(w.dbConnection.get());
  w.dbDataSet.SetConnection(w.dbConnection.get());
}

bool IsConnected(const TWorkingState& w) { return w.dbConnection && w.dbConnection->Connected(); }

// For the paths that already report something else: a failing drop adds nothing useful.
void DropQuietly(TWorkingState& w) {
  try {
    DropConnection(w);
  } catch (const std::exception& e) {
    Trace("configuration", "dropping the connection failed: " + ErrorTraceText(e));
  }
}

// One try of one connection string; the reason of a failure goes into failure.
std::unique_ptr<TDbConnection> TryToConnect(const std::string& connectionString, const char* which,
                                            std::string& failure) {
  auto c = std::make_unique<TDbConnection>();
  try {
    c->SetConnectionString(connectionString);
    c->Open();
    if (c->Connected()) return c;
  } catch (const std::exception& e) {
    Trace("configuration",
          std::string("connecting with the ") + which + " login failed: " + ErrorTraceText(e));
    failure = ErrorDetailText(e);
  }
  return nullptr;
}

}  // namespace

TConnectAttempt::~TConnectAttempt() {
  SecureWipe(first);
  SecureWipe(second);
}

TServerConnection::TServerConnection() = default;
TServerConnection::TServerConnection(TServerConnection&&) noexcept = default;
TServerConnection& TServerConnection::operator=(TServerConnection&&) noexcept = default;
TServerConnection::~TServerConnection() = default;

TConfigurationFlow::TConfigurationFlow(TWorkingState& state, TConfigurationPrompts& prompts)
    : state_(state), prompts_(prompts) {}

TConfigurationFlow::~TConfigurationFlow() = default;

std::string TConfigurationFlow::CannotConnectText(const std::string& server) {
  return LangStore().Text(TextId::CannotConnect) + "\n\n" + LangStore().Text(TextId::ServerTried) +
         " " + server;
}

TConnectAttempt TConfigurationFlow::Begin() {
  TWorkingState& w = state_;
  w.companyName.clear();
  w.backupEngine = std::make_unique<TBackupEngine>();
  TConnectAttempt attempt;
  attempt.server = w.serverOrFile;
  if (w.dbType == TDbKind::SqlServer && w.useBuiltInConnectionStrings) {
    w.connectionStringVersion = 2;
    attempt.second = BuildConnectionString(w);
  }
  w.connectionStringVersion = 1;
  attempt.first = BuildConnectionString(w);
  return attempt;
}

TServerConnection TConfigurationFlow::Connect(const TConnectAttempt& attempt) {
  TServerConnection result;
  result.connection = TryToConnect(attempt.first, "first", result.failure);
  if (result.connection || attempt.second.empty()) return result;
  // The installation may carry its second built-in login; every later connection uses it.
  result.secondUsed = true;
  result.failure.clear();
  result.connection = TryToConnect(attempt.second, "second", result.failure);
  return result;
}

bool TConfigurationFlow::Run() {
  const TConnectAttempt attempt = Begin();
  TServerConnection connected;
  {
    Waiting waiting(prompts_);
    connected = Connect(attempt);
  }
  return Finish(attempt.server, std::move(connected));
}

bool TConfigurationFlow::Finish(const std::string& server, TServerConnection connected) {
  TWorkingState& w = state_;
  server_ = server;
  if (connected.secondUsed) w.connectionStringVersion = 2;
  if (!connected.connection) {
    prompts_.ShowFailure(CannotConnectText(server), connected.failure);
    return false;
  }
  DropQuietly(w);
  w.dbConnection = std::move(connected.connection);
  if (ProbeCompanyDatabase()) {
    // The single company database: named as the company list would name it.
    if (w.dbType == TDbKind::SqlServer)
      w.companyName = CompanyDisplayName({std::string(), kCompanyDatabase, std::string()});
    if (!SetUpCompany()) return false;
  } else if (!SetUpFromCatalogue()) {
    return false;
  }
  return OpenWorkConnectionForMainWindow();
}

bool TConfigurationFlow::ProbeCompanyDatabase() {
  // A server with the single company database goes straight to its set-up.
  TWorkingState& w = state_;
  Waiting waiting(prompts_);
  try {
    if (w.dbType == TDbKind::SqlServer) w.dbConnection->SetDefaultDatabase(kCompanyDatabase);
    AttachCommandAndDataSet(w);
    w.dbCommand.SetCommandText("use " + QuoteIdentifier(kCompanyDatabase));
    w.dbCommand.Execute();
  } catch (const std::exception& e) {
    Trace("configuration", "opening the company database failed: " + ErrorTraceText(e));
    if (w.dbType != TDbKind::Access) {
      DropQuietly(w);
      return false;
    }
  }
  return true;
}

bool TConfigurationFlow::SetUpFromCatalogue() {
  TWorkingState& w = state_;
  std::string cs = BuildConnectionString(w);
  WipeOnExit wipeCs{cs};
  if (w.dbType == TDbKind::SqlServer) {
    std::string failure;
    {
      Waiting waiting(prompts_);
      try {
        TDbConnection& c = FreshConnection(w);
        c.SetConnectionString(cs);
        c.Open();
      } catch (const std::exception& e) {
        Trace("configuration", "the server is not reachable: " + ErrorTraceText(e));
        failure = ErrorDetailText(e);
      }
      DropQuietly(w);
    }
    if (!failure.empty()) {
      prompts_.ShowFailure(CannotConnectText(server_), failure);
      return false;
    }
  }
  try {
    bool offered = false;
    {
      Waiting waiting(prompts_);
      TDbConnection& c = FreshConnection(w);
      c.SetConnectionString(cs);
      if (w.dbType == TDbKind::SqlServer) c.SetDefaultDatabase("master");
      c.Open();
      AttachCommandAndDataSet(w);
      catalogue_ = std::make_unique<CompanyCatalogue>(w);
      offered = catalogue_->refresh() && catalogue_->count() > 0;
    }
    if (offered) {
      std::vector<CompanyLine> lines;
      catalogue_->listOffered(lines);
      prompts_.ChooseCompany(lines);
    } else {
      prompts_.ChooseFolders();
    }
  } catch (const std::exception& e) {
    Trace("configuration", "reading the company list failed: " + ErrorTraceText(e));
    DropQuietly(w);
    // The general error report: the error's own text.
    prompts_.ShowFailure(e.what(), std::string());
    return false;
  }
  DropQuietly(w);
  return true;
}

bool TConfigurationFlow::OpenWorkConnectionForMainWindow() {
  TWorkingState& w = state_;
  bool opened = false;
  std::string failure;
  {
    Waiting waiting(prompts_);
    opened = OpenWorkConnection(w, &failure);
  }
  if (!opened) {
    prompts_.ShowFailure(LangStore().Text(TextId::CannotOpenWorkConnection), failure);
    return false;
  }
  return IsConnected(w) || w.dbType == TDbKind::Access;
}

void TConfigurationFlow::OpenChosenCompany() {
  TWorkingState& w = state_;
  try {
    std::string cs = BuildConnectionString(w);
    WipeOnExit wipeCs{cs};
    if (IsConnected(w)) {
      DropConnection(w);
      w.dbConnection = std::make_unique<TDbConnection>();
      AttachCommandAndDataSet(w);
    }
    TDbConnection& c = FreshConnection(w);
    AttachCommandAndDataSet(w);
    c.SetConnectionString(cs);
    if (w.dbType == TDbKind::SqlServer) c.SetDefaultDatabase(w.productDatabaseName);
    Waiting waiting(prompts_);
    c.Open();
  } catch (const std::exception& e) {
    Trace("configuration", "opening the chosen company failed: " + ErrorTraceText(e));
    prompts_.ShowFailure(LangStore().Text(TextId::CannotOpenChosenCompany), ErrorDetailText(e));
    if (w.dbType != TDbKind::Access) {
      if (w.dbConnection) DropQuietly(w);
      return;
    }
  }
  SetUpCompany();
}

bool TConfigurationFlow::SetUpCompany() {
  TWorkingState& w = state_;
  if (!NoProductUsersConnected()) return false;
  ReadBackupSettings();
  prompts_.ChooseFolders();
  if (w.dbType == TDbKind::Access && !IsConnected(w)) return true;
  ReadDatabaseVersion();
  w.serverIsLocal = IsLocalServer(server_);
  try {
    Waiting waiting(prompts_);
    DropConnection(w);
  } catch (const std::exception& e) {
    Trace("configuration", "dropping the connection failed: " + ErrorTraceText(e));
    prompts_.ShowFailure(LangStore().Text(TextId::CannotDropConnection), ErrorDetailText(e));
    return false;
  }
  return true;
}

bool TConfigurationFlow::NoProductUsersConnected() {
  int32_t n = 0;
  {
    Waiting waiting(prompts_);
    // A query that fails counts as none, as it always did; its reason is in the trace.
    n = ConnectedUserCount(state_).count;
  }
  if (n <= 0) return true;
  prompts_.ShowFailure(LangStore().Text(TextId::UsersConnected) + std::to_string(n) + "\n\r" +
                           LangStore().Text(TextId::UsersMustCloseTheProduct),
                       std::string());
  prompts_.EndProcess(0);
  return false;
}

void TConfigurationFlow::ReadBackupSettings() {
  TWorkingState& w = state_;
  int32_t result = 0;
  {
    Waiting waiting(prompts_);
    result = w.backupEngine->GetBackupSettings(w.dbCommand, w.dbDataSet);
  }
  // 1: the folders could not be read (the reason is in the trace); a missing password block
  // (2) is the usual case of a company without a password of its own.
  if (result == 1) prompts_.ShowWarning(LangStore().Text(TextId::BackupSettingsUnreadable));
}

void TConfigurationFlow::ReadDatabaseVersion() {
  TWorkingState& w = state_;
  Waiting waiting(prompts_);
  try {
    w.dbDataSet.Close();
    w.dbDataSet.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    w.dbDataSet.Open();
    w.dbDataSet.First();
    w.baseVersion = w.dbDataSet.FieldByName("Version").AsString();
  } catch (const std::exception& e) {
    Trace("configuration", "no database version: " + ErrorTraceText(e));
    w.baseVersion.clear();
  }
  w.dbDataSet.Close();
}
