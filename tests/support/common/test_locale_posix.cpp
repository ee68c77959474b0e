/*
 * Sets the language through LC_ALL and names zones by their ICU ID.
 */
#include <cstdlib>

#include "test_locale.h"

TScopedThreadLocale::TScopedThreadLocale(const char* posixLocale) {
  // Remembers whether LC_ALL was set, so that the destructor restores it or unsets it.
  if (const char* old = std::getenv("LC_ALL")) previous_ = old, had_ = true;
  ::setenv("LC_ALL", posixLocale, 1);
}

TScopedThreadLocale::~TScopedThreadLocale() {
  if (had_)
    ::setenv("LC_ALL", previous_.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

void SetThreadLocaleForTest(const char* posixLocale) { ::setenv("LC_ALL", posixLocale, 1); }

const char* SystemZoneID(const char* icuID, const char*) { return icuID; }
