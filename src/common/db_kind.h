#pragma once
// The kind of company database, numbered as the settings file and the archive tools store it.
// A settings file may hold another number, which then matches neither kind.

#include <cstdint>

enum class TDbKind : int32_t { SqlServer = 1, Access = 2 };

constexpr int32_t Code(TDbKind kind) { return static_cast<int32_t>(kind); }
