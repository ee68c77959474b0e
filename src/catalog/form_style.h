#pragma once
// What every window of the program shares in its look: the form font, the language store's
// character set on translated controls, and the caption with the program's version.

#include <QFont>
#include <QString>

class QWidget;

// Tahoma 8 pt as the forms were designed (11 pixels high).
QFont FormFont();
// Records the language store's font character set on a translated control. Qt chooses glyphs
// by Unicode, so the value is kept as the "charset" property for whoever needs it.
void SetCharset(QWidget* control);
// The application title, a blank and the program's four-part file version.
QString VersionCaption();
