#pragma once
// The start-up sequence of the program.

#include <cstdint>

class QApplication;
class ConfigurationWindow;

// The start-up before the first window: the catalogue, the language the locale chooses (with
// Qt's own texts in it), the theme and the application's name.
void StartUpLanguageAndTheme(QApplication& app);

// Everything between the application object and the event loop: StartUpLanguageAndTheme, the
// configuration window (the main window) and the hidden password prompt. Returns the configuration
// window, not yet shown.
ConfigurationWindow* StartUp(QApplication& app);

// Qt's own texts (standard buttons, file and folder dialogs) in the language with this LCID,
// replacing those loaded before. False when Qt has no translation for it.
bool LoadQtTranslations(QApplication& app, uint32_t lcid);

// Switches the windows to the language with this LCID as start-up does: the language store's
// current language and Qt's own texts. The settings file is not touched.
void UseLanguage(QApplication& app, uint32_t lcid);

// The whole program: start-up, the event loop, exit code 0.
int RunProgram(int argc, char** argv);
