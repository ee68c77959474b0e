#pragma once
// Names and texts as they are written into the program's SQL statements.

#include <string>

// Identifier in brackets with "]" doubled: [na]]me].
std::string QuoteIdentifier(const std::string& name);
// Unicode string literal with "'" doubled: N'it''s'. The program's statements carry texts this
// way rather than as bound parameters.
std::string QuoteString(const std::string& text);
