#include "survey_run.h"

#include <QProcess>
#include <QProcessEnvironment>

std::string SurveyCase::Name() const {
  return (screen + " at " + QString::number(scale) + ", " + locale).toStdString();
}

const SurveyedWindow* SurveyReport::Window(const QString& name) const {
  for (const SurveyedWindow& w : windows)
    if (w.name == name) return &w;
  return nullptr;
}

namespace {
QRect RectAt(const QStringList& f, int i) {
  return QRect(f.value(i).toInt(), f.value(i + 1).toInt(), f.value(i + 2).toInt(),
               f.value(i + 3).toInt());
}
}  // namespace

SurveyReport RunSurvey(const SurveyCase& c) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (c.display.isEmpty()) {
    env.insert("QT_QPA_PLATFORM",
               QStringLiteral("offscreen:configfile=%1/%2.json").arg(KRT_SCREENS_DIR, c.screen));
  } else {
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", c.display);
    env.remove("WAYLAND_DISPLAY");
  }
  env.insert("QT_SCALE_FACTOR", QString::number(c.scale));
  env.insert("LC_ALL", c.locale);
  env.remove("LANG");
  env.remove("LC_MESSAGES");
  QProcess survey;
  survey.setProcessEnvironment(env);
  survey.start(KRT_WINDOW_SURVEY, {});
  SurveyReport report;
  if (!survey.waitForFinished(120000)) {
    survey.kill();
    survey.waitForFinished();
    report.errors = "the survey did not finish";
    return report;
  }
  report.exitCode = survey.exitStatus() == QProcess::NormalExit ? survey.exitCode() : -1;
  report.errors = QString::fromUtf8(survey.readAllStandardError());
  const QStringList lines = QString::fromUtf8(survey.readAllStandardOutput()).split('\n');
  for (const QString& line : lines) {
    const QStringList f = line.split('\t');
    const QString kind = f.value(0);
    if (kind == "screen") {
      report.screen = RectAt(f, 1);
    } else if (kind == "window") {
      report.windows.push_back({f.value(1), RectAt(f, 2), RectAt(f, 6), {}});
    } else if (kind == "control" && !report.windows.empty()) {
      report.windows.back().controls[f.value(2)] = RectAt(f, 3);
    } else if (kind == "clipped") {
      report.clipped << f.mid(1).join(' ');
    } else if (kind == "unreachable") {
      report.unreachable << f.mid(1).join(' ');
    } else if (kind == "message") {
      report.messages << f.value(1);
    }
  }
  return report;
}
