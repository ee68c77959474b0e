#include <gtest/gtest.h>

#include "i18n/locale_services.h"
#include "test_support.h"

TEST(LocaleServices, AnsiCodePages) {
  // Serbian in Bosnia and Herzegovina: the Cyrillic form 7194 and the Latin form 6170 (the older
  // Serbia-and-Montenegro identifiers are unknown to some Windows environments).
  const std::pair<uint32_t, int> cases[] = {{1045, 1250}, {2057, 1252}, {1033, 1252}, {1049, 1251},
                                            {2052, 936},  {1028, 950},  {1032, 1253}, {1055, 1254},
                                            {1041, 932},  {7194, 1251}, {6170, 1250}, {9999, 0}};
  for (const auto& [lcid, cp] : cases) EXPECT_EQ(AnsiCodePageOf(lcid), cp) << lcid;
  // Languages whose script or region takes another code page, and one of each other page.
  const std::pair<uint32_t, int> more[] = {
      {0x082C, 1251}, {0x042C, 1254}, {0x0843, 1251}, {0x1004, 936},  {0x0C04, 950},
      {0x041A, 1250}, {0x281A, 1251}, {0x041E, 874},  {0x0412, 949},  {0x040D, 1255},
      {0x0401, 1256}, {0x0427, 1257}, {0x042A, 1258}, {0x0405, 1250}, {0x0419, 1251}};
  for (const auto& [lcid, cp] : more) EXPECT_EQ(AnsiCodePageOf(lcid), cp) << std::hex << lcid;
  SetThreadLocaleForTest("pl_PL.UTF-8");
  EXPECT_EQ(SystemAnsiCodePage(), 1250);
}

TEST(LocaleServices, NamesOfKnownAndUnknownLanguages) {
  EXPECT_EQ(EnglishLanguageName(1045), "Polish");
  EXPECT_EQ(EnglishCountryName(1045), "Poland");
  EXPECT_EQ(NativeLanguageName(1045), "polski");
  EXPECT_EQ(EnglishCountryName(2057), "United Kingdom");
  // An unknown sub-language must not borrow the names of its bare language.
  EXPECT_EQ(EnglishLanguageName((63u << 10) | 0x15), "");
  EXPECT_EQ(EnglishLanguageName(9999), "");
  EXPECT_EQ(EnglishCountryName(0), "");
}

TEST(LocaleServices, CodePageConversions) {
  const std::string polish = "Zażółć gęślą jaźń";
  bool exact = false;
  const std::string cp1250 = Utf8ToAnsi(polish, 1250, &exact);
  EXPECT_TRUE(exact);
  EXPECT_EQ(cp1250.size(), 17u);
  EXPECT_EQ(static_cast<unsigned char>(cp1250[2]), 0xBF);  // ż
  EXPECT_EQ(AnsiToUtf8(cp1250, 1250), polish);
  // The same bytes in another code page read as other letters, never fail.
  EXPECT_NE(AnsiToUtf8(cp1250, 1252), polish);

  EXPECT_EQ(Utf8ToAnsi("gęś €", 1252, &exact), "g?? \x80");
  EXPECT_FALSE(exact);
  EXPECT_EQ(Utf8ToAnsi("abc", 1252, &exact), "abc");
  EXPECT_TRUE(exact);
  EXPECT_EQ(AnsiToUtf8("a\xFF", 65001), "a?");
}
