#pragma once
// The window theme compiled into the program.

#include <QString>

class QApplication;

inline const QString kThemeName = QStringLiteral("KERVOLUND Vindle");

// Applies the named theme to the whole application. When it cannot be applied an error dialog
// is shown, the standard look stays, and the result is false.
bool ApplyTheme(QApplication& app, const QString& name);
