/*
 * Sets the language as the thread's LCID, restores the previous one on destruction, and names
 * zones by their registry key.
 */
#include <windows.h>

#include <string>

#include "test_locale.h"

namespace {

// "pl_PL.UTF-8@euro" -> the LCID of "pl-PL"; "C", "POSIX" and unknown names give 1033.
LCID LcidOf(std::string name) {
  // The cut drops the encoding and modifier, so "pl_PL.UTF-8@euro" becomes "pl_PL", and the loop
  // below turns it into "pl-PL".
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  std::wstring wide(name.begin(), name.end());
  for (wchar_t& c : wide) {
    if (c == L'_') c = L'-';
  }
  // An empty name, such as the one left from ".UTF-8", skips the lookup.
  const LCID lcid = wide.empty() ? 0 : LocaleNameToLCID(wide.c_str(), 0);
  return lcid != 0 ? lcid : 1033;
}

}  // namespace

TScopedThreadLocale::TScopedThreadLocale(const char* posixLocale)
    : previousLCID_(GetThreadLocale()) {
  SetThreadLocale(LcidOf(posixLocale));
}

TScopedThreadLocale::~TScopedThreadLocale() { SetThreadLocale(previousLCID_); }

void SetThreadLocaleForTest(const char* posixLocale) { SetThreadLocale(LcidOf(posixLocale)); }

const char* SystemZoneID(const char*, const char* windowsKey) { return windowsKey; }
