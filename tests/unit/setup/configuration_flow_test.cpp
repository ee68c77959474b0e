// The configuration flow driven without windows against the stand-in server: which prompts it
// makes, what reaches the working state and what a failure says.

#include "setup/configuration_flow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "common/deployment_settings.h"
#include "company_server.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "process_run.h"
#include "product_session.h"
#include "session/connection.h"
#include "session/server_trust.h"
#include "session/settings_file.h"
#include "session/working_state.h"
#include "temp_folder.h"
#include "unanswered_port.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;

SeedDatabase Company(const std::string& name, const std::string& archive) {
  return {name,
          {{"katalog_archiwum", archive}, {"folder_roboczy", "/work/"}},
          Versions{{1, "5.0.0.0"}, {2, "5.2.0.1"}}};
}

// Answers the flow as a user would: confirms the folders, picks the company named in choice.
struct ScriptedPrompts : TConfigurationPrompts {
  TConfigurationFlow* flow = nullptr;
  std::string choice;
  // Each prompt also ORs into promptedWhileWaiting whether a server wait was open at that moment,
  // so TearDown can check that no dialog ever appeared while the flow waited on the server.
  std::vector<std::string> failures;  // text, then "| cause" when one was given
  std::vector<std::string> warnings;
  std::vector<std::string> offered;
  std::vector<int> endCodes;
  int folderChoices = 0;
  bool trustAnswer = false;
  std::vector<std::string> trustQuestions;
  // Counts open waits, incremented and decremented by WaitingForServer; a balanced flow leaves it
  // at zero.
  int waiting = 0;
  bool promptedWhileWaiting = false;

  void ShowFailure(const std::string& text, const std::string& cause) override {
    promptedWhileWaiting |= waiting > 0;
    failures.push_back(cause.empty() ? text : text + "| " + cause);
  }
  void ShowWarning(const std::string& text) override {
    promptedWhileWaiting |= waiting > 0;
    warnings.push_back(text);
  }
  void ChooseFolders() override {
    promptedWhileWaiting |= waiting > 0;
    ++folderChoices;
  }
  // Records every offered line in order, then acts only on the line whose text equals choice; with
  // an empty choice nothing is opened, and flow must already point at the running flow or the call
  // below dereferences null.
  void ChooseCompany(const std::vector<CompanyLine>& lines) override {
    promptedWhileWaiting |= waiting > 0;
    for (const CompanyLine& line : lines) {
      offered.push_back(line.text);
      if (line.text != choice) continue;
      // What the company dialog does with a confirmed choice.
      Work().productDatabaseName = line.entry->databaseName;
      Work().companyName = line.text;
      // Hands control back to the flow from inside the prompt, as the real dialog would, so the
      // rest of the setup runs within this callback.
      flow->OpenChosenCompany();
    }
  }
  void EndProcess(int code) override { endCodes.push_back(code); }
  void WaitingForServer(bool on) override { waiting += on ? 1 : -1; }
  bool AskToTrustServer(const std::string& question) override {
    promptedWhileWaiting |= waiting > 0;
    trustQuestions.push_back(question);
    return trustAnswer;
  }
};

class ConfigurationFlowTest : public ::testing::Test {
 protected:
  // flow_ is built from prompts_ before SetUp runs, so only the back pointer from the prompts to
  // the flow is wired here; prompts_ is declared first so it exists when flow_ takes a reference
  // to it.
  void SetUp() override {
    LangStore().LoadFromRes(4000);
    LangStore().CurrentLCID = 2057;
    prompts_.flow = &flow_;
  }
  // Resets the shared working state and the language so one test's connection, names and language
  // never reach the next.
  void TearDown() override {
    EXPECT_FALSE(prompts_.promptedWhileWaiting) << "the user is asked only when nothing waits";
    EXPECT_EQ(prompts_.waiting, 0);
    ResetWorkingState();
    LangStore().CurrentLCID = 2057;
  }
  // A login typed by the user.
  static void OwnLogin(const std::string& server, const std::string& password) {
    TWorkingState& w = Work();
    // Turning the built-in strings off makes the flow use exactly the server, user and password
    // set here.
    w.useBuiltInConnectionStrings = false;
    w.serverOrFile = server;
    w.sqlLogin = ConfigServer::kUser;
    w.sqlPassword = password;
  }

  ScriptedPrompts prompts_;
  TConfigurationFlow flow_{Work(), prompts_};
};

// A database named exactly "vindle" is expected to be taken directly, under the main company name,
// without a catalogue or company prompt, even though a suffixed database also exists.
TEST_F(ConfigurationFlowTest, SingleCompanyDatabaseGoesToTheFoldersAndTheWorkConnection) {
  ConfigServer server({Company("vindle", "/arch/"), Company("vindle_Nord", "/nord/")});
  OwnLogin(server.ServerText(), ConfigServer::kPassword);
  ASSERT_TRUE(flow_.Run());
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(prompts_.failures.empty()) << prompts_.failures.front();
  EXPECT_EQ(prompts_.folderChoices, 1);
  EXPECT_TRUE(prompts_.offered.empty());
  EXPECT_EQ(flow_.Catalogue(), nullptr);
  const TWorkingState& w = Work();
  EXPECT_EQ(w.productDatabaseName, "vindle");
  EXPECT_EQ(w.companyName, LangStore().Text(TextId::MainCompanyName));
  EXPECT_EQ(w.backupEngine->backupSettings.archiveFolder, "/arch/");
  EXPECT_EQ(w.baseVersion, "5.2.0.1");
  EXPECT_FALSE(w.serverIsLocal);
  ASSERT_TRUE(w.dbConnection);
  EXPECT_TRUE(w.dbConnection->Connected()) << "the work connection is open";
}

// With only suffixed databases the flow offers the part after the underscore, so choosing "Nord"
// must select vindle_Nord and its own archive folder.
TEST_F(ConfigurationFlowTest, CatalogueChoiceIsSetUp) {
  ConfigServer server({Company("vindle_A", "/a/"), Company("vindle_Nord", "/nord/")});
  OwnLogin(server.ServerText(), ConfigServer::kPassword);
  prompts_.choice = "Nord";
  ASSERT_TRUE(flow_.Run());
  EXPECT_TRUE(prompts_.failures.empty()) << prompts_.failures.front();
  EXPECT_EQ(prompts_.offered, (std::vector<std::string>{"A", "Nord"}));
  EXPECT_EQ(prompts_.folderChoices, 1);
  ASSERT_NE(flow_.Catalogue(), nullptr);
  EXPECT_EQ(Work().productDatabaseName, "vindle_Nord");
  EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, "/nord/");
  EXPECT_EQ(Work().baseVersion, "5.2.0.1");
}

TEST_F(ConfigurationFlowTest, ProductUsersConnectedEndTheProcess) {
  ConfigServer server({Company("vindle", "/arch/")});
  OwnLogin(server.ServerText(), ConfigServer::kPassword);
  TProductSession product(server.Standin().Port());
  ASSERT_TRUE(product.Connected());
  EXPECT_FALSE(flow_.Run());
  // The flow ends the process with code 0 after reporting the message, and Run returns false.
  EXPECT_EQ(prompts_.endCodes, std::vector<int>{0});
  ASSERT_EQ(prompts_.failures.size(), 1u);
  // The expected text joins the user count, here 1, to the second message with "\n\r".
  EXPECT_EQ(prompts_.failures[0], LangStore().Text(TextId::UsersConnected) + "1\n\r" +
                                      LangStore().Text(TextId::UsersMustCloseTheProduct));
  EXPECT_EQ(prompts_.folderChoices, 0);
}

// The second attempt is for the second built-in connection string: a login the user typed is
// tried once, so one mistake counts once against the server's lockout policy.
TEST_F(ConfigurationFlowTest, SecondAttemptOnlyWithTheBuiltInStrings) {
  // Own login: one refused attempt ends the flow with connection string version 1; built-in
  // strings: the refused first attempt is followed by version 2, which connects.
  struct {
    bool builtIn;
    bool connects;
    uint8_t version;
  } cases[] = {{false, false, 1}, {true, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builtIn ? "built-in strings" : "own login");
    ConfigServer server({Company("vindle", "/arch/")});
    if (c.builtIn) {
      Work().useBuiltInConnectionStrings = true;
      Work().serverOrFile = server.ServerText();
    } else {
      OwnLogin(server.ServerText(), ConfigServer::kPassword);
    }
    // The stand-in refuses exactly one login with the right password.
    RefuseNextLogins(server, 1);
    // Assigning a fresh object also clears flow, so the back pointer must be set again before Run.
    prompts_ = ScriptedPrompts();
    prompts_.flow = &flow_;
    EXPECT_EQ(flow_.Run(), c.connects);
    EXPECT_EQ(Work().connectionStringVersion, c.version);
    if (!c.connects) {
      ASSERT_EQ(prompts_.failures.size(), 1u);
      // rfind with position 0 only matches at the start, so this checks that the failure begins
      // with the connect text for a refused login followed by the cause separator.
      EXPECT_EQ(prompts_.failures[0].rfind(TConfigurationFlow::CannotConnectText(
                                               server.ServerText(), TConnectFailure::LoginRefused) +
                                               "| ",
                                           0),
                0u)
          << prompts_.failures[0];
      EXPECT_NE(prompts_.failures[0].find("Login failed for user 'sa'"), std::string::npos)
          << prompts_.failures[0];
    } else {
      EXPECT_TRUE(prompts_.failures.empty()) << prompts_.failures.front();
    }
    // Clears the connection and version so the second case starts from an unconfigured state.
    ResetWorkingState();
  }
}

// A connection that cannot be opened: the message says what failed, which server was tried and
// why in the user's words, in the user's language, and the driver's reason follows.
TEST_F(ConfigurationFlowTest, RefusedConnectionIsNamedWithTheCause) {
  // A port that refuses connections gives the "nothing listens" case a server address with no
  // server behind it.
  TUnansweredPort port(TUnansweredPort::Kind::Refusing);
  ConfigServer server({Company("vindle", "/arch/")});
  const struct {
    const char* name;
    std::string server;
    const char* password;
    TConnectFailure cause;
    uint32_t causeText;
  } cases[] = {
      {"nothing listens", port.ServerText(), ConfigServer::kPassword,
       TConnectFailure::ServerNotAnswering, TextId::ConnectServerNotAnswering},
      {"no such host", "no-such-host.invalid", ConfigServer::kPassword,
       TConnectFailure::ServerNotFound, TextId::ConnectServerNotFound},
      {"wrong password", server.ServerText(), "not-the-password", TConnectFailure::LoginRefused,
       TextId::ConnectLoginRefused},
  };
  for (const auto& c : cases) {
    // Each cause is checked in two languages to show the message is built from the current
    // language's texts, not fixed strings.
    for (uint32_t lcid : {2057u, 1045u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(lcid));
      LangStore().CurrentLCID = lcid;
      prompts_ = ScriptedPrompts();
      prompts_.flow = &flow_;
      OwnLogin(c.server, c.password);
      EXPECT_FALSE(flow_.Run());
      ASSERT_EQ(prompts_.failures.size(), 1u);
      // Expected layout: the failure line, a blank line, the tried server on its own line, the
      // cause in the user's words, then "| " and the driver's own reason.
      const std::string expected = LangStore().Text(TextId::CannotConnect) + "\n\n" +
                                   LangStore().Text(TextId::ServerTried) + " " + c.server + "\n" +
                                   LangStore().Text(c.causeText) + "| ";
      EXPECT_EQ(expected, TConfigurationFlow::CannotConnectText(c.server, c.cause) + "| ");
      EXPECT_EQ(prompts_.failures[0].rfind(expected, 0), 0u) << prompts_.failures[0];
      // Being longer than the expected prefix shows a driver reason was appended after "| ".
      EXPECT_GT(prompts_.failures[0].size(), expected.size()) << "the driver's reason follows";
      EXPECT_FALSE(Work().dbConnection && Work().dbConnection->Connected());
      ResetWorkingState();
    }
  }
  // Restores the default language for the rest of the test; TearDown does the same.
  LangStore().CurrentLCID = 2057;
}

// The stand-in's self-signed certificate, which no authority of the test vouches for: the flow
// asks once, with the cause and the certificate. Yes stores the trust for that server and
// connects; No stores nothing and reports the refusal with its cause.
TEST_F(ConfigurationFlowTest, RefusedCertificateAsksWhetherToTrustTheServer) {
  TTempDir settingsDir("krt-trust");
  // No runs before Yes, and each answer writes to its own settings file, so trust stored by one
  // case cannot let the other connect without asking.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    ConfigServer server({Company("vindle", "/arch/")});
    ::unsetenv("SSL_CERT_FILE");
    const TSettingsFile settings(settingsDir / (yes ? "yes.ini" : "no.ini"));
    ScriptedPrompts prompts;
    prompts.trustAnswer = yes;
    // This test builds its own prompts and flow with a settings file, so the fixture's prompts_
    // and flow_ stay unused here.
    TConfigurationFlow flow(Work(), prompts, settings);
    prompts.flow = &flow;
    OwnLogin(server.ServerText(), ConfigServer::kPassword);

    EXPECT_EQ(flow.Run(), yes);
    ASSERT_EQ(prompts.trustQuestions.size(), 1u) << "asked once";
    const std::string& question = prompts.trustQuestions[0];
    const std::string pem = server.Standin().DataDir() + "/standin-certificate.pem";
    const TProcessResult fingerprint =
        RunProcess({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", pem});
    ASSERT_EQ(fingerprint.exitCode, 0) << fingerprint.err;
    // A SHA-256 fingerprint is 32 bytes, written as 64 hex digits with 31 colons between them,
    // which is 95 characters after the '='.
    const std::string sha256 =
        fingerprint.out.substr(fingerprint.out.find('=') + 1, 95);  // 32 bytes as "AB:..."
    for (const std::string& part :
         {LangStore().Text(TextId::ServerTried) + " " + server.ServerText(),
          LangStore().Text(TextId::CertificateRefused),
          LangStore().Text(TextId::CertificateSelfSigned),
          LangStore().Text(TextId::CertificateSubject) + " ",
          LangStore().Text(TextId::CertificateIssuer) + " ",
          LangStore().Text(TextId::CertificateValidity) + " ",
          LangStore().Text(TextId::CertificateFingerprint) + " " + sha256,
          LangStore().Text(TextId::TrustServerQuestion)})
      EXPECT_NE(question.find(part), std::string::npos) << part << "\nin\n" << question;
    // The stored trust for this server must match the answer: true after Yes and false after No.
    EXPECT_EQ(ReadServerSecurity(settings, server.ServerText()).trusted, yes);
    if (yes) {
      EXPECT_TRUE(prompts.failures.empty()) << prompts.failures.front();
      ASSERT_TRUE(Work().dbConnection);
      EXPECT_TRUE(Work().dbConnection->Connected()) << "the work connection is open";
      // After Yes the working state records that the server was trusted without the certificate
      // being checked.
      EXPECT_TRUE(Work().serverTrustedUnchecked);
    } else {
      ASSERT_EQ(prompts.failures.size(), 1u);
      // The No case uses the connect text without a cause, then gives the refusal and the
      // self-signed reason after "| ", ending with a full stop.
      EXPECT_EQ(prompts.failures[0], TConfigurationFlow::CannotConnectText(server.ServerText()) +
                                         "| " + LangStore().Text(TextId::CertificateRefused) + " " +
                                         LangStore().Text(TextId::CertificateSelfSigned) + ".");
      EXPECT_FALSE(Work().dbConnection && Work().dbConnection->Connected());
      EXPECT_EQ(prompts.folderChoices, 0);
    }
    // TearDown only checks the fixture's prompts_, so the local prompts are checked here.
    EXPECT_FALSE(prompts.promptedWhileWaiting);
    ResetWorkingState();
  }
}

}  // namespace
