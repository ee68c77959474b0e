#pragma once
// Runs the window survey as a process on a given screen (offscreen, or an X display), scale and
// language and reads its report back.

#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>
#include <vector>

struct SurveyCase {
  QString screen;  // a file of tests/gui/look/screens without ".json"
  double scale = 1;
  QString locale;   // LC_ALL of the run: the program chooses its language from it
  QString display;  // an X display to run on instead of the offscreen screen
  std::string Name() const;
};

struct SurveyedWindow {
  QString name;
  QRect client;
  QRect frame;
  QMap<QString, QRect> controls;  // by object name, in window coordinates
};

struct SurveyReport {
  int exitCode = -1;
  QString errors;  // the survey's standard error
  QRect screen;    // free area of the screen, logical pixels
  std::vector<SurveyedWindow> windows;
  QStringList clipped;
  QStringList placeholders;  // captions never looked up
  QStringList unreachable;
  QStringList messages;
  QStringList texts;  // "window control: text", every visible caption
  const SurveyedWindow* Window(const QString& name) const;
};

SurveyReport RunSurvey(const SurveyCase& c);

inline void PrintTo(const SurveyCase& c, std::ostream* os) { *os << c.Name(); }

// "WxH at (x,y)", for failure messages.
inline std::string Describe(const QRect& r) {
  return QStringLiteral("%1x%2 at (%3,%4)")
      .arg(r.width())
      .arg(r.height())
      .arg(r.x())
      .arg(r.y())
      .toStdString();
}
