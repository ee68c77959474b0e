#pragma once
// The start-up sequence of the program.

#include <cstdint>

class QApplication;
class ConfigurationWindow;

// Everything between the application object and the event loop: the language store and its
// language, the theme, the configuration window (the main window) and the hidden password
// prompt. Returns the configuration window, not yet shown.
ConfigurationWindow* StartUp(QApplication& app);

// Qt's own texts (standard buttons, file and folder dialogs) in the language with this LCID,
// replacing those loaded before. False when Qt has no translation for it.
bool LoadQtTranslations(QApplication& app, uint32_t lcid);

// The whole program: start-up, the event loop, exit code 0.
int RunProgram(int argc, char** argv);
