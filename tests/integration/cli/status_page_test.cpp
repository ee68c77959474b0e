// status --html: the page a browser shows, checked in a real headless Chromium through a
// screenshot (the marks of failed nights where those nights are, the retention window where the
// kept archives begin), and the escaping of names that come from the record and the folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

#include "cli/base/exit_codes.h"
#include "cli/report/night_chart.h"
#include "cli/report/run_report.h"
#include "process_run.h"
#include "temp_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(HtmlText, NoNameEndsOrOpensAnElementOrAnAttribute) {
  const struct {
    std::string bytes, html;
  } cases[] = {
      {"vindle", "vindle"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},
      {"x\" onload=\"y", "x&quot; onload=&quot;y"},
      {"x' onload='y", "x&#39; onload=&#39;y"},
      {"</pre><svg onload=z>", "&lt;/pre&gt;&lt;svg onload=z&gt;"},
      {"Łódź_ąę", "Łódź_ąę"},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong '<', a surrogate.
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"a\xC5", "a\xEF\xBF\xBD"},
      {"\xC0\xBCscript", "\xEF\xBF\xBDscript"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},
      // Controls a page has no use for; line breaks and tabs stay.
      {std::string("a\0b\x1b\x7f", 5),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"one\ntwo\tthree", "one\ntwo\tthree"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlText(c.bytes), c.html) << c.bytes;
}

// Noon of the local day that many days before today.
TWallClock::time_point NoonDaysAgo(int days) {
  const std::time_t now = std::time(nullptr);
  std::tm fields{};
  localtime_r(&now, &fields);
  fields.tm_mday -= days;
  fields.tm_hour = 12;
  fields.tm_min = fields.tm_sec = 0;
  fields.tm_isdst = -1;
  return TWallClock::from_time_t(std::mktime(&fields));
}

std::string DateText(TWallClock::time_point moment) { return LocalText(moment); }

struct TMark {
  int left = 0, right = 0, top = 0, bottom = 0;
  double Centre() const { return (left + right) / 2.0; }
};

bool Near(QRgb pixel, const QColor& colour) {
  return std::abs(qRed(pixel) - colour.red()) <= 6 &&
         std::abs(qGreen(pixel) - colour.green()) <= 6 &&
         std::abs(qBlue(pixel) - colour.blue()) <= 6;
}

// Runs of columns between rows top and bottom in which at least tall pixels have the colour.
std::vector<TMark> Columns(const QImage& image, const QColor& colour, int top, int bottom,
                           int tall) {
  std::vector<TMark> out;
  for (int x = 0; x < image.width(); ++x) {
    int count = 0, first = -1, last = -1;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
      if (Near(image.pixel(x, y), colour)) {
        ++count;
        if (first < 0) first = y;
        last = y;
      }
    if (count < tall) continue;
    if (!out.empty() && out.back().right == x - 1) {
      out.back().right = x;
      out.back().top = std::min(out.back().top, first);
      out.back().bottom = std::max(out.back().bottom, last);
    } else {
      out.push_back({x, x, first, last});
    }
  }
  return out;
}

// Four weeks of nightly backups of a database whose name and second place hold what HTML means,
// two failed nights, a missed one and a night whose copy failed, and two archives in the folder:
// the page shows each in its place.
TEST(StatusPage, ChromiumShowsEachNightWhereItIsAndTheNamesAsWritten) {
  if (RunShell("command -v chromium").exitCode != 0) GTEST_SKIP() << "chromium is not installed";
  TTempDir dir("krt-status-page");
  const std::string archive = dir.Subfolder("archive"), state = dir / "state";
  const std::string place = dir / "far<b>&'\"x";
  const std::string database = "v<i>n&'\"</pre>dle";
  fs::create_directories(state);
  // The oldest archive kept is six nights old: the window shaded starts there.
  WriteFileBytes(dir / "dump.bak", "TAPE dump of a database");
  for (int ago : {6, 1}) {
    const auto r = RunProcess({KRT_ARCHIVE_BIN, "pack", dir / "dump.bak",
                               archive + "a" + std::to_string(ago) + ".kbk", "--database", database,
                               "--date", DateText(NoonDaysAgo(ago))});
    ASSERT_EQ(r.exitCode, kExitOk) << r.out << r.err;
  }
  const std::set<int> failed{20, 9};
  std::string record;
  for (int ago = 27; ago >= 0; --ago) {
    if (ago == 5) continue;  // missed
    TRunReport r;
    r.command = "backup";
    r.database = database;
    r.kind = "sqlserver";
    r.archiveFolder = archive;
    r.started = NoonDaysAgo(ago);
    r.finished = r.started + std::chrono::minutes(5);
    r.seconds = 200 + ago;
    r.bytes = 3000000 + static_cast<uint64_t>(ago) * 10000;
    r.exitCode = failed.count(ago) ? kExitBackupFailed : ago == 14 ? kExitCopyFailed : kExitOk;
    r.outcome = r.exitCode == kExitOk ? "success" : "failed";
    r.message = failed.count(ago) ? "Error code 3 <b>" : "made";
    if (!failed.count(ago))
      r.copies.push_back({place,
                          ago == 14 ? "failed" : "success",
                          {},
                          {},
                          {},
                          {},
                          ago == 14 ? "cannot copy: <refused>" : ""});
    record += RunReportJson(r) + "\n";
  }
  WriteFileBytes(state + "/runs.jsonl", record);

  const std::string page = dir / "page.html";
  const auto status =
      RunProcess({KRT_ARCHIVE_BIN, "status", "--state-folder", state, "--html", page});
  // The place holds none of the folder's archives: the check says so, and the page is written.
  EXPECT_EQ(status.exitCode, kExitCopyBehind) << status.out << status.err;
  const std::string html = ReadFileBytes(page);
  EXPECT_EQ(html.find(database), std::string::npos);
  EXPECT_EQ(html.find("far<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("v&lt;i&gt;n&amp;&#39;&quot;&lt;/pre&gt;dle (SQL Server)"),
            std::string::npos);
  EXPECT_NE(html.find("copy at " + dir / "far&lt;b&gt;&amp;&#39;&quot;x"), std::string::npos);
  EXPECT_NE(html.find("Error code 3 &lt;b&gt;"), std::string::npos);
  // Nothing for the browser to fetch.
  EXPECT_FALSE(std::regex_search(html, std::regex("(src|href)=|url\\(|@import")));

  const std::string shot = dir / "shot.png";
  const auto browser =
      RunProcess({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                  "--force-device-scale-factor=1", "--user-data-dir=" + dir / "profile",
                  "--screenshot=" + shot, "--window-size=1000,1300", "file://" + page});
  ASSERT_EQ(browser.exitCode, 0) << browser.err;
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << "no screenshot";

  // Each chart's rows: where the bars of the archives' sizes stand (the legend's swatch is
  // small), the tallest bar as high as the chart. Above, the folder's; below, the place's.
  std::vector<std::pair<int, int>> charts;
  for (int y = 0; y < image.height(); ++y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
      count += Near(image.pixel(x, y), QColor(kChartSizeColour));
    if (count < 60) continue;
    if (!charts.empty() && charts.back().second == y - 1)
      charts.back().second = y;
    else
      charts.push_back({y, y});
  }
  ASSERT_EQ(charts.size(), 2u) << "charts in the screenshot";

  // The night of each column of a colour in a chart, from its bars: the first of them is four
  // weeks ago, the last today.
  auto nights = [&](const std::pair<int, int>& chart, const char* colour, double share) {
    const int height = chart.second - chart.first + 1;
    const auto bars = Columns(image, QColor(kChartSizeColour), chart.first, chart.second + 1, 2);
    EXPECT_GE(bars.size(), 20u) << "the chart shows the archives' sizes";
    std::vector<double> out;
    if (bars.size() < 2) return out;
    const double slot = (bars.back().Centre() - bars.front().Centre()) / 27;
    for (const auto& m : Columns(image, QColor(colour), chart.first, chart.second + 1,
                                 static_cast<int>(height * share)))
      out.push_back(colour == kChartKeptColour ? 27 - (m.left - bars.front().Centre()) / slot - 0.5
                                               : 27 - (m.Centre() - bars.front().Centre()) / slot);
    return out;
  };
  // The failure marks stand the chart's whole height: in the folder the two failed nights, at
  // the place also the night its copy failed. The missed night is marked in both.
  const struct {
    const char* colour;
    double share;
    std::vector<double> folder, place;
  } expected[] = {
      {kChartFailedColour, 0.9, {20, 9}, {20, 14, 9}},
      {kChartMissedColour, 0.25, {5}, {5}},
  };
  for (const auto& e : expected)
    for (size_t chart = 0; chart < 2; ++chart) {
      const auto found = nights(charts[chart], e.colour, e.share);
      const auto& want = chart == 0 ? e.folder : e.place;
      ASSERT_EQ(found.size(), want.size()) << e.colour << " in chart " << chart;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(found[i], want[i], 0.3) << e.colour << " in chart " << chart;
    }
  // The folder's retention window starts at the night of its oldest archive, six nights ago.
  const auto kept = nights(charts[0], kChartKeptColour, 0.1);
  ASSERT_FALSE(kept.empty()) << "no retention window in the folder's chart";
  EXPECT_NEAR(kept.front(), 6, 0.3);
}

// The page replaces what its name holds and never writes through a link planted there.
TEST(StatusPage, WrittenWholeBesideItsNameNeverThroughALink) {
  TTempDir dir("krt-status-page");
  const std::string archive = dir.Subfolder("archive");
  fs::create_directories(dir / "state");
  WriteFileBytes(dir / "victim", "someone else's file");
  fs::create_symlink(dir / "victim", dir / "page.html");
  const auto r = RunProcess({KRT_ARCHIVE_BIN, "status", "--archive-folder", archive,
                             "--state-folder", dir / "state", "--html", dir / "page.html"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.out << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "someone else's file");
  EXPECT_FALSE(fs::is_symlink(dir / "page.html"));
  EXPECT_EQ(ReadFileBytes(dir / "page.html").rfind("<!DOCTYPE html>", 0), 0u);

  // A folder in the way: the check's own lines are printed, and it says why the page is not.
  const auto blocked = RunProcess({KRT_ARCHIVE_BIN, "status", "--archive-folder", archive,
                                   "--state-folder", dir / "state", "--html", archive});
  EXPECT_EQ(blocked.exitCode, kExitFailure) << blocked.out << blocked.err;
  EXPECT_NE(blocked.err.find("cannot write " + archive), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.out.find("status: OK"), std::string::npos) << blocked.out;
}

}  // namespace
