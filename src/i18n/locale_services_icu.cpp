/*
 * Answers the locale-services questions through ICU and the environment. The language is the first
 * non-empty of LC_ALL, LC_MESSAGES and LANG, mapped to an LCID by ICU. An LCID counts as known
 * only when ICU maps it to a locale and back to the same number; names and code pages come only
 * for known ones. Code pages come from a built-in table. Conversions use ICU's windows-N
 * converters with callbacks that write '?' and record the loss.
 */
#include "i18n/locale_services.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEnglishUS = 1033;
constexpr int kUtf8CodePage = 65001;

std::string LocaleFromEnvironment() {
  // Read anew on each call in this order; an empty value is passed over like an unset one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

uint32_t LcidOfPosixLocale(std::string name) {
  // "pl_PL.UTF-8@euro" -> "pl_PL"
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name.empty() || name == "C" || name == "POSIX") return kEnglishUS;
  const uint32_t lcid = uloc_getLCID(name.c_str());
  // uloc_getLCID gives 0 for a name it cannot map, which also falls back to 1033.
  return lcid != 0 ? lcid : kEnglishUS;
}

// ICU falls back to the bare language for an unknown sub-language; a name only counts when the
// locale maps back to the same identifier. Sort bits (16-19) do not change the names.
std::string KnownLocale(uint32_t lcid) {
  if ((lcid >> 20) != 0) return {};
  const uint32_t base = lcid & 0xFFFF;
  if (base == 0) return {};
  char buf[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = uloc_getLocaleForLCID(base, buf, sizeof buf, &err);
  // A name that filled the buffer without a terminator is refused rather than read past its end.
  if (U_FAILURE(err) || len <= 0 || err == U_STRING_NOT_TERMINATED_WARNING) return {};
  if (uloc_getLCID(buf) != base) return {};
  return buf;
}

std::string ToUtf8(const UChar* text, int32_t len) {
  // A UTF-16 unit needs at most three UTF-8 bytes (a two-unit surrogate pair needs four), so len*3
  // always fits; one more byte holds the terminator.
  std::string out(static_cast<size_t>(len) * 3 + 1, '\0');
  int32_t outLen = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &outLen, text, len, '?', nullptr,
                     &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<size_t>(outLen));
  return out;
}

using DisplayFn = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// fn is uloc_getDisplayLanguage or uloc_getDisplayCountry; native shows the name in the locale's
// own language, otherwise in English.
std::string DisplayName(uint32_t lcid, DisplayFn fn, bool native) {
  const std::string locale = KnownLocale(lcid);
  if (locale.empty()) return {};
  UChar buf[256];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = fn(locale.c_str(), native ? locale.c_str() : "en", buf, 256, &err);
  // U_USING_DEFAULT_WARNING means ICU lacked data and used a fallback, which is refused; a length
  // over 256 is a name cut short.
  if (U_FAILURE(err) || err == U_USING_DEFAULT_WARNING || len <= 0 || len > 256) return {};
  return ToUtf8(buf, len);
}

// Code pages of 0 and below read as UTF-8, so a Unicode-only language, for which AnsiCodePageOf
// gives 0, gets UTF-8.
bool IsUtf8(int codePage) { return codePage == kUtf8CodePage || codePage <= 0; }

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, TConverterCloser>;

Converter OpenCodePage(int codePage) {
  // The converter name is "windows-" and the number, e.g. "windows-1250"; a number ICU cannot open
  // gives null, and callers fall back.
  const std::string name = "windows-" + std::to_string(codePage);
  UErrorCode err = U_ZERO_ERROR;
  Converter cv(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) return nullptr;
  return cv;
}

void ToUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
  // Reasons above UCNV_IRREGULAR are reset, close and clone notices, not bad input; for
  // unassigned, illegal or irregular input the error is cleared and one '?' written.
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar q = u'?';
  ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
}

void FromUnicodeQuestionMark(const void* context, UConverterFromUnicodeArgs* args, const UChar*,
                             int32_t, UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  // The same rule as above; context points to the caller's bool, set to mark the output inexact.
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

// Well-formed UTF-8 from any bytes: malformed sequences become '?'.
std::string SanitizeUtf8(std::string_view bytes, bool* lossy) {
  // UTF-8 never yields more UTF-16 units than bytes, so bytes.size()+1 is enough.
  std::vector<UChar> wide(bytes.size() + 1);
  int32_t wideLen = 0;
  int32_t subs = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, bytes.data(),
                       static_cast<int32_t>(bytes.size()), '?', &subs, &err);
  // On failure each input byte becomes '?'.
  if (U_FAILURE(err)) return std::string(bytes.size(), '?');
  if (subs > 0 && lossy != nullptr) *lossy = true;
  return ToUtf8(wide.data(), wideLen);
}

// The ANSI code page Windows gives each primary language, and the other one some of its
// sublanguages (another script or region) take.
struct TLanguageCodePage {
  // The primary-language part of an LCID, its low 10 bits.
  uint32_t primary;
  int codePage;
  uint64_t otherSubs = 0;  // bit n: sublanguage n takes otherCodePage
  int otherCodePage = 0;
};

// For example, Subs({2, 4}) is binary 10100, i.e. 20; sublanguages run up to 63, so they fit in 64
// bits.
constexpr uint64_t Subs(std::initializer_list<int> subs) {
  uint64_t bits = 0;
  for (const int s : subs) bits |= uint64_t{1} << s;
  return bits;
}

// clang-format off
constexpr TLanguageCodePage kLanguageCodePages[] = {
    // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    {0x05, 1250}, {0x0E, 1250}, {0x15, 1250}, {0x18, 1250}, {0x1B, 1250}, {0x1C, 1250},
    {0x24, 1250},
    // Croatian, Bosnian, Serbian: the Cyrillic forms take 1251
    {0x1A, 1250, Subs({3, 7, 8, 10, 12}), 1251},
    {0x02, 1251}, {0x19, 1251}, {0x22, 1251}, {0x23, 1251}, {0x28, 1251}, {0x2F, 1251},
    {0x3F, 1251}, {0x40, 1251}, {0x44, 1251}, {0x50, 1251}, {0x6D, 1251}, {0x85, 1251},
    // Azerbaijani, Uzbek: Latin 1254, Cyrillic 1251
    {0x2C, 1254, Subs({2}), 1251}, {0x43, 1254, Subs({2}), 1251},
    {0x08, 1253},
    {0x1F, 1254}, {0x42, 1254},
    {0x0D, 1255}, {0x3D, 1255},
    {0x01, 1256}, {0x20, 1256}, {0x29, 1256}, {0x63, 1256}, {0x8C, 1256}, {0x92, 1256},
    {0x25, 1257}, {0x26, 1257}, {0x27, 1257},
    {0x2A, 1258},
    {0x1E, 874},
    {0x11, 932},
    {0x12, 949},
    // Chinese: simplified (China, Singapore) 936, traditional 950
    {0x04, 950, Subs({2, 4}), 936},
    {0x03, 1252}, {0x06, 1252}, {0x07, 1252}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252},
    {0x0C, 1252}, {0x0F, 1252}, {0x10, 1252}, {0x13, 1252}, {0x14, 1252}, {0x16, 1252},
    {0x17, 1252}, {0x1D, 1252}, {0x21, 1252}, {0x2D, 1252}, {0x2E, 1252}, {0x32, 1252},
    {0x34, 1252}, {0x35, 1252}, {0x36, 1252}, {0x38, 1252}, {0x3B, 1252}, {0x3C, 1252},
    {0x3E, 1252}, {0x41, 1252}, {0x52, 1252}, {0x56, 1252}, {0x62, 1252}, {0x64, 1252},
    {0x6A, 1252}, {0x6B, 1252}, {0x6E, 1252}, {0x6F, 1252}, {0x7E, 1252}, {0x83, 1252},
    {0x84, 1252}, {0x86, 1252}, {0x87, 1252}, {0x88, 1252}, {0x91, 1252},
};
// clang-format on

}  // namespace

uint32_t ThreadLocaleLCID() { return LcidOfPosixLocale(LocaleFromEnvironment()); }

uint32_t UserDefaultLCID() { return ThreadLocaleLCID(); }

int AnsiCodePageOf(uint32_t lcid) {
  // An LCID that ICU does not know gets 0, even when its language is in the table.
  if (KnownLocale(lcid).empty()) return 0;
  const uint32_t primary = lcid & 0x3FF;
  const uint32_t sub = (lcid >> 10) & 0x3F;
  for (const TLanguageCodePage& language : kLanguageCodePages) {
    if (language.primary != primary) continue;
    // The first entry with the primary decides: 2052 (0x0804) has primary 0x04 and sublanguage 2,
    // a bit of otherSubs, so 936; 1028 (0x0404), sublanguage 1, takes 950.
    return (language.otherSubs >> sub) & 1 ? language.otherCodePage : language.codePage;
  }
  return 0;  // languages Windows writes in Unicode only
}

int SystemAnsiCodePage() { return AnsiCodePageOf(ThreadLocaleLCID()); }

std::string AnsiToUtf8(std::string_view bytes, int codePage) {
  if (IsUtf8(codePage)) return SanitizeUtf8(bytes, nullptr);
  Converter cv = OpenCodePage(codePage);
  // Without a converter for the code page the bytes are read as UTF-8 instead.
  if (!cv) return SanitizeUtf8(bytes, nullptr);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cv.get(), ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &err);
  // Room for two UTF-16 units per byte plus a terminator.
  std::vector<UChar> wide(bytes.size() * 2 + 1);
  err = U_ZERO_ERROR;
  const int32_t len = ucnv_toUChars(cv.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  if (U_FAILURE(err)) return std::string(bytes.size(), '?');
  return ToUtf8(wide.data(), len);
}

std::string Utf8ToAnsi(std::string_view text, int codePage, bool* exact) {
  bool lossy = false;
  std::string result;
  if (IsUtf8(codePage)) {
    result = SanitizeUtf8(text, &lossy);
  } else {
    std::vector<UChar> wide(text.size() + 1);
    int32_t wideLen = 0;
    int32_t subs = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, text.data(),
                         static_cast<int32_t>(text.size()), '?', &subs, &err);
    if (subs > 0) lossy = true;
    // A failed UTF-16 step skips the converter; the text then becomes one '?' per input byte,
    // marked lossy.
    Converter cv = U_SUCCESS(err) ? OpenCodePage(codePage) : nullptr;
    if (!cv) {
      result = std::string(text.size(), '?');
      lossy = true;
    } else {
      // The callback sets lossy through its context, so any unmappable character clears *exact.
      ucnv_setFromUCallBack(cv.get(), FromUnicodeQuestionMark, &lossy, nullptr, nullptr, &err);
      // Up to four bytes per UTF-16 unit, with four to spare.
      result.resize(static_cast<size_t>(wideLen) * 4 + 4);
      err = U_ZERO_ERROR;
      const int32_t len = ucnv_fromUChars(
          cv.get(), result.data(), static_cast<int32_t>(result.size()), wide.data(), wideLen, &err);
      if (U_FAILURE(err)) {
        // A failed conversion gives one '?' per UTF-16 unit.
        result = std::string(static_cast<size_t>(wideLen), '?');
        lossy = true;
      } else {
        result.resize(static_cast<size_t>(len));
      }
    }
  }
  if (exact != nullptr) *exact = !lossy;
  return result;
}

// Empty for an LCID that KnownLocale refuses and for a name for which ICU has only fallback data.
std::string EnglishLanguageName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayLanguage, false);
}

std::string EnglishCountryName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayCountry, false);
}

std::string NativeLanguageName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayLanguage, true);
}

// Checked as the names are; the result is in ICU's underscore form.
std::string LocaleNameOfLCID(uint32_t lcid) { return KnownLocale(lcid); }
