#pragma once
// The two catalogue forms of the language store: the scrambled binary form (read from a file
// or from the copy built into the program, and written by the catalogue compiler) and the
// UTF-8 text form.

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>

#include "i18n/lang_store.h"

// A catalogue that ends early or holds a value that does not convert.
class TCatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scramble of the binary form: a running 16-bit key fed with every enciphered byte.
inline constexpr uint16_t kCatalogueInitialKey = 0x5A3C;
inline constexpr uint16_t kCatalogueMultiplier = 0x8D45;
inline constexpr uint16_t kCatalogueAddend = 0x3B29;
inline constexpr uint32_t kCatalogueEndMarker = 0x4B524C45;

// Both work in place and return the key after the last byte; a length <= 0 changes nothing.
uint16_t DecryptData(uint8_t* buffer, int32_t length, uint16_t key);
uint16_t EncryptData(uint8_t* buffer, int32_t length, uint16_t key);

// Reads exactly count bytes, deciphers them into dest and returns the new key; throws
// TCatalogueError when the source has fewer bytes.
uint16_t ReadEnc(std::istream& stream, void* dest, int32_t count, uint16_t key);
// The same over an in-memory copy; pos advances past the bytes read.
uint16_t ReadEnc(std::span<const uint8_t> data, size_t& pos, void* dest, int32_t count,
                 uint16_t key);

// Appends a binary catalogue to the store. textCodePage is the code page its texts are read in
// (a text whose ItemAnsiCP is 65001 is taken as UTF-8 whatever the system uses).
void ReadBinaryCatalogue(TLangStore& store, std::istream& stream, int textCodePage);
void ReadBinaryCatalogue(TLangStore& store, std::span<const uint8_t> data, int textCodePage);

// What becomes of a text that the code page it is stored in cannot hold: '?' takes the place of
// what is missing (the program's own loaders), or the catalogue is refused with a
// TCatalogueError naming the text (the catalogue compiler).
enum class TUnmappableText { Substitute, Refuse };

// Writes the store in the binary form, counts taken from the lists. A refused text stops it
// before anything is written.
void WriteBinaryCatalogue(const TLangStore& store, std::ostream& stream,
                          TUnmappableText unmappable = TUnmappableText::Substitute);

// Appends a text catalogue (the whole file's bytes) to the store. A refused text is reported
// after the whole catalogue has been read.
void ReadTextCatalogue(TLangStore& store, std::string_view content,
                       TUnmappableText unmappable = TUnmappableText::Substitute);
