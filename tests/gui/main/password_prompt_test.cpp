#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "ui/password_prompt.h"

namespace {

class PasswordPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Work().backupEngine = std::make_unique<TBackupEngine>();
    Work().backupEngine->restorePassword = "previous";
  }
  void TearDown() override { Work().backupEngine.reset(); }
  std::string Pwd() const { return Work().backupEngine->restorePassword; }

  // Shows a fresh prompt and runs act inside its modal loop.
  int Run(const std::function<void(PasswordPrompt&)>& act) {
    PasswordPrompt box;
    QTimer::singleShot(0, &box, [&] {
      QApplication::setActiveWindow(&box);
      act(box);
      if (box.isVisible()) box.done(-1);  // the test forgot to close it
    });
    return box.exec();
  }

  // Key by key, also for letters the test library's key table lacks.
  static void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &release);
    }
  }

  static void Enter(PasswordPrompt& box) {
    box.passwordEdit->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
  }
};

TEST_F(PasswordPromptTest, OpensInTheHintState) {
  Run([](PasswordPrompt& box) {
    EXPECT_EQ(box.windowTitle().toStdString(), LangStore().Text(TextId::PasswordPromptCaption));
    EXPECT_EQ(box.requestLabel->text().toStdString(),
              LangStore().Text(TextId::PasswordPromptRequest));
    EXPECT_EQ(PromptHint.toStdString(), "[" + LangStore().Text(TextId::PasswordPromptHint) + "]");
    // The hint is shown over the empty line, which stays a password line.
    EXPECT_EQ(box.passwordEdit->text(), "");
    EXPECT_TRUE(box.showsHint());
    EXPECT_TRUE(box.hintLabel->isVisible());
    EXPECT_EQ(box.hintLabel->text(), PromptHint);
    EXPECT_EQ(box.passwordEdit->echoMode(), QLineEdit::Password);
    // Grey enough to read on the white line (the designed silver reached only 1.8:1).
    EXPECT_EQ(box.hintLabel->palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
    EXPECT_EQ(box.focusWidget(), box.okButton);
    box.okButton->click();
  });
  EXPECT_EQ(Pwd(), "");  // the hint is no password
}

TEST_F(PasswordPromptTest, EnteringTheLineMasksAndEmptiesIt) {
  Run([](PasswordPrompt& box) {
    Enter(box);
    EXPECT_EQ(box.passwordEdit->text(), "");
    EXPECT_EQ(box.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box.passwordEdit->palette().color(QPalette::Text), QColor(Qt::black));
    // Masked with "*" also when no theme is applied, as here.
    EXPECT_EQ(box.passwordEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                   box.passwordEdit),
              '*');
    QTest::keyClicks(box.passwordEdit, "par");
    QTest::keyClick(box.passwordEdit, Qt::Key_Tab);  // to OK
    EXPECT_EQ(box.focusWidget(), box.okButton);
    QTest::keyClick(box.okButton, Qt::Key_Tab);  // back to the line
    EXPECT_EQ(box.focusWidget(), box.passwordEdit);
    EXPECT_EQ(box.passwordEdit->text(), "");
    box.okButton->click();
  });
  EXPECT_EQ(Pwd(), "");
}

TEST_F(PasswordPromptTest, TakesThePasswordAsTyped) {
  // Enter acts as OK; blanks are kept; the hint typed by hand counts as nothing.
  const struct {
    QString typed;
    std::string pwd;
  } cases[] = {{" s3cret ", " s3cret "}, {"Zażółć", "Zażółć"}};
  for (const auto& c : cases) {
    const int result = Run([&](PasswordPrompt& box) {
      Enter(box);
      Type(box.passwordEdit, c.typed);
      QTest::keyClick(box.passwordEdit, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Pwd(), c.pwd);
  }
  Run([](PasswordPrompt& box) {
    Enter(box);
    QTest::keyClicks(box.passwordEdit, PromptHint);
    box.okButton->click();
  });
  EXPECT_EQ(Pwd(), "");
}

// The prompt opens with the focus on OK: Enter there accepts, as Space does.
TEST_F(PasswordPromptTest, EnterOnTheButtonAccepts) {
  const int result = Run([](PasswordPrompt& box) {
    ASSERT_EQ(box.focusWidget(), box.okButton);
    QTest::keyClick(box.okButton, Qt::Key_Return);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(Pwd(), "");
}

// The prompt opens with the focus on OK; a user who starts typing at once types into the line
// (letters, digits, blanks, Polish letters), as if the line had been clicked first. Shortcuts
// and keys that type nothing leave the hint state as it is.
TEST_F(PasswordPromptTest, TypingAtOnceGoesIntoTheLine) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    for (const QString& typed : {QString("s3cret"), QString(" Zażółć 1")}) {
      const int result = Run([&](PasswordPrompt& box) {
        ASSERT_EQ(box.focusWidget(), box.okButton);
        QTest::keyClick(box.okButton, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box.okButton, Qt::Key_Shift);
        QTest::keyClick(box.okButton, Qt::Key_F5);
        EXPECT_TRUE(box.showsHint());
        EXPECT_EQ(box.focusWidget(), box.okButton);
        Type(box.okButton, typed.left(1));  // with the focus on OK
        EXPECT_FALSE(box.showsHint());
        EXPECT_EQ(box.focusWidget(), box.passwordEdit);
        EXPECT_EQ(box.passwordEdit->palette().color(QPalette::Text), QColor(Qt::black));
        Type(box.focusWidget(), typed.mid(1));
        EXPECT_EQ(box.passwordEdit->text(), typed);
        QTest::keyClick(box.passwordEdit, Qt::Key_Return);
      });
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_EQ(Pwd(), typed.toStdString());
    }
  }
  SwitchLanguage(2057);
}

// OK is the only way out: Escape or a close would look like cancelling the restore, which
// would then go on with the pass phrase.
TEST_F(PasswordPromptTest, EscapeAndCloseDoNothing) {
  const int result = Run([](PasswordPrompt& box) {
    Enter(box);
    QTest::keyClicks(box.passwordEdit, "abc");
    QTest::keyClick(box.passwordEdit, Qt::Key_Escape);
    QTest::keyClick(box.okButton, Qt::Key_Escape);
    box.close();
    QApplication::processEvents();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.passwordEdit->text(), "abc");
    box.okButton->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(Pwd(), "abc");
}

// The darkest grey level drawn inside the line: the text's colour, whatever the antialiasing.
int DarkestLevel(QLineEdit* edit) {
  const QImage image = edit->grab().toImage();
  int darkest = 255;
  for (int y = 4; y < image.height() - 4; ++y) {
    for (int x = 4; x < image.width() - 4; ++x) {
      const QColor c = image.pixelColor(x, y);
      darkest = std::min({darkest, c.red(), c.green(), c.blue()});
    }
  }
  return darkest;
}

// Contrast of a grey level with white, as the accessibility guidelines measure it.
double ContrastOnWhite(int level) {
  const double v = level / 255.0;
  const double l = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  return 1.05 / (l + 0.05);
}

TEST_F(PasswordPromptTest, HintIsGreyAndTypingBlackUnderTheWindowTheme) {
  Run([](PasswordPrompt& box) {
    // Grey, not the theme's dark text, and still 4.5:1 on the white line.
    const int hint = DarkestLevel(box.passwordEdit);
    EXPECT_GE(hint, 90);
    EXPECT_GE(ContrastOnWhite(hint), 4.5) << hint;
    Enter(box);
    QTest::keyClicks(box.passwordEdit, "abc");
    EXPECT_LT(DarkestLevel(box.passwordEdit), 60);
    box.okButton->click();
  });
  EXPECT_EQ(Pwd(), "abc");
}

}  // namespace
