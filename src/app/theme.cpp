/*
 * Loads the style sheet of the theme compiled into the program from its resource and applies it to
 * the whole application, or shows an error and keeps the standard look.
 */
#include "app/theme.h"

#include <QApplication>
#include <QFile>

#include "widgets/dialogs.h"

namespace {

// Only the one known theme name maps to a resource path; any other name gives an empty path, which
// ApplyTheme treats as failure.
QString ThemeResource(const QString& name) {
  if (name == kThemeName) return QStringLiteral(":/krt/theme/kervolund-vindle.qss");
  return QString();
}

}  // namespace

static void InitThemeResource() {
  // The resource lives in a static library, so it has to be registered by hand once.
  static const bool done = [] {
    Q_INIT_RESOURCE(krt_theme);
    return true;
  }();
  (void)done;
}

bool ApplyTheme(QApplication& app, const QString& name) {
  InitThemeResource();
  QString sheet;
  const QString path = ThemeResource(name);
  if (!path.isEmpty()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) sheet = QString::fromUtf8(file.readAll());
  }
  // A missing resource, an unreadable file and a sheet of whitespace alone all count as failure,
  // and the application's sheet is left as it was.
  if (sheet.trimmed().isEmpty()) {
    ShowErrorMessage(nullptr, QStringLiteral("The window theme \"%1\" could not be applied; the "
                                             "program goes on with the standard look.")
                                  .arg(name));
    return false;
  }
  app.setStyleSheet(sheet);
  return true;
}
