#pragma once
// The ODBC driver manager the program runs with.

#include <string>

// "unixODBC 2.3.11", or the ODBC version the manager reports; "unknown" when it says nothing.
std::string DriverManagerVersion();
