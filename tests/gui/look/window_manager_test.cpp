// Every window under a real X server with a window manager, which adds a title bar and a border
// the offscreen screens do not have: on a laptop and a desktop screen at scales 1, 1.5 and 2, in
// English and in Polish, each window's frame (title bar included) lies inside the screen's free
// area once the window manager has framed it.

#include <gtest/gtest.h>

#include <QSize>

#include "survey_run.h"
#include "x_session.h"

namespace {

struct ScreenCase {
  QSize screen;
  double scale;
};

std::string CaseName(const testing::TestParamInfo<ScreenCase>& info) {
  const ScreenCase& c = info.param;
  return std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) + "_x" +
         std::to_string(static_cast<int>(c.scale * 100));
}

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.screen.width() << "x" << c.screen.height() << " at " << c.scale;
}

class WindowsUnderAWindowManager : public testing::TestWithParam<ScreenCase> {};

TEST_P(WindowsUnderAWindowManager, KeepTheirWholeFrameOnScreen) {
  const QString missing = XSession::MissingPrograms();
  if (!missing.isEmpty())
    GTEST_SKIP() << "not installed: " << missing.toStdString() << " (scripts/setup installs them)";
  const ScreenCase& c = GetParam();
  XSession session(c.screen);
  ASSERT_TRUE(session.Ready()) << session.Failure().toStdString();
  for (const char* locale : {"en_GB.UTF-8", "pl_PL.UTF-8"}) {
    SCOPED_TRACE(locale);
    const SurveyReport r = RunSurvey({"", c.scale, locale, session.Display()});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ASSERT_FALSE(r.screen.isEmpty()) << r.errors.toStdString();
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join("\n").toStdString();
    for (const char* name :
         {"configuration", "configuration-access", "folders", "company", "password", "wait",
          "file-picker", "folder-picker", "main", "main-settings"}) {
      const SurveyedWindow* w = r.Window(name);
      ASSERT_NE(w, nullptr) << name << " was not shown";
      // Without a frame the check would prove nothing.
      EXPECT_NE(w->frame, w->client) << name << " was not framed by the window manager";
      EXPECT_TRUE(r.screen.contains(w->frame))
          << name << "'s frame is " << Describe(w->frame) << " on a free area of "
          << Describe(r.screen) << " (client " << Describe(w->client) << ")";
    }
    EXPECT_TRUE(r.unreachable.isEmpty()) << r.unreachable.join("\n").toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, WindowsUnderAWindowManager,
                         testing::Values(ScreenCase{{1366, 768}, 1}, ScreenCase{{1366, 768}, 1.5},
                                         ScreenCase{{1366, 768}, 2}, ScreenCase{{1920, 1080}, 1},
                                         ScreenCase{{1920, 1080}, 1.5},
                                         ScreenCase{{1920, 1080}, 2}),
                         CaseName);

}  // namespace
