/*
 * Runs one OK of the configuration. Begin clears the company, makes a new backup engine and builds
 * the connection strings. Connect tries them. Finish then does one of three things: it asks
 * whether to trust a refused server, it reports the failure, or it takes over the connection. With
 * a connection it probes the single company database and sets it up, or falls back to the
 * catalogue and its dialogs, and then opens the work connection. Each wait on the server sits
 * inside a TWaiting, so the busy state goes off again even when a step throws.
 */
#include "setup/configuration_flow.h"

#include <exception>

#include "common/secret_text.h"
#include "common/trace.h"
#include "db/db.h"
#include "db/product_schema.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/failure_detail.h"
#include "session/connection.h"
#include "session/server_trust.h"
#include "session/working_state.h"

namespace {

// The prompts' busy state while the flow waits for the server.
class TWaiting {
 public:
  // A scoped busy state: the constructor switches it on and the destructor off. Copying is deleted
  // so each on is matched by exactly one off.
  explicit TWaiting(TConfigurationPrompts& prompts) : prompts_(prompts) {
    prompts_.WaitingForServer(true);
  }
  ~TWaiting() { prompts_.WaitingForServer(false); }
  TWaiting(const TWaiting&) = delete;
  TWaiting& operator=(const TWaiting&) = delete;

 private:
  TConfigurationPrompts& prompts_;
};

// Connection strings carry the password; they are wiped once the flow is done with them.
struct TWipeOnExit {
  std::string& text;
  // Holds a reference, so it must be declared after the string it guards; it is then destroyed
  // first and wipes the string on every return or throw.
  ~TWipeOnExit() { SecureWipe(text); }
};

// A closed connection owned by the working state, ready for a new connection string.
TDbConnection& FreshConnection(TWorkingState& w) {
  // Creates the connection on first use and closes an open one, so the caller's
  // SetConnectionString always meets a closed connection.
  if (!w.dbConnection) w.dbConnection = std::make_unique<TDbConnection>();
  if (w.dbConnection->Connected()) w.dbConnection->Close();
  return *w.dbConnection;
}

// Points the shared command and dataset at the current connection object; the callers repeat this
// after they replace dbConnection.
void AttachCommandAndDataSet(TWorkingState& w) {
  w.dbCommand.SetConnection(w.dbConnection.get());
  w.dbDataSet.SetConnection(w.dbConnection.get());
}

// A missing connection object counts as not connected.
bool IsConnected(const TWorkingState& w) { return w.dbConnection && w.dbConnection->Connected(); }

// For the paths that already report something else: a failing drop adds nothing useful.
void DropQuietly(TWorkingState& w) {
  // Only std::exception is caught; the reason goes to the trace and nowhere else.
  try {
    DropConnection(w);
  } catch (const std::exception& e) {
    Trace("configuration", "dropping the connection failed: " + ErrorTraceText(e));
  }
}

// One try of one connection string; the reason of a failure goes into result.
void TryToConnect(const std::string& connectionString, const char* which,
                  TServerConnection& result) {
  // Each try gets a connection object of its own. It moves into result only when Open leaves it
  // connected; otherwise it is destroyed when the function returns. On a throw, the detail, the
  // cause and any refused certificate are recorded for Finish.
  auto c = std::make_unique<TDbConnection>();
  try {
    c->SetConnectionString(connectionString);
    c->Open();
    if (c->Connected()) result.connection = std::move(c);
  } catch (const std::exception& e) {
    Trace("configuration",
          std::string("connecting with the ") + which + " login failed: " + ErrorTraceText(e));
    result.failure = ServerErrorDetail(e);
    result.cause = ConnectFailureOf(e);
    if (const TCertificateRefused* refused = AsCertificateRefusal(e))
      result.refusedCertificate = refused->Check();
  }
}

// 0 when the records name no cause the user can act on.
uint32_t CauseTextId(TConnectFailure cause) {
  // The 0 returned for Other, or for any unlisted value, tells CannotConnectText to add no cause
  // line.
  switch (cause) {
    case TConnectFailure::ServerNotFound:
      return TextId::ConnectServerNotFound;
    case TConnectFailure::ServerNotAnswering:
      return TextId::ConnectServerNotAnswering;
    case TConnectFailure::LoginRefused:
      return TextId::ConnectLoginRefused;
    case TConnectFailure::DatabaseRefused:
      return TextId::ConnectDatabaseRefused;
    case TConnectFailure::Other:
      break;
  }
  return 0;
}

// Unlike CauseTextId this never returns 0: None, Other and any unlisted value all map to the
// generic certificate text.
uint32_t ProblemTextId(TCertificateProblem p) {
  switch (p) {
    case TCertificateProblem::UntrustedIssuer:
      return TextId::CertificateUntrustedIssuer;
    case TCertificateProblem::SelfSigned:
      return TextId::CertificateSelfSigned;
    case TCertificateProblem::OtherHost:
      return TextId::CertificateOtherHost;
    case TCertificateProblem::Expired:
      return TextId::CertificateExpired;
    case TCertificateProblem::NotYetValid:
      return TextId::CertificateNotYetValid;
    case TCertificateProblem::NotThePinned:
      return TextId::CertificateNotThePinned;
    case TCertificateProblem::None:
    case TCertificateProblem::Other:
      break;
  }
  return TextId::CertificateOtherProblem;
}

}  // namespace

// Both strings carry the password, so they are wiped whenever an attempt goes, including the
// attempt of each round of Run.
TConnectAttempt::~TConnectAttempt() {
  SecureWipe(first);
  SecureWipe(second);
}

// Defined here rather than in the header because the header only forward-declares TDbConnection,
// and the unique_ptr member needs the complete type to be destroyed.
TServerConnection::TServerConnection() = default;
TServerConnection::TServerConnection(TServerConnection&&) noexcept = default;
TServerConnection& TServerConnection::operator=(TServerConnection&&) noexcept = default;
TServerConnection::~TServerConnection() = default;

TConfigurationFlow::TConfigurationFlow(TWorkingState& state, TConfigurationPrompts& prompts,
                                       TSettingsFile settings)
    : state_(state), prompts_(prompts), settings_(std::move(settings)) {}

TConfigurationFlow::~TConfigurationFlow() = default;

// Builds the failure line, a blank line, then the tried-server label and the server. When the
// cause has a text of its own, it goes on one more line; the default cause Other adds none.
std::string TConfigurationFlow::CannotConnectText(const std::string& server,
                                                  TConnectFailure cause) {
  std::string text = LangStore().Text(TextId::CannotConnect) + "\n\n" +
                     LangStore().Text(TextId::ServerTried) + " " + server;
  if (const uint32_t id = CauseTextId(cause)) text += "\n" + LangStore().Text(id);
  return text;
}

// Each string is built right after its version is set in the working state. The second string
// exists only for SQL Server with the built-in logins. The state is left at version 1, and Finish
// raises it to 2 only when the second string was used.
TConnectAttempt TConfigurationFlow::Begin() {
  TWorkingState& w = state_;
  w.companyName.clear();
  w.backupEngine = std::make_unique<TBackupEngine>();
  TConnectAttempt attempt;
  attempt.server = w.serverOrFile;
  if (w.dbType == TDbKind::SqlServer && w.useBuiltInConnectionStrings) {
    w.connectionStringVersion = 2;
    attempt.second = ProtectedConnectionString(w, settings_);
  }
  w.connectionStringVersion = 1;
  attempt.first = ProtectedConnectionString(w, settings_);
  return attempt;
}

// The second string is skipped in three cases: the first connected, the server refused its
// certificate, or there is no second string. secondUsed is set before the second try, so it is
// true whether or not that try succeeds. The first try's failure text is cleared so the message
// describes the second try.
TServerConnection TConfigurationFlow::Connect(const TConnectAttempt& attempt) {
  TServerConnection result;
  TryToConnect(attempt.first, "first", result);
  // The other login meets the same certificate.
  if (result.connection || result.refusedCertificate || attempt.second.empty()) return result;
  // The installation may carry its second built-in login; every later connection uses it.
  result.secondUsed = true;
  result.failure.clear();
  TryToConnect(attempt.second, "second", result);
  return result;
}

// The loop repeats only on ConnectAgain, that is after the user has stored trust, so the next
// Begin reads the new trust from the settings. The busy block closes before Finish, keeping it off
// around any prompt.
bool TConfigurationFlow::Run() {
  for (;;) {
    const TConnectAttempt attempt = Begin();
    TServerConnection connected;
    {
      TWaiting waiting(prompts_);
      connected = Connect(attempt);
    }
    const TFlowEnd end = Finish(attempt.server, std::move(connected));
    if (end != TFlowEnd::ConnectAgain) return end == TFlowEnd::MainWindow;
  }
}

// Joins the refusal text and the cause text with a blank and ends with a full stop.
std::string TConfigurationFlow::CertificateRefusedText(const TCertificateCheck& check) {
  return LangStore().Text(TextId::CertificateRefused) + " " +
         LangStore().Text(ProblemTextId(check.problem)) + ".";
}

// Each line is a label, a blank, the value and a newline. Validity is shown as "from - until". The
// refusal sentence is followed by a blank line, and the question comes after one more empty line.
std::string TConfigurationFlow::TrustQuestion(const std::string& server,
                                              const TCertificateCheck& check) {
  const TServerCertificate& c = check.certificate;
  const auto line = [](uint32_t label, const std::string& value) {
    return LangStore().Text(label) + " " + value + "\n";
  };
  return line(TextId::ServerTried, server) + CertificateRefusedText(check) + "\n\n" +
         line(TextId::CertificateSubject, c.subject) + line(TextId::CertificateIssuer, c.issuer) +
         line(TextId::CertificateValidity, c.validFrom + " - " + c.validUntil) +
         line(TextId::CertificateFingerprint, c.sha256) + "\n" +
         LangStore().Text(TextId::TrustServerQuestion);
}

// The server is asked about only once per flow. If it is refused again after this flow trusted it,
// or the user answers No, the refusal is reported with the bare cannot-connect text, which has no
// cause line. An empty trustGivenTo_ never counts as asked before.
TFlowEnd TConfigurationFlow::CertificateRefused(const std::string& server,
                                                const TCertificateCheck& check) {
  Trace("configuration", "the certificate of " + server +
                             " was refused: " + CertificateProblemText(check.problem) +
                             ", SHA-256 " + check.certificate.sha256);
  // Trusted by this flow and still refused: asking again would go round in circles.
  const bool askedBefore = !trustGivenTo_.empty() && trustGivenTo_ == server;
  if (askedBefore || !prompts_.AskToTrustServer(TrustQuestion(server, check))) {
    prompts_.ShowFailure(CannotConnectText(server), CertificateRefusedText(check));
    return TFlowEnd::Stopped;
  }
  if (!StoreServerTrust(settings_, server)) {
    prompts_.ShowFailure(LangStore().Text(TextId::TrustNotStored), settings_.FileName());
    return TFlowEnd::Stopped;
  }
  Trace("configuration", server + " is trusted without a checked certificate from now on");
  trustGivenTo_ = server;
  return TFlowEnd::ConnectAgain;
}

// server_ keeps the name for the later messages and for the local-server test in SetUpCompany. The
// version is raised to 2 before any later step builds a connection string. The old connection in
// the working state is dropped before the new one takes its place.
TFlowEnd TConfigurationFlow::Finish(const std::string& server, TServerConnection connected) {
  TWorkingState& w = state_;
  server_ = server;
  if (connected.secondUsed) w.connectionStringVersion = 2;
  // A refused certificate is handled only when no connection was made; any other failure is shown
  // with its cause and stops the flow.
  if (!connected.connection && connected.refusedCertificate)
    return CertificateRefused(server, *connected.refusedCertificate);
  if (!connected.connection) {
    prompts_.ShowFailure(CannotConnectText(server, connected.cause), connected.failure);
    return TFlowEnd::Stopped;
  }
  DropQuietly(w);
  w.dbConnection = std::move(connected.connection);
  if (ProbeCompanyDatabase()) {
    // The single company database: named as the company list would name it.
    if (w.dbType == TDbKind::SqlServer)
      w.companyName = CompanyDisplayName({std::string(), kCompanyDatabase, std::string()});
    if (!SetUpCompany()) return TFlowEnd::Stopped;
  } else if (!SetUpFromCatalogue()) {
    return TFlowEnd::Stopped;
  }
  return OpenWorkConnectionForMainWindow() ? TFlowEnd::MainWindow : TFlowEnd::Stopped;
}

// For an Access file a failure is only traced and the probe still returns true, so an Access
// database always goes on to SetUpCompany. For the other kinds a failure drops the connection and
// sends Finish to the catalogue.
bool TConfigurationFlow::ProbeCompanyDatabase() {
  // A server with the single company database goes straight to its set-up.
  TWorkingState& w = state_;
  TWaiting waiting(prompts_);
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

// The catalogue objects stay in catalogue_ after this returns, so the lines given to the company
// dialog keep pointing at live entries.
bool TConfigurationFlow::SetUpFromCatalogue() {
  TWorkingState& w = state_;
  std::string cs = ProtectedConnectionString(w, settings_);
  TWipeOnExit wipeCs{cs};
  // For SQL Server a plain open is tried first and dropped at once, so an unreachable server is
  // reported with its cause rather than as a failed company list.
  if (w.dbType == TDbKind::SqlServer) {
    std::string failure;
    TConnectFailure cause = TConnectFailure::Other;
    {
      TWaiting waiting(prompts_);
      try {
        TDbConnection& c = FreshConnection(w);
        c.SetConnectionString(cs);
        c.Open();
      } catch (const std::exception& e) {
        Trace("configuration", "the server is not reachable: " + ErrorTraceText(e));
        failure = ServerErrorDetail(e);
        cause = ConnectFailureOf(e);
      }
      DropQuietly(w);
    }
    if (!failure.empty()) {
      prompts_.ShowFailure(CannotConnectText(server_, cause), failure);
      return false;
    }
  }
  // Anything thrown here, including from the dialogs, is reported with the error's own text. The
  // company dialog is offered only when the listing query ran and found at least one database;
  // otherwise the folder dialog follows. The dialogs run after the busy block has closed.
  try {
    bool offered = false;
    {
      TWaiting waiting(prompts_);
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

// OpenWorkConnection fills failure for the message. Even after it succeeds, the main window
// follows only with a live connection or an Access file; otherwise the flow stops with no message.
bool TConfigurationFlow::OpenWorkConnectionForMainWindow() {
  TWorkingState& w = state_;
  bool opened = false;
  std::string failure;
  {
    TWaiting waiting(prompts_);
    opened = OpenWorkConnection(w, &failure, settings_);
  }
  if (!opened) {
    prompts_.ShowFailure(LangStore().Text(TextId::CannotOpenWorkConnection), failure);
    return false;
  }
  return IsConnected(w) || w.dbType == TDbKind::Access;
}

// A live connection is dropped and replaced by a new object before the command and dataset are
// attached again. FreshConnection then only has to close whatever object is there.
void TConfigurationFlow::OpenChosenCompany() {
  TWorkingState& w = state_;
  try {
    std::string cs = ProtectedConnectionString(w, settings_);
    TWipeOnExit wipeCs{cs};
    if (IsConnected(w)) {
      DropConnection(w);
      w.dbConnection = std::make_unique<TDbConnection>();
      AttachCommandAndDataSet(w);
    }
    TDbConnection& c = FreshConnection(w);
    AttachCommandAndDataSet(w);
    c.SetConnectionString(cs);
    if (w.dbType == TDbKind::SqlServer) c.SetDefaultDatabase(w.productDatabaseName);
    // Declared last inside the try, so when Open throws, the busy state is already off by the time
    // the catch shows the failure. For Access the failure is shown and the set-up still follows.
    TWaiting waiting(prompts_);
    c.Open();
  } catch (const std::exception& e) {
    Trace("configuration", "opening the chosen company failed: " + ErrorTraceText(e));
    prompts_.ShowFailure(LangStore().Text(TextId::CannotOpenChosenCompany), ServerErrorDetail(e));
    if (w.dbType != TDbKind::Access) {
      if (w.dbConnection) DropQuietly(w);
      return;
    }
  }
  SetUpCompany();
}

// The order matters. Open product users stop everything. The backup settings are read before the
// folder dialog. The version and the drop run only while a connection exists, which an Access file
// may lack. A failing drop is reported and stops the flow.
bool TConfigurationFlow::SetUpCompany() {
  TWorkingState& w = state_;
  if (!NoProductUsersConnected()) return false;
  ReadBackupSettings();
  prompts_.ChooseFolders();
  if (w.dbType == TDbKind::Access && !IsConnected(w)) return true;
  ReadDatabaseVersion();
  w.serverIsLocal = IsLocalServer(server_);
  try {
    TWaiting waiting(prompts_);
    DropConnection(w);
  } catch (const std::exception& e) {
    Trace("configuration", "dropping the connection failed: " + ErrorTraceText(e));
    prompts_.ShowFailure(LangStore().Text(TextId::CannotDropConnection), ServerErrorDetail(e));
    return false;
  }
  return true;
}

// Any positive count stops the flow. The message is the users text followed directly by the count,
// then "\n\r" and the request to close the product. After the message EndProcess(0) ends the
// process; where it returns, false stops the flow.
bool TConfigurationFlow::NoProductUsersConnected() {
  int32_t n = 0;
  {
    TWaiting waiting(prompts_);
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

// Only unreadable folders produce a warning; every other outcome passes silently.
void TConfigurationFlow::ReadBackupSettings() {
  TWorkingState& w = state_;
  TBackupSettingsRead read;
  {
    TWaiting waiting(prompts_);
    read = w.backupEngine->GetBackupSettings(w.dbCommand, w.dbDataSet);
  }
  // The folders could not be read (the reason is in the trace); a missing password block is the
  // usual case of a company without a password of its own.
  if (read.outcome == TBackupSettingsOutcome::FoldersUnreadable)
    prompts_.ShowWarning(LangStore().Text(TextId::BackupSettingsUnreadable));
}

// baseVersion takes whatever version the read returned, even when it failed; the failure only goes
// to the trace.
void TConfigurationFlow::ReadDatabaseVersion() {
  TWorkingState& w = state_;
  TWaiting waiting(prompts_);
  TProductVersion read = ReadProductVersion(w.dbDataSet);
  if (!read.failure.empty()) Trace("configuration", "no database version: " + read.failure);
  w.baseVersion = std::move(read.version);
}
