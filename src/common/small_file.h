#pragma once
// Small files that others could put where this program reads them (a working folder the
// server's group may write, a state folder): read only when they are what the program writes
// there, otherwise refused with the reason. Never through a link, never waiting for the peer of
// a FIFO or a device, never more than a bound.

#include <cstddef>
#include <optional>
#include <string>

enum class TFileTrust {
  AnyOwner,    // any regular file this user may read
  OwnPrivate,  // only this user's own, which nobody else may read or write, as the program makes it
};

struct TSmallFileRead {
  std::optional<std::string> text;  // the whole file; nullopt when it is missing or refused
  std::string refusal;              // why it was not read, path first; empty when it is missing
};

TSmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, TFileTrust trust);
