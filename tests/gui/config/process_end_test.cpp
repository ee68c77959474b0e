// The three ends of the process with exit code 0, run in a child process of this test program:
// product users connected, the company dialog closed, the folder dialog closed.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/configuration_window.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "process_run.h"
#include "product_session.h"
#include "widgets/dialogs.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;

// Runs this test program again as the child scenario and collects what it printed.
TProcessResult RunChild(const std::string& scenario, const std::string& server,
                        const std::string& dir) {
  // The child reads the scenario, server text and settings folder from these variables in
  // ConfigChild.Scenario.
  TProcessOptions options;
  options.env = {"KRT_CONFIG_CHILD=" + scenario, "KRT_CONFIG_SERVER=" + server,
                 "KRT_CONFIG_DIR=" + dir};
  // /proc/self/exe runs this same test program again on Linux, and the filter limits it to the
  // child test.
  return RunProcess({"/proc/self/exe", "--gtest_filter=ConfigChild.Scenario"}, options);
}

// Both folders and one version row are given, so the flow can reach the folder step.
SeedDatabase Company(const std::string& name) {
  return {name, {{"folder_roboczy", "/w/"}, {"katalog_archiwum", "/a/"}}, Versions{{1, "1"}}};
}

// The product session keeps a connection open during the child's run, so the child counts one
// user. The expected message joins two texts around the count 1 and "\n\r".
TEST(ProcessEnd, ProductUsersConnected) {
  ConfigServer server({Company("vindle")});
  TProductSession product(server.Standin().Port());
  ASSERT_TRUE(product.Connected());
  TTempDir dir("krt-child");
  const TProcessResult r = RunChild("users", server.ServerText(), dir.Path());
  // A zero signal means the child was not killed. Exit code 0 together with no FLOW-RETURNED shows
  // the process ended inside the flow.
  ASSERT_EQ(r.signal, 0) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string expected = "MESSAGE[" + LangStore().Text(TextId::UsersConnected) + "1\n\r" +
                               LangStore().Text(TextId::UsersMustCloseTheProduct) + "]";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // The users callback prints the class name of any dialog it meets, so the absence of the name
  // shows the folder step was never reached.
  EXPECT_EQ(r.out.find("FolderChoiceDialog"), std::string::npos) << "ends before the folders";
  EXPECT_EQ(r.out.find("FLOW-RETURNED"), std::string::npos) << r.out;
}

TEST(ProcessEnd, ChoiceDialogsClosed) {
  struct Case {
    std::string scenario;
    std::vector<SeedDatabase> databases;
    std::string dialog;
  };
  const std::vector<Case> cases = {
      {"close-company", {Company("vindle_A"), Company("vindle_B")}, "CompanyChoiceDialog"},
      {"close-folders", {Company("vindle")}, "FolderChoiceDialog"},
  };
  // Each case gets its own server and folder, so the seeded databases decide which dialog appears.
  for (const Case& c : cases) {
    ConfigServer server(c.databases);
    TTempDir dir("krt-child");
    const TProcessResult r = RunChild(c.scenario, server.ServerText(), dir.Path());
    ASSERT_EQ(r.signal, 0) << c.scenario << ": " << r.out;
    EXPECT_EQ(r.exitCode, 0) << c.scenario << ": " << r.out;
    EXPECT_NE(r.out.find("CLOSING " + c.dialog), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MESSAGE["), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FLOW-RETURNED"), std::string::npos) << r.out;
  }
}

// The child's side: the real end of the process, no hook.
TEST(ConfigChild, Scenario) {
  const char* scenario = std::getenv("KRT_CONFIG_CHILD");
  // Without the variable the test is skipped, so a normal run of the program passes over it.
  if (!scenario) GTEST_SKIP() << "runs only as the child of the process-end tests";
  const std::string which = scenario;
  // Each message is flushed at once, so it survives _Exit, which does not flush stdio buffers.
  DialogHooks().message = [](const QString& text, QMessageBox::Icon) {
    std::printf("MESSAGE[%s]\n", text.toStdString().c_str());
    std::fflush(stdout);
  };
  ConfigurationWindow f(std::string(std::getenv("KRT_CONFIG_DIR")) + "/kervolund.ini");
  f.show();
  f.useDefaultSettingsCheck->click();
  f.instanceOrFileEdit->setText(std::getenv("KRT_CONFIG_SERVER"));
  f.userNameEdit->setText(ConfigServer::kUser);
  f.passwordEdit->setText(ConfigServer::kPassword);
  ModalScript script;
  auto closeIt = [](QWidget* w) {
    std::printf("CLOSING %s\n", w->metaObject()->className());
    std::fflush(stdout);
    w->close();
  };
  // In this scenario the callback only prints the dialog name and closes nothing, so any dialog
  // reached shows up in the output.
  if (which == "users") {
    script.Add([](QWidget* w) {
      std::printf("%s\n", w->metaObject()->className());
      std::fflush(stdout);
    });
  } else {
    script.Add(closeIt);
  }
  RunOkFlow(f);
  std::printf("FLOW-RETURNED\n");
  std::fflush(stdout);
  // Reached only if the flow returns. _Exit(1) ends the child at once with code 1, so the parent
  // sees it as distinct from the flow's own end with 0.
  std::_Exit(1);
}

}  // namespace
