#pragma once
// The start-up sequence of the program.

class QApplication;
class ConfigurationWindow;

// Everything between the application object and the event loop: the language store and its
// language, the theme, the configuration window (the main window) and the hidden password
// prompt. Returns the configuration window, not yet shown.
ConfigurationWindow* StartUp(QApplication& app);

// The whole program: start-up, the event loop, exit code 0.
int RunProgram(int argc, char** argv);
