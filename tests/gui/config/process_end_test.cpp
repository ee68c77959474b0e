// The three ends of the process with exit code 0, run in a child process of this test program:
// product users connected, the company dialog closed, the folder dialog closed.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_test_support.h"
#include "configuration_window.h"
#include "dialogs.h"
#include "lang_store.h"
#include "product_session.h"
#include "text_ids.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;

struct ChildResult {
  int status = -1;
  std::string output;
};

// Runs this test program again as the child scenario and collects what it printed.
ChildResult RunChild(const std::string& scenario, const std::string& server,
                     const std::string& dir) {
  // Everything the child needs is prepared before the fork: this process has threads.
  std::vector<std::string> env = {"KRT_CONFIG_CHILD=" + scenario, "KRT_CONFIG_SERVER=" + server,
                                  "KRT_CONFIG_DIR=" + dir};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=ConfigChild.Scenario";
  char* argv[] = {self.data(), filter.data(), nullptr};
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

SeedDatabase Company(const std::string& name) {
  return {name, {{"folder_roboczy", "/w/"}, {"katalog_archiwum", "/a/"}}, Versions{{1, "1"}}};
}

TEST(ProcessEnd, ProductUsersConnected) {
  ConfigServer server({Company("vindle")});
  TProductSession product(server.Standin().Port());
  ASSERT_TRUE(product.Connected());
  TTempDir dir("krt-child");
  const ChildResult r = RunChild("users", server.ServerText(), dir.Path());
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.output;
  const std::string expected = "MESSAGE[" + LangStore().Text(TextId::UsersConnected) + "1\n\r" +
                               LangStore().Text(TextId::UsersMustCloseTheProduct) + "]";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("FolderChoiceDialog"), std::string::npos) << "ends before the folders";
  EXPECT_EQ(r.output.find("FLOW-RETURNED"), std::string::npos) << r.output;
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
  for (const Case& c : cases) {
    ConfigServer server(c.databases);
    TTempDir dir("krt-child");
    const ChildResult r = RunChild(c.scenario, server.ServerText(), dir.Path());
    ASSERT_TRUE(WIFEXITED(r.status)) << c.scenario << ": " << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.scenario << ": " << r.output;
    EXPECT_NE(r.output.find("CLOSING " + c.dialog), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("MESSAGE["), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FLOW-RETURNED"), std::string::npos) << r.output;
  }
}

// The child's side: the real end of the process, no hook.
TEST(ConfigChild, Scenario) {
  const char* scenario = std::getenv("KRT_CONFIG_CHILD");
  if (!scenario) GTEST_SKIP() << "runs only as the child of the process-end tests";
  const std::string which = scenario;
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
  if (which == "users") {
    script.Add([](QWidget* w) {
      std::printf("%s\n", w->metaObject()->className());
      std::fflush(stdout);
    });
  } else {
    script.Add(closeIt);
  }
  f.okButton->click();
  std::printf("FLOW-RETURNED\n");
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace
