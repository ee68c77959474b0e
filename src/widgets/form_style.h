#pragma once
// What every window of the program shares in its look: the form font, the language store's
// character set on translated controls, and the caption with the program's version.

#include <QFont>
#include <QString>
#include <vector>

class QAbstractButton;
class QWidget;

// Tahoma 8 pt as the forms were designed (11 pixels high).
QFont FormFont();
// Gives every control of window the form font, keeping each control's weight. Under the window
// theme a control inside another widget may otherwise get the application's font.
void UseFormFontThroughout(QWidget* window);
// Records the language store's font character set on a translated control. Qt chooses glyphs
// by Unicode, so the value is kept as the "charset" property for whoever needs it.
void SetCharset(QWidget* control);
// Widens a label, button, check box or radio button whose caption is wider than the room it
// has inside (a translation may be longer than the designed text); never narrows it.
void FitCaption(QWidget* control);
// The width a control's caption takes and the width it has for it, in the current style.
int CaptionWidth(const QWidget* control);
int CaptionRoom(const QWidget* control);
// The application title, a blank and the program's four-part file version.
QString VersionCaption();

// Gives each button a mnemonic (Alt + a letter) of its own: the first letter of a word of its
// caption that no button before it took, else any such letter; none for a caption without one.
void GiveMnemonics(const std::vector<QAbstractButton*>& buttons);
