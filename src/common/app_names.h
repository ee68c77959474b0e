#pragma once
// The program's names: the title every window and message box carries, and the short name of
// its settings file and of the product sessions on the server.

#include <string>

inline const std::string AppTitle = "Kervolund Recovery Tool";
inline const std::string AppName = "kervolund";
