#pragma once
// The configuration window's OK flow without the window: connects with the inputs of the
// working state, finds the company database (the single one, or a choice from the catalogue),
// refuses to go on while product users are connected, reads the backup settings and the
// database version and opens the work connection. What needs the person in front of the screen
// goes through TConfigurationPrompts: the window answers with its dialogs, tests with a script.
//
// The connection attempt, the one step that can wait for a server that does not answer, is a
// function of its own that touches nothing shared, so the window can run it on another thread
// while it stays live.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/server_probe.h"
#include "session/settings_file.h"
#include "setup/company_catalogue.h"

class TDbConnection;
struct TWorkingState;

// The single company database a server may hold; the flow looks for it first.
inline constexpr const char* kCompanyDatabase = "vindle";

class TConfigurationPrompts {
 public:
  virtual ~TConfigurationPrompts() = default;
  // A step failed: text says what, cause why (the driver's or the server's reason; may be empty).
  virtual void ShowFailure(const std::string& text, const std::string& cause) = 0;
  // Something the user should know that stops nothing.
  virtual void ShowWarning(const std::string& text) = 0;
  // The folder dialog; returns once the folders are confirmed (otherwise the process ends).
  virtual void ChooseFolders() = 0;
  // The company dialog over lines; a confirmed choice is stored in the working state and
  // followed by the flow's OpenChosenCompany, before this returns.
  virtual void ChooseCompany(const std::vector<CompanyLine>& lines) = 0;
  // Ends the process at once; a test's answer may return, and the flow then stops.
  virtual void EndProcess(int code) = 0;
  // The flow waits for the server (true) and is done waiting (false); never around a prompt.
  virtual void WaitingForServer(bool waiting) = 0;
  // The server's certificate was refused: question holds the cause, what is known of the
  // certificate and whether to trust this server from now on. Yes or No, No the default; true
  // for Yes.
  virtual bool AskToTrustServer(const std::string& question) = 0;
};

// The connection strings one OK tries, and the server they name. Wiped when it goes.
struct TConnectAttempt {
  std::string server;  // as the user gave it, for the messages
  std::string first;
  // The second built-in connection string; empty with a login the user typed, which is tried
  // once, so a typing mistake counts once against the server's lockout policy.
  std::string second;
  TConnectAttempt() = default;
  TConnectAttempt(TConnectAttempt&&) = default;
  TConnectAttempt& operator=(TConnectAttempt&&) = default;
  ~TConnectAttempt();
};

// What the attempt gave: an open connection, or the reason the last try failed.
struct TServerConnection {
  std::unique_ptr<TDbConnection> connection;
  bool secondUsed = false;  // the second built-in string was tried
  std::string failure;      // the driver's or the server's reason; empty when connected
  TConnectFailure cause = TConnectFailure::Other;
  // The server's certificate was refused: the cause and the certificate, as KRT fetched it.
  std::optional<TCertificateCheck> refusedCertificate;
  TServerConnection();
  TServerConnection(TServerConnection&&) noexcept;
  TServerConnection& operator=(TServerConnection&&) noexcept;
  ~TServerConnection();
};

// How Finish ended.
enum class TFlowEnd {
  Stopped,       // a message said why, or the process ends
  MainWindow,    // the work connection is open (or the database is an Access file)
  ConnectAgain,  // the user trusts the server now: Begin and Connect once more
};

class TConfigurationFlow {
 public:
  // settings: where the trust a user gives a server is kept, and read for each attempt.
  TConfigurationFlow(TWorkingState& state, TConfigurationPrompts& prompts,
                     TSettingsFile settings = TSettingsFile());
  ~TConfigurationFlow();
  TConfigurationFlow(const TConfigurationFlow&) = delete;
  TConfigurationFlow& operator=(const TConfigurationFlow&) = delete;

  // The flow in three steps, so the middle one can run on another thread.
  // Begin: a fresh start for one OK (connection string 1, a new backup engine, no company) and
  // the strings to try, with the settings file's encryption and trust for the server.
  TConnectAttempt Begin();
  // Connect: opens the server with the attempt's strings. Touches only its argument.
  static TServerConnection Connect(const TConnectAttempt& attempt);
  // Finish: the rest of the flow with what Connect gave. A refused certificate asks once whether
  // to trust the server; Yes stores it and asks for another attempt.
  TFlowEnd Finish(const std::string& server, TServerConnection connected);
  // The three on this thread, again while Finish asks for it. True when the main window follows.
  bool Run();

  // The company dialog's choice (already in the working state): opens that company database
  // and sets it up.
  void OpenChosenCompany();

  // The catalogue consulted when the single company database was not found; null otherwise.
  CompanyCatalogue* Catalogue() const { return catalogue_.get(); }

  // The message for a server that could not be opened: what failed and the server tried.
  // The message of a refused connection: the server tried and, when the driver's records tell
  // it, the cause in the user's words.
  static std::string CannotConnectText(const std::string& server,
                                       TConnectFailure cause = TConnectFailure::Other);
  // "The server's certificate was refused: CAUSE." in the user's language.
  static std::string CertificateRefusedText(const TCertificateCheck& check);
  // The trust question: the refusal, the certificate's subject, issuer, validity and
  // fingerprint, then the question.
  static std::string TrustQuestion(const std::string& server, const TCertificateCheck& check);

 private:
  TFlowEnd CertificateRefused(const std::string& server, const TCertificateCheck& check);
  bool ProbeCompanyDatabase();
  bool SetUpFromCatalogue();
  // False when the flow has to stop here.
  bool SetUpCompany();
  bool NoProductUsersConnected();
  void ReadBackupSettings();
  void ReadDatabaseVersion();
  bool OpenWorkConnectionForMainWindow();

  TWorkingState& state_;
  TConfigurationPrompts& prompts_;
  std::unique_ptr<CompanyCatalogue> catalogue_;
  TSettingsFile settings_;
  std::string server_;
  // The server trusted by this flow's question: a refusal after that is reported, not asked.
  std::string trustGivenTo_;
};
