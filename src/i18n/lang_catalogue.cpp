/*
 * Reads and writes the binary language catalogue. It holds a fixed run of header fields, then the
 * allowed LCIDs, the item definitions and the items, and finally an end marker. Every byte is
 * scrambled by one running 16-bit key. TByteSource hides whether the bytes come from a stream or
 * from memory. TEncReader and TEncWriter each carry the key across all fields, so ReadCatalogue
 * and WriteBinaryCatalogue must visit the fields in exactly the same order. Reading loops over the
 * counts stored in the header, while writing takes the counts from the list sizes. Texts are moved
 * between code pages only on the way out.
 */
#include "i18n/lang_catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "i18n/date_time_text.h"
#include "i18n/locale_services.h"

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr size_t kChunk = 64 * 1024;

uint16_t NextKey(uint16_t key, uint8_t cipherByte) {
  // The key is fed with the enciphered byte, which is the input when deciphering and the output
  // when enciphering. Both sides therefore see the same sequence and stay in step. The cast keeps
  // the arithmetic to 16 bits.
  return static_cast<uint16_t>((key + cipherByte) * kCatalogueMultiplier + kCatalogueAddend);
}

// Reads raw bytes from either kind of source; throws when fewer bytes are left.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual void Read(void* dest, size_t count) = 0;
};

class TStreamSource : public TByteSource {
 public:
  explicit TStreamSource(std::istream& s) : s_(s) {}
  void Read(void* dest, size_t count) override {
    s_.read(static_cast<char*>(dest), static_cast<std::streamsize>(count));
    // Fewer bytes than asked for, whether from end of file or a failed stream, become a
    // TCatalogueError.
    if (static_cast<size_t>(s_.gcount()) != count)
      throw TCatalogueError("the language catalogue ends early");
  }

 private:
  std::istream& s_;
};

class TSpanSource : public TByteSource {
 public:
  TSpanSource(std::span<const uint8_t> d, size_t& pos) : d_(d), pos_(pos) {}
  void Read(void* dest, size_t count) override {
    // Testing pos_ first keeps the subtraction from wrapping. pos_ moves only after a read
    // succeeds.
    if (pos_ > d_.size() || d_.size() - pos_ < count)
      throw TCatalogueError("the language catalogue ends early");
    // Skipped for zero, so an empty span's data pointer is never passed to memcpy.
    if (count > 0) std::memcpy(dest, d_.data() + pos_, count);
    pos_ += count;
  }

 private:
  std::span<const uint8_t> d_;
  size_t& pos_;
};

// Deciphers fields in stream order with one running key.
class TEncReader {
 public:
  explicit TEncReader(TByteSource& src) : src_(src) {}

  void Bytes(void* dest, size_t count) {
    // Every field passes through here, so key_ moves on in stream order. Skipping or reordering
    // one read garbles every later field.
    src_.Read(dest, count);
    key_ = DecryptData(static_cast<uint8_t*>(dest), static_cast<int32_t>(count), key_);
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    // Little-endian.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  uint8_t U8() {
    uint8_t b = 0;
    Bytes(&b, 1);
    return b;
  }
  double Date() {
    uint8_t b[8];
    Bytes(b, 8);
    uint64_t bits = 0;
    // The eight bytes are the little-endian bit pattern of an IEEE double. memcpy reinterprets
    // them without breaking aliasing rules.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  TLangVersion Version() {
    uint8_t b[8];
    Bytes(b, 8);
    auto word = [&](int i) { return static_cast<uint16_t>(b[i] | b[i + 1] << 8); };
    // Four little-endian 16-bit words. The writer emits Build, Patch, Minor, Major, and the brace
    // list hands them to TLangVersion in that stream order.
    return {word(0), word(2), word(4), word(6)};
  }
  // The bytes up to the first zero; the stream moves past all of them.
  std::string String() {
    // The stored length is always read and deciphered in full, even past a zero, to keep the key
    // in step. Reading in 64 KiB pieces means a huge length only grows the text as fast as the
    // source can actually supply bytes.
    uint32_t left = U32();
    std::string out;
    std::vector<uint8_t> buf;
    while (left > 0) {
      const size_t n = std::min<size_t>(left, kChunk);
      buf.resize(n);
      Bytes(buf.data(), n);
      out.append(reinterpret_cast<const char*>(buf.data()), n);
      left -= static_cast<uint32_t>(n);
    }
    const size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
  }

 private:
  TByteSource& src_;
  uint16_t key_ = kCatalogueInitialKey;
};

void ReadCatalogue(TLangStore& store, TByteSource& src, int textCodePage) {
  TEncReader r(src);
  TInfoHeader& h = store.Head;
  // The header is filled in place, while the three lists below are appended to. Reading a second
  // catalogue into the same store therefore replaces the header but adds to the entries.
  h.RandomSeed = r.U32();
  h.ApplicationName = r.String();
  h.ApplicationVersion = r.Version();
  h.CreationTime = r.Date();
  h.CreatedInLCID = r.U32();
  h.CreatedOnToolVer = r.Version();
  h.LastSavedTime = r.Date();
  h.LastEditedInLCID = r.U32();
  h.LastEditedOnToolVer = r.Version();
  h.DesignedForMinToolVer = r.Version();
  h.DesignedForMaxToolVer = r.Version();
  h.MinEditDatePermission = r.Date();
  h.MaxEditDatePermission = r.Date();
  h.AllowUseInApp = r.U8();
  h.MinVerOfApp = r.Version();
  h.MaxVerOfApp = r.Version();
  h.ItemsInAllowedLCIDList = r.U32();
  h.ItemsDefsInStore = r.U32();
  h.ItemsInStore = r.U32();
  r.Bytes(h.Reserved, sizeof h.Reserved);
  const uint32_t allowed = h.ItemsInAllowedLCIDList;
  const uint32_t defs = h.ItemsDefsInStore;
  const uint32_t items = h.ItemsInStore;

  for (uint32_t i = 0; i < allowed; ++i) store.AllowedLCIDs.push_back(r.U32());
  for (uint32_t i = 0; i < defs; ++i) {
    store.ItemsDef.push_back(std::make_unique<TLangItemDefinitionRecord>());
    TLangItemDefinitionRecord& d = *store.ItemsDef.back();
    d.RandomSeed = r.U32();
    d.ID = r.U32();
    d.CreationTime = r.Date();
    d.ReadOnly = r.U8();
    d.Hidden = r.U8();
    d.Mask = r.String();
    d.ParentID = r.U32();
    d.MaxLength = r.U32();
    d.DescLCID = r.U32();
    d.DescLangAnsiCP = r.U32();
    d.DescIntComponentType = r.U32();
    d.DescComponentType = r.String();
    d.DescComment = r.String();
    d.Reserved1 = r.U32();
    d.Reserved2 = r.U32();
  }
  for (uint32_t i = 0; i < items; ++i) {
    store.Items.push_back(std::make_unique<TLangItemRecord>());
    TLangItemRecord& t = *store.Items.back();
    t.ItemID = r.U32();
    t.ItemLCID = r.U32();
    t.ItemAnsiCP = r.U32();
    t.LocalText = r.String();
    // TextCodePage records how LocalText's bytes are to be read: UTF-8 when the record is marked
    // 65001, otherwise the code page the caller gave.
    t.TextCodePage = t.ItemAnsiCP == kUtf8CodePage ? kUtf8CodePage : textCodePage;
    t.ReadOnly = r.U8();
    t.Hidden = r.U8();
    t.LastEditTime = r.Date();
    t.ClientLCID = r.U32();
  }
  // The end marker is read and not judged.
  (void)r.U32();
}

class TEncWriter {
 public:
  explicit TEncWriter(std::ostream& s) : s_(s) {}
  void Bytes(const void* src, size_t count) {
    // Works on a copy, so the caller's bytes stay as they were, and feeds the key with the
    // enciphered bytes just as TEncReader does.
    std::vector<uint8_t> buf(static_cast<const uint8_t*>(src),
                             static_cast<const uint8_t*>(src) + count);
    key_ = EncryptData(buf.data(), static_cast<int32_t>(buf.size()), key_);
    s_.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void Date(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    Bytes(b, 8);
  }
  void Version(const TLangVersion& v) {
    // Build comes first, which is the order TEncReader::Version expects back.
    for (uint16_t w : {v.Build, v.Patch, v.Minor, v.Major}) {
      const uint8_t b[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
      Bytes(b, 2);
    }
  }
  void String(const std::string& text) {
    // The prefix is the byte count and no terminator is written. Because the reader cuts at the
    // first zero, a text holding a zero byte comes back shortened.
    U32(static_cast<uint32_t>(text.size()));
    Bytes(text.data(), text.size());
  }

 private:
  std::ostream& s_;
  uint16_t key_ = kCatalogueInitialKey;
};

// The bytes a reader will take back as the same text: UTF-8 when the record says 65001,
// otherwise the system's ANSI code page. exact tells whether the code page held every character.
std::string BytesForBinary(const TLangItemRecord& t, bool* exact = nullptr) {
  // First decodes LocalText from its own TextCodePage into UTF-8. A record marked 65001 keeps the
  // UTF-8; any other is re-encoded in the system's ANSI code page, whatever page it was read in.
  const std::string utf8 = AnsiToUtf8(t.LocalText, t.TextCodePage);
  if (t.ItemAnsiCP == kUtf8CodePage) return utf8;
  return Utf8ToAnsi(utf8, SystemAnsiCodePage(), exact);
}

}  // namespace

uint16_t DecryptData(uint8_t* buffer, int32_t length, uint16_t key) {
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t c = buffer[i];
    // XOR with the key's high byte. The key then advances on the enciphered byte c that was read.
    buffer[i] = static_cast<uint8_t>(c ^ (key >> 8));
    key = NextKey(key, c);
  }
  return key;
}

uint16_t EncryptData(uint8_t* buffer, int32_t length, uint16_t key) {
  for (int32_t i = 0; i < length; ++i) {
    // The key advances on the byte after the XOR, the same byte DecryptData receives. So
    // enciphering and then deciphering from the same starting key gives the input back.
    const uint8_t c = static_cast<uint8_t>(buffer[i] ^ (key >> 8));
    buffer[i] = c;
    key = NextKey(key, c);
  }
  return key;
}

uint16_t ReadEnc(std::istream& stream, void* dest, int32_t count, uint16_t key) {
  // A count of zero or less reads nothing and leaves the key as it is.
  if (count <= 0) return key;
  TStreamSource src(stream);
  src.Read(dest, static_cast<size_t>(count));
  return DecryptData(static_cast<uint8_t*>(dest), count, key);
}

uint16_t ReadEnc(std::span<const uint8_t> data, size_t& pos, void* dest, int32_t count,
                 uint16_t key) {
  if (count <= 0) return key;
  TSpanSource src(data, pos);
  src.Read(dest, static_cast<size_t>(count));
  return DecryptData(static_cast<uint8_t*>(dest), count, key);
}

void ReadBinaryCatalogue(TLangStore& store, std::istream& stream, int textCodePage) {
  TStreamSource src(stream);
  ReadCatalogue(store, src, textCodePage);
}

void ReadBinaryCatalogue(TLangStore& store, std::span<const uint8_t> data, int textCodePage) {
  // The whole buffer is treated as one catalogue, starting at byte 0.
  size_t pos = 0;
  TSpanSource src(data, pos);
  ReadCatalogue(store, src, textCodePage);
}

void WriteBinaryCatalogue(const TLangStore& store, std::ostream& stream,
                          TUnmappableText unmappable) {
  if (unmappable == TUnmappableText::Refuse) {
    // In Refuse mode every text is converted once only to test it, and again when written. A text
    // that does not fit stops the write before the first byte reaches the stream.
    for (const auto& t : store.Items) {
      bool exact = true;
      BytesForBinary(*t, &exact);
      if (!exact)
        throw TCatalogueError("text " + std::to_string(t->ItemID) + " in language " +
                              std::to_string(t->ItemLCID) + " cannot be written in code page " +
                              std::to_string(SystemAnsiCodePage()));
    }
  }
  TEncWriter w(stream);
  const TInfoHeader& h = store.Head;
  w.U32(h.RandomSeed);
  w.String(h.ApplicationName);
  w.Version(h.ApplicationVersion);
  w.Date(h.CreationTime);
  w.U32(h.CreatedInLCID);
  w.Version(h.CreatedOnToolVer);
  w.Date(h.LastSavedTime);
  w.U32(h.LastEditedInLCID);
  w.Version(h.LastEditedOnToolVer);
  w.Version(h.DesignedForMinToolVer);
  w.Version(h.DesignedForMaxToolVer);
  w.Date(h.MinEditDatePermission);
  w.Date(h.MaxEditDatePermission);
  w.U8(h.AllowUseInApp);
  w.Version(h.MinVerOfApp);
  w.Version(h.MaxVerOfApp);
  // The counts come from the list sizes rather than the header fields, so a stale header count
  // cannot put the reader out of step.
  w.U32(static_cast<uint32_t>(store.AllowedLCIDs.size()));
  w.U32(static_cast<uint32_t>(store.ItemsDef.size()));
  w.U32(static_cast<uint32_t>(store.Items.size()));
  w.Bytes(h.Reserved, sizeof h.Reserved);
  for (uint32_t lcid : store.AllowedLCIDs) w.U32(lcid);
  for (const auto& d : store.ItemsDef) {
    w.U32(d->RandomSeed);
    w.U32(d->ID);
    w.Date(d->CreationTime);
    w.U8(d->ReadOnly);
    w.U8(d->Hidden);
    w.String(d->Mask);
    w.U32(d->ParentID);
    w.U32(d->MaxLength);
    w.U32(d->DescLCID);
    w.U32(d->DescLangAnsiCP);
    w.U32(d->DescIntComponentType);
    w.String(d->DescComponentType);
    w.String(d->DescComment);
    w.U32(d->Reserved1);
    w.U32(d->Reserved2);
  }
  for (const auto& t : store.Items) {
    w.U32(t->ItemID);
    w.U32(t->ItemLCID);
    w.U32(t->ItemAnsiCP);
    // ItemAnsiCP is written unchanged. It tells the reader which way the text bytes after it are
    // encoded.
    w.String(BytesForBinary(*t));
    w.U8(t->ReadOnly);
    w.U8(t->Hidden);
    w.Date(t->LastEditTime);
    w.U32(t->ClientLCID);
  }
  // The end marker is enciphered like every other field, with the key it has reached.
  w.U32(kCatalogueEndMarker);
}
