#pragma once
// The 128-byte password block: the password's characters, reversed and hidden among random
// bytes, encrypted under the 8-byte PasswordBlockKey of the deployment.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TPasswordBlock = std::array<uint8_t, 128>;
using TPasswordBlockKey = std::array<uint8_t, 8>;

// Most UTF-16 code units a block holds (the terminator needs a byte).
inline constexpr size_t kMaxBlockPasswordLength = 127;

// nullopt when the password has more than 127 UTF-16 code units. Without a key the deployment's
// PasswordBlockKey is used.
std::optional<TPasswordBlock> EncryptPassword(const std::string& password);
std::optional<TPasswordBlock> EncryptPassword(const std::string& password,
                                              const TPasswordBlockKey& key);

// The password's bytes, first character first (one byte per character as stored).
std::string DecryptPasswordBytes(const TPasswordBlock& block);
std::string DecryptPasswordBytes(const TPasswordBlock& block, const TPasswordBlockKey& key);
// The same as text: each byte is the character with that code (returned as UTF-8).
std::string DecryptPassword(const TPasswordBlock& block);
std::string DecryptPassword(const TPasswordBlock& block, const TPasswordBlockKey& key);

// 256 upper-case hexadecimal digits, byte 0 first.
std::string BlockToHex(const TPasswordBlock& block);
// m div 2 bytes from a text of m characters; a trailing odd character is ignored. nullopt when
// a character is not 0-9 or A-F.
std::optional<std::vector<uint8_t>> HexToBlock(const std::string& hex);
// Exactly 256 digits into a block; nullopt otherwise.
std::optional<TPasswordBlock> HexToPasswordBlock(const std::string& hex);

// The archive password when entered matches the block: its bytes read as UTF-8 first, then in
// the system ANSI code page. nullopt when neither matches.
std::optional<std::string> MatchArchivePassword(const TPasswordBlock& block,
                                                const std::string& entered);
std::optional<std::string> MatchArchivePassword(const TPasswordBlock& block,
                                                const std::string& entered,
                                                const TPasswordBlockKey& key);
