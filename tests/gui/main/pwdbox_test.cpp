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
#include <functional>

#include "backup.h"
#include "lang_store.h"
#include "pwdbox.h"
#include "theme.h"
#include "working_state.h"

namespace {

class PasswordPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    Work().Backup = std::make_unique<TBackup>();
    Work().Backup->pwd = "previous";
  }
  void TearDown() override { Work().Backup.reset(); }
  std::string Pwd() const { return Work().Backup->pwd; }

  // Shows a fresh prompt and runs act inside its modal loop.
  int Run(const std::function<void(Tpwdbox&)>& act) {
    Tpwdbox box;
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

  static void Enter(Tpwdbox& box) {
    box.Edit1->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
  }
};

TEST_F(PasswordPrompt, OpensInTheHintState) {
  Run([](Tpwdbox& box) {
    EXPECT_EQ(box.windowTitle().toStdString(), LangStore().Text(1310407662));
    EXPECT_EQ(box.Label1->text().toStdString(), LangStore().Text(220389453));
    EXPECT_EQ(PromptHint.toStdString(), "[" + LangStore().Text(1555683076) + "]");
    EXPECT_EQ(box.Edit1->text(), PromptHint);
    EXPECT_EQ(box.Edit1->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(box.Edit1->palette().color(QPalette::Text), QColor(192, 192, 192));
    EXPECT_EQ(box.focusWidget(), box.BitBtn1);
    box.BitBtn1->click();
  });
  EXPECT_EQ(Pwd(), "");  // the hint is no password
}

TEST_F(PasswordPrompt, EnteringTheLineMasksAndEmptiesIt) {
  Run([](Tpwdbox& box) {
    Enter(box);
    EXPECT_EQ(box.Edit1->text(), "");
    EXPECT_EQ(box.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box.Edit1->palette().color(QPalette::Text), QColor(Qt::black));
    // Masked with "*" also when no theme is applied, as here.
    EXPECT_EQ(
        box.Edit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box.Edit1),
        '*');
    QTest::keyClicks(box.Edit1, "par");
    QTest::keyClick(box.Edit1, Qt::Key_Tab);  // to OK
    EXPECT_EQ(box.focusWidget(), box.BitBtn1);
    QTest::keyClick(box.BitBtn1, Qt::Key_Tab);  // back to the line
    EXPECT_EQ(box.focusWidget(), box.Edit1);
    EXPECT_EQ(box.Edit1->text(), "");
    box.BitBtn1->click();
  });
  EXPECT_EQ(Pwd(), "");
}

TEST_F(PasswordPrompt, TakesThePasswordAsTyped) {
  // Enter acts as OK; blanks are kept; the hint typed by hand counts as nothing.
  const struct {
    QString typed;
    std::string pwd;
  } cases[] = {{" s3cret ", " s3cret "}, {"Zażółć", "Zażółć"}};
  for (const auto& c : cases) {
    const int result = Run([&](Tpwdbox& box) {
      Enter(box);
      Type(box.Edit1, c.typed);
      QTest::keyClick(box.Edit1, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Pwd(), c.pwd);
  }
  Run([](Tpwdbox& box) {
    Enter(box);
    QTest::keyClicks(box.Edit1, PromptHint);
    box.BitBtn1->click();
  });
  EXPECT_EQ(Pwd(), "");
}

TEST_F(PasswordPrompt, LeavingWithEscapeGivesAnEmptyPassword) {
  Run([](Tpwdbox& box) {
    Enter(box);
    QTest::keyClicks(box.Edit1, "abc");
    QTest::keyClick(box.Edit1, Qt::Key_Escape);
  });
  EXPECT_EQ(Pwd(), "");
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

TEST_F(PasswordPrompt, HintIsGreyAndTypingBlackUnderTheWindowTheme) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(ApplyTheme(*app, kThemeName));
  Run([](Tpwdbox& box) {
    EXPECT_GE(DarkestLevel(box.Edit1), 150);  // silver grey, not the theme's dark text
    Enter(box);
    QTest::keyClicks(box.Edit1, "abc");
    EXPECT_LT(DarkestLevel(box.Edit1), 60);
    box.BitBtn1->click();
  });
  app->setStyleSheet(QString());
  EXPECT_EQ(Pwd(), "abc");
}

}  // namespace
