// The configuration window while it connects, built through the program's start-up in each
// language: a server that does not answer leaves the window live, with OK disabled and the
// "Connecting to SERVER..." line painted, and the message then names the server and the cause.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "test_locale.h"
#include "ui/password_prompt.h"
#include "unanswered_port.h"

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* target) { target->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

TEST(ConnectingWindow, StaysLiveAndThenNamesTheServerAndTheCause) {
  struct {
    const char* locale;
    uint32_t lcid;
  } languages[] = {{"en_GB.UTF-8", 2057}, {"pl_PL.UTF-8", 1045}};
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    DialogRecorder dialogs;
    std::unique_ptr<ConfigurationWindow> f;
    {
      TScopedThreadLocale locale(language.locale);
      f.reset(StartUp(*app));
    }
    ASSERT_EQ(LangStore().CurrentLCID, language.lcid);
    f->show();
    f->sqlServerRadio->setChecked(true);
    if (f->useDefaultSettingsCheck->isChecked()) f->useDefaultSettingsCheck->click();
    // A port that takes the connection into its queue and never answers: the driver waits.
    TUnansweredPort port(TUnansweredPort::Kind::Silent);
    const QString server = QString::fromStdString(port.ServerText());
    f->instanceOrFileEdit->setText(server);
    f->userNameEdit->setText(ConfigServer::kUser);
    f->passwordEdit->setText(ConfigServer::kPassword);
    PaintCounter painted(f->connectingLabel);

    f->okButton->click();
    ASSERT_TRUE(f->connecting());
    EXPECT_EQ(f->connectingLabel->text(), T(TextId::ConnectingToServer) + " " + server + "...");
    EXPECT_TRUE(f->connectingLabel->isVisible());
    EXPECT_FALSE(f->okButton->isEnabled());
    // The event loop runs while the driver waits: the line is painted and the window answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.count > 0; }, 10000));
    EXPECT_TRUE(f->connecting()) << "still waiting for the server";
    EXPECT_FALSE(f->okButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor over a live window";
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The server goes away; the attempt ends and says so.
    port.Close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f->inFlow(); }, 120000));
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString expected = T(TextId::CannotConnect) + "\n\n" + T(TextId::ServerTried) + " " +
                             server + "\n" + T(TextId::ConnectServerNotAnswering) + "\n\n" +
                             T(TextId::FailureCause) + " ";
    EXPECT_TRUE(dialogs.messages[0].startsWith(expected)) << dialogs.messages[0].toStdString();
    EXPECT_GT(dialogs.messages[0].size(), expected.size()) << "the driver's reason follows";
    EXPECT_TRUE(f->okButton->isEnabled());
    EXPECT_FALSE(f->connectingLabel->isVisible());
    EXPECT_TRUE(f->isVisible());

    EndStartedProgram(*app, f);
  }
  LangStore().CurrentLCID = 2057;
  LoadQtTranslations(*app, 2057);
}

}  // namespace
