// Every window as the program opens it, on a laptop and a desktop screen at each common scale,
// in English and in Polish: it opens inside the screen's free area, every control can be
// reached, and no caption or column header is cut.

#include <gtest/gtest.h>

#include <QSize>

#include "survey_run.h"

namespace {

std::vector<SurveyCase> AllCases() {
  std::vector<SurveyCase> cases;
  for (const char* screen : {"1366x768", "1920x1080"})
    for (double scale : {1.0, 1.25, 1.5, 2.0})
      for (const char* locale : {"en_GB.UTF-8", "pl_PL.UTF-8"})
        cases.push_back({screen, scale, locale, {}});
  return cases;
}

std::string CaseName(const testing::TestParamInfo<SurveyCase>& info) {
  const SurveyCase& c = info.param;
  return (c.screen + "_x" + QString::number(static_cast<int>(c.scale * 100)) + "_" +
          c.locale.left(2))
      .toStdString();
}

class WindowsOnScreen : public testing::TestWithParam<SurveyCase> {};

TEST_P(WindowsOnScreen, OpenInsideTheFreeAreaWithEveryControlReachableAndNothingCut) {
  const SurveyReport r = RunSurvey(GetParam());
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  ASSERT_FALSE(r.screen.isEmpty()) << r.errors.toStdString();
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join("\n").toStdString();
  for (const char* name :
       {"configuration", "configuration-access", "folders", "company", "password", "wait",
        "wait-backup", "wait-restore", "file-picker", "folder-picker", "main", "main-settings"}) {
    const SurveyedWindow* w = r.Window(name);
    ASSERT_NE(w, nullptr) << name << " was not shown";
    EXPECT_TRUE(r.screen.contains(w->frame)) << name << " opens at " << Describe(w->frame)
                                             << " on a free area of " << Describe(r.screen);
  }
  EXPECT_TRUE(r.clipped.isEmpty()) << r.clipped.join("\n").toStdString();
  EXPECT_TRUE(r.placeholders.isEmpty()) << r.placeholders.join("\n").toStdString();
  EXPECT_TRUE(r.unreachable.isEmpty()) << r.unreachable.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, WindowsOnScreen, testing::ValuesIn(AllCases()), CaseName);

// Every text the program writes is in the user's language: in Polish, no window shows one of the
// English texts that once slipped through (Qt's own pickers included, in Qt's translation).
TEST(WindowsInPolish, ShowNoEnglishTheyOnceShowed) {
  const SurveyReport r = RunSurvey({"1920x1080", 1, "pl_PL.UTF-8", {}});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  ASSERT_FALSE(r.texts.isEmpty());
  const char* english[] = {"Operating",    "AccessDB",  "Access DB file", "Access database",
                           "server error", "creating",  "Look in",        "Files of type",
                           "Compressing",  "time left", "Stop",           "replacing"};
  // "window control: text"; only the text is the user's to read.
  const auto shown = [](const QString& line) { return line.section(": ", 1); };
  for (const QString& line : r.texts)
    for (const char* word : english)
      EXPECT_FALSE(shown(line).contains(QLatin1String(word), Qt::CaseInsensitive))
          << line.toStdString();
  // The same words are there in English, so the check reads the windows it means to.
  const SurveyReport en = RunSurvey({"1920x1080", 1, "en_GB.UTF-8", {}});
  ASSERT_EQ(en.exitCode, 0) << en.errors.toStdString();
  for (const char* word : {"Operating", "Access database", "Look in", "Files of type",
                           "Compressing", "time left", "Stop", "replacing"})
    EXPECT_TRUE(en.texts.join('\n').contains(QLatin1String(word))) << word;
}

// Where the screen has room, the windows keep the size they were designed at.
TEST(WindowsOnALargeScreen, KeepTheirDesignedSize) {
  for (const char* locale : {"en_GB.UTF-8", "pl_PL.UTF-8"}) {
    const SurveyReport r = RunSurvey({"1920x1080", 1, locale, {}});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const std::pair<const char*, QSize> designed[] = {
        {"configuration", {428, 384}}, {"folders", {424, 315}}, {"company", {428, 202}},
        {"password", {239, 99}},       {"wait", {369, 101}},    {"wait-backup", {369, 101}},
        {"wait-restore", {369, 101}},  {"main", {744, 572}}};
    for (const auto& [name, size] : designed) {
      const SurveyedWindow* w = r.Window(name);
      ASSERT_NE(w, nullptr) << name;
      EXPECT_EQ(w->client.size(), size) << locale << ": " << name;
    }
  }
}

}  // namespace
