// Where a POSIX system's program reads the user's language from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/locale_services.h"

// LC_ALL outranks LC_MESSAGES, which outranks LANG; with none of them usable, both the thread and
// the user default fall back to 1033.
TEST(LocaleServices, ThreadLocaleComesFromTheFirstSetVariable) {
  ::unsetenv("LC_ALL");
  ::setenv("LC_MESSAGES", "pl_PL.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(ThreadLocaleLCID(), 1045u);
  ::setenv("LC_ALL", "en_GB.UTF-8@euro", 1);
  // The @euro modifier does not stop en_GB from giving 2057.
  EXPECT_EQ(ThreadLocaleLCID(), 2057u);
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(ThreadLocaleLCID(), 1033u);
  ::setenv("LC_ALL", "", 1);
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
  EXPECT_EQ(ThreadLocaleLCID(), 1033u);
  EXPECT_EQ(UserDefaultLCID(), 1033u);
}
