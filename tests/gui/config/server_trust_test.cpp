// A server whose certificate no authority of this computer vouches for (the stand-in's own
// self-signed one, SSL_CERT_FILE unset), through the program's start-up in each language: OK
// asks whether to trust the server from now on and shows the certificate; No stores nothing and
// says why the connection was refused, Yes stores the trust, connects and the main window says
// the certificate goes unchecked.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "catalog/folder_choice_dialog.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/server_trust.h"
#include "session/settings_file.h"
#include "session/working_state.h"
#include "test_locale.h"
#include "ui/main_window.h"
#include "ui/password_prompt.h"
#include "widgets/dialogs.h"

namespace {

// The program's own settings file (the one start-up uses) as it was before the test.
class KeptFile {
 public:
  explicit KeptFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    existed_ = in.good();
    std::ostringstream text;
    text << in.rdbuf();
    text_ = text.str();
  }
  ~KeptFile() {
    if (!existed_) {
      std::filesystem::remove(path_);
      return;
    }
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text_;
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

 private:
  std::string path_, text_;
  bool existed_ = false;
};

TEST(ServerTrust, RefusedCertificateAsksOnceAndYesConnects) {
  struct {
    const char* locale;
    uint32_t lcid;
  } languages[] = {{"en_GB.UTF-8", 2057}, {"pl_PL.UTF-8", 1045}};
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  const KeptFile keptSettings(TSettingsFile().FileName());
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    const SeedDatabase company{"vindle",
                               {{"katalog_archiwum", "/arch/"}, {"folder_roboczy", "/work/"}},
                               std::vector<std::pair<int, std::string>>{{1, "5.0.0.0"}}};
    ConfigServer server({company});
    // The stand-in's certificate is not among this computer's authorities.
    ::unsetenv("SSL_CERT_FILE");
    DialogRecorder dialogs;
    QStringList questions, captions;
    bool answer = false;
    DialogHooks().yesNo = [&](const QString& caption, const QString& text) {
      captions << caption;
      questions << text;
      return answer;
    };
    std::unique_ptr<ConfigurationWindow> f;
    {
      TScopedThreadLocale locale(language.locale);
      f.reset(StartUp(*app));
    }
    ASSERT_EQ(LangStore().CurrentLCID, language.lcid);
    f->show();
    f->sqlServerRadio->setChecked(true);
    if (f->useDefaultSettingsCheck->isChecked()) f->useDefaultSettingsCheck->click();
    const QString serverText = QString::fromStdString(server.ServerText());
    f->instanceOrFileEdit->setText(serverText);
    f->userNameEdit->setText(ConfigServer::kUser);
    f->passwordEdit->setText(ConfigServer::kPassword);

    // No: nothing stored, and the message names the server and the cause.
    RunOkFlow(*f);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(captions[0], T(TextId::CertificateQuestionCaption));
    for (const QString& part :
         {T(TextId::ServerTried) + " " + serverText,
          T(TextId::CertificateRefused) + " " + T(TextId::CertificateSelfSigned) + ".",
          T(TextId::CertificateSubject) + " ", T(TextId::CertificateIssuer) + " ",
          T(TextId::CertificateValidity) + " ", T(TextId::CertificateFingerprint) + " ",
          T(TextId::TrustServerQuestion)})
      EXPECT_TRUE(questions[0].contains(part)) << part.toStdString() << " in\n"
                                               << questions[0].toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(T(TextId::CannotConnect)));
    EXPECT_TRUE(dialogs.messages[0].contains(serverText));
    EXPECT_TRUE(dialogs.messages[0].contains(T(TextId::CertificateSelfSigned)));
    EXPECT_FALSE(ReadServerSecurity(TSettingsFile(), server.ServerText()).trusted);
    EXPECT_EQ(f->mainWindow(), nullptr);
    EXPECT_TRUE(f->okButton->isEnabled());

    // Yes: stored, connected again without another question, and the main window says so.
    answer = true;
    ModalScript script;
    script.Add([](QWidget* w) {
      auto* d = qobject_cast<FolderChoiceDialog*>(w);
      ASSERT_NE(d, nullptr) << "expected the folder dialog";
      d->nextButton->click();
    });
    RunOkFlow(*f);
    EXPECT_EQ(questions.size(), 2) << "one question for each refusal";
    EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join("|").toStdString();
    EXPECT_TRUE(ReadServerSecurity(TSettingsFile(), server.ServerText()).trusted);
    ASSERT_NE(f->mainWindow(), nullptr);
    EXPECT_TRUE(f->mainWindow()->inUseLabel->text().contains(T(TextId::ServerTrustedUnchecked)))
        << f->mainWindow()->inUseLabel->text().toStdString();
    EXPECT_EQ(f->mainWindow()->inUseLabel->objectName(), "lblInUse");

    EndStartedProgram(*app, f);
  }
  LangStore().CurrentLCID = 2057;
  LoadQtTranslations(*app, 2057);
}

}  // namespace
