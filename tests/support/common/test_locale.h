#pragma once
// What a test needs to name in the system's own terms: the language it runs in and a time zone.
// One implementation per system (test_locale_posix.cpp, test_locale_win32.cpp).

#include <cstdint>
#include <string>

// Sets the language the program reads as the thread's for the life of the object, from a POSIX
// locale name ("pl_PL.UTF-8"): through LC_ALL on POSIX systems, as the thread's locale on Windows.
class TScopedThreadLocale {
 public:
  explicit TScopedThreadLocale(const char* posixLocale);
  ~TScopedThreadLocale();
  TScopedThreadLocale(const TScopedThreadLocale&) = delete;
  TScopedThreadLocale& operator=(const TScopedThreadLocale&) = delete;

 private:
  std::string previous_;
  uint32_t previousLCID_ = 0;
  bool had_ = false;
};

// The same, kept until the next call: for tests that set the language once.
void SetThreadLocaleForTest(const char* posixLocale);

// The name the system's time-zone service takes for a zone: the ICU one on POSIX systems, the
// registry key on Windows.
const char* SystemZoneID(const char* icuID, const char* windowsKey);
