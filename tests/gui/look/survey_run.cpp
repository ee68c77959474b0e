/*
 * Builds the survey program's environment from a SurveyCase, runs it as a child process under a
 * time limit, and parses its tab-separated output lines into a SurveyReport. Window looks a
 * report's window up by name, and Name gives the label printed for a case in failure messages.
 */
#include "survey_run.h"

#include <chrono>
#include <cstdlib>

#include "process_run.h"

std::string SurveyCase::Name() const {
  return (screen + " at " + QString::number(scale) + ", " + locale).toStdString();
}

const SurveyedWindow* SurveyReport::Window(const QString& name) const {
  for (const SurveyedWindow& w : windows)
    if (w.name == name) return &w;
  return nullptr;
}

namespace {
// Fields i to i+3 are read as x, y, width and height; QStringList::value gives an empty string
// past the end, so a short line yields zeros instead of failing.
QRect RectAt(const QStringList& f, int i) {
  return QRect(f.value(i).toInt(), f.value(i + 1).toInt(), f.value(i + 2).toInt(),
               f.value(i + 3).toInt());
}
}  // namespace

SurveyReport RunSurvey(const SurveyCase& c) {
  TProcessOptions options;
  options.env = {"QT_SCALE_FACTOR=" + QString::number(c.scale).toStdString(),
                 "LC_ALL=" + c.locale.toStdString(), "LANG", "LC_MESSAGES",
                 "KRT_SURVEY_SCREEN=" + c.screen.toStdString()};
  if (c.display.isEmpty()) {
    // Offscreen, the screen comes from a JSON file: screen "1366x768" reads
    // KRT_SCREENS_DIR/1366x768.json.
    options.env.push_back(QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=%1/%2.json")
                              .arg(KRT_SCREENS_DIR, c.screen)
                              .toStdString());
  } else {
    options.env.insert(
        options.env.end(),
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + c.display.toStdString(), "WAYLAND_DISPLAY"});
  }
  options.limit = std::chrono::seconds(120);
  // Another build's survey may run instead, started by the program KRT_SURVEY_LAUNCHER names
  // (the Windows pass runs the Windows build's under Wine, on a screen of KRT_SURVEY_SCREEN).
  const char* launcher = std::getenv("KRT_SURVEY_LAUNCHER");
  const TProcessResult survey =
      RunProcess({launcher && *launcher ? launcher : KRT_WINDOW_SURVEY}, options);
  SurveyReport report;
  // A timed-out run keeps exitCode at -1 and only this text, so tests asserting exit code 0 fail
  // showing it.
  if (survey.timedOut) {
    report.errors = "the survey did not finish";
    return report;
  }
  report.exitCode = survey.exitCode;
  report.errors = QString::fromStdString(survey.err);
  const QStringList lines = QString::fromStdString(survey.out).split('\n');
  for (const QString& line : lines) {
    const QStringList f = line.split('\t');
    const QString kind = f.value(0);
    if (kind == "screen") {
      report.screen = RectAt(f, 1);
    } else if (kind == "window") {
      // The client rectangle comes from fields 2 to 5 and the frame from fields 6 to 9.
      report.windows.push_back({f.value(1), RectAt(f, 2), RectAt(f, 6), {}});
    } else if (kind == "control" && !report.windows.empty()) {
      // A control goes to the latest window line; its own window field is not compared, and
      // controls before any window are dropped.
      report.windows.back().controls[f.value(2)] = RectAt(f, 3);
    } else if (kind == "clipped") {
      report.clipped << f.mid(1).join(' ');
    } else if (kind == "placeholder") {
      report.placeholders << f.mid(1).join(' ');
    } else if (kind == "unreachable") {
      report.unreachable << f.mid(1).join(' ');
    } else if (kind == "text") {
      report.texts << f.value(1) + " " + f.value(2) + ": " + f.value(3);
    } else if (kind == "message") {
      report.messages << f.value(1);
    }
  }
  return report;
}
