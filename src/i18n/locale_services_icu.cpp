#include "i18n/locale_services.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEnglishUS = 1033;
constexpr int kUtf8CodePage = 65001;

std::string LocaleFromEnvironment() {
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
  if (U_FAILURE(err) || len <= 0 || err == U_STRING_NOT_TERMINATED_WARNING) return {};
  if (uloc_getLCID(buf) != base) return {};
  return buf;
}

std::string ToUtf8(const UChar* text, int32_t len) {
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

std::string DisplayName(uint32_t lcid, DisplayFn fn, bool native) {
  const std::string locale = KnownLocale(lcid);
  if (locale.empty()) return {};
  UChar buf[256];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = fn(locale.c_str(), native ? locale.c_str() : "en", buf, 256, &err);
  if (U_FAILURE(err) || err == U_USING_DEFAULT_WARNING || len <= 0 || len > 256) return {};
  return ToUtf8(buf, len);
}

bool IsUtf8(int codePage) { return codePage == kUtf8CodePage || codePage <= 0; }

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, TConverterCloser>;

Converter OpenCodePage(int codePage) {
  const std::string name = "windows-" + std::to_string(codePage);
  UErrorCode err = U_ZERO_ERROR;
  Converter cv(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) return nullptr;
  return cv;
}

void ToUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar q = u'?';
  ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
}

void FromUnicodeQuestionMark(const void* context, UConverterFromUnicodeArgs* args, const UChar*,
                             int32_t, UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

// Well-formed UTF-8 from any bytes: malformed sequences become '?'.
std::string SanitizeUtf8(std::string_view bytes, bool* lossy) {
  std::vector<UChar> wide(bytes.size() + 1);
  int32_t wideLen = 0;
  int32_t subs = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, bytes.data(),
                       static_cast<int32_t>(bytes.size()), '?', &subs, &err);
  if (U_FAILURE(err)) return std::string(bytes.size(), '?');
  if (subs > 0 && lossy != nullptr) *lossy = true;
  return ToUtf8(wide.data(), wideLen);
}

}  // namespace

uint32_t ThreadLocaleLCID() { return LcidOfPosixLocale(LocaleFromEnvironment()); }

uint32_t UserDefaultLCID() { return ThreadLocaleLCID(); }

int AnsiCodePageOf(uint32_t lcid) {
  if (KnownLocale(lcid).empty()) return 0;
  const uint32_t primary = lcid & 0x3FF;
  const uint32_t sub = (lcid >> 10) & 0x3F;
  switch (primary) {
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1B:
    case 0x1C:
    case 0x24:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    case 0x1A:      // Croatian, Bosnian, Serbian: the Cyrillic forms use 1251
      return (sub == 3 || sub == 7 || sub == 8 || sub == 10 || sub == 12) ? 1251 : 1250;
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x28:
    case 0x2F:
    case 0x3F:
    case 0x40:
    case 0x44:
    case 0x50:
    case 0x6D:
    case 0x85:
      return 1251;
    case 0x2C:
    case 0x43:  // Azerbaijani, Uzbek: Latin 1254, Cyrillic 1251
      return sub == 2 ? 1251 : 1254;
    case 0x08:
      return 1253;
    case 0x1F:
    case 0x42:
      return 1254;
    case 0x0D:
    case 0x3D:
      return 1255;
    case 0x01:
    case 0x20:
    case 0x29:
    case 0x63:
    case 0x8C:
    case 0x92:
      return 1256;
    case 0x25:
    case 0x26:
    case 0x27:
      return 1257;
    case 0x2A:
      return 1258;
    case 0x1E:
      return 874;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x04:
      return (sub == 2 || sub == 4) ? 936 : 950;
    case 0x03:
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0F:
    case 0x10:
    case 0x13:
    case 0x14:
    case 0x16:
    case 0x17:
    case 0x1D:
    case 0x21:
    case 0x2D:
    case 0x2E:
    case 0x32:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x38:
    case 0x3B:
    case 0x3C:
    case 0x3E:
    case 0x41:
    case 0x52:
    case 0x56:
    case 0x62:
    case 0x64:
    case 0x6A:
    case 0x6B:
    case 0x6E:
    case 0x6F:
    case 0x7E:
    case 0x83:
    case 0x84:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x91:
      return 1252;
    default:
      return 0;  // languages Windows writes in Unicode only
  }
}

int SystemAnsiCodePage() { return AnsiCodePageOf(ThreadLocaleLCID()); }

std::string AnsiToUtf8(std::string_view bytes, int codePage) {
  if (IsUtf8(codePage)) return SanitizeUtf8(bytes, nullptr);
  Converter cv = OpenCodePage(codePage);
  if (!cv) return SanitizeUtf8(bytes, nullptr);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cv.get(), ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &err);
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
    Converter cv = U_SUCCESS(err) ? OpenCodePage(codePage) : nullptr;
    if (!cv) {
      result = std::string(text.size(), '?');
      lossy = true;
    } else {
      ucnv_setFromUCallBack(cv.get(), FromUnicodeQuestionMark, &lossy, nullptr, nullptr, &err);
      result.resize(static_cast<size_t>(wideLen) * 4 + 4);
      err = U_ZERO_ERROR;
      const int32_t len = ucnv_fromUChars(
          cv.get(), result.data(), static_cast<int32_t>(result.size()), wide.data(), wideLen, &err);
      if (U_FAILURE(err)) {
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

std::string EnglishLanguageName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayLanguage, false);
}

std::string EnglishCountryName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayCountry, false);
}

std::string NativeLanguageName(uint32_t lcid) {
  return DisplayName(lcid, uloc_getDisplayLanguage, true);
}

std::string LocaleNameOfLCID(uint32_t lcid) { return KnownLocale(lcid); }
