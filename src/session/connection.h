#pragma once
// The connection inputs of the working state turned into a connection, and the checks the
// configuration flow makes once a company database is reachable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/settings_file.h"
#include "session/working_state.h"

// OLE DB connection string for the current inputs; empty for an unknown database kind.
std::string BuildConnectionString(const TWorkingState& w);

// Plain text of a built-in connection string block (constants from the deployment settings).
std::string UnscrambleText(const uint8_t* bytes, size_t length);
std::string UnscrambleText(const std::vector<uint8_t>& block);
// The block UnscrambleText turns back into text (the text and a closing zero byte). For whoever
// prepares a deployment file.
std::vector<uint8_t> ScrambleText(const std::string& text);

// BuildConnectionString with the settings file's encryption, trust and pin for the server
// appended (SQL Server only); notes in w whether the server's certificate goes unchecked.
std::string ProtectedConnectionString(TWorkingState& w, const TSettingsFile& settings);

// The shared connection closed and freed; the command and dataset no longer point at it.
void DropConnection(TWorkingState& w);

// Product sessions on the server (program name beginning with AppName), through the shared
// command and dataset; none without a query for anything but SQL Server.
struct TProductUsers {
  int32_t count = 0;
  std::string failure;  // why the server could not say; count is 0 then
};
TProductUsers ConnectedUserCount(TWorkingState& w);

// Whether the instance text ("HOST\INSTANCE", "(local)\INSTANCE") names this computer.
bool IsLocalServer(const std::string& instance);

// Opens the connection the main window works with (default database "master" for SQL Server)
// and attaches the shared command, with the settings file's encryption and trust for the server.
// False on failure, with the reason in *error when given.
bool OpenWorkConnection(TWorkingState& w, std::string* error = nullptr,
                        const TSettingsFile& settings = TSettingsFile());

// Before a job: a work connection the server no longer answers on (dropped by the server or the
// network since the last statement) is opened again, once, and the trace says so. The server's
// own refusal of a statement leaves the connection as it is.
enum class TWorkConnection {
  Alive,        // the server answered on it
  Reopened,     // it was gone and is open again
  Unreachable,  // it was gone and could not be opened again: why in *error
};
TWorkConnection ReviveWorkConnection(TWorkingState& w, std::string* error = nullptr);
