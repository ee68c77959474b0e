/*
 * Tests how TLangStore picks a language from the thread locale, how it keeps the allowed-language
 * list and the display list, and what charset and code page each LCID maps to. It also covers the
 * defaults InitNew fills in, the language kept in the INI file, and how text lookup falls back.
 * StoreWithLanguages adds one text per LCID and then allows them all. StartUpChoice tries the
 * group rule first and uses AutoChooseLanguage only when the group rule returns 0.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/ini_file.h"
#include "i18n/lang_store.h"
#include "test_support.h"

namespace {

TLangStore StoreWithLanguages(std::initializer_list<uint32_t> lcids) {
  TLangStore store;
  for (uint32_t lcid : lcids) AddText(store, 1, lcid, "x");
  store.AddAllToAllowedLanguages();
  return store;
}

uint32_t StartUpChoice(const TLangStore& store) {
  const uint32_t byGroup = store.AutoChooseLanguageByGroup();
  return byGroup != 0 ? byGroup : store.AutoChooseLanguage();
}

}  // namespace

TEST(LanguageChoice, ByGroupCountryAndFallback) {
  struct Case {
    const char* locale;
    std::initializer_list<uint32_t> allowed;
    uint32_t byGroup;
    uint32_t chosen;
  };
  // Each case gives the locale, the allowed LCIDs, the expected group-rule result (0 means it
  // found nothing) and the final choice. The C locale still ends with 2057 even when only 1045 is
  // allowed.
  const Case cases[] = {
      {"pl_PL.UTF-8", {1045, 2057}, 1045, 1045},
      // No German text: the group rule finds nothing, no language of Germany is allowed.
      {"de_DE.UTF-8", {1045, 2057}, 0, 2057},
      // The first sub-language wins, not the locale's own.
      {"de_AT.UTF-8", {1031, 3079}, 1031, 1031},
      // English (US) locale: the group rule picks the allowed British English.
      {"en_US.UTF-8", {1045, 2057}, 2057, 2057},
      // Swiss locale with only Italian allowed: chosen by country, not by group.
      {"de_CH.UTF-8", {2064, 2057}, 0, 2064},
      {"C", {1045}, 0, 2057},
  };
  for (const Case& c : cases) {
    SetThreadLocaleForTest(c.locale);
    const TLangStore store = StoreWithLanguages(c.allowed);
    EXPECT_EQ(store.AutoChooseLanguageByGroup(), c.byGroup) << c.locale;
    EXPECT_EQ(StartUpChoice(store), c.chosen) << c.locale;
  }
}

// Even with no texts at all, the general rule returns 2057, and an unknown ID is shown as its
// number padded to ten digits.
TEST(LanguageChoice, EmptyStoreFallsBackToEnglish) {
  SetThreadLocaleForTest("pl_PL.UTF-8");
  TLangStore store;
  EXPECT_EQ(store.AutoChooseLanguageByGroup(), 0u);
  EXPECT_EQ(store.AutoChooseLanguage(), 2057u);
  EXPECT_EQ(store.Text(591310827), "0591310827");
}

TEST(LanguageStore, AllowedLanguagesAndDisplayList) {
  TLangStore store;
  AddText(store, 1, 1045, "a");
  AddText(store, 2, 2057, "b");
  AddText(store, 3, 1049608, "c");
  AddText(store, 4, 1045, "d");
  // The second AddAllowedLanguage(2057) is ignored. AddAllToAllowedLanguages then appends the item
  // LCIDs in item order, skipping those already present, which gives 2057, 1045, 1049608.
  store.AddAllowedLanguage(2057);
  store.AddAllowedLanguage(2057);
  store.AddAllToAllowedLanguages();
  EXPECT_EQ(store.AllowedLCIDs, (std::vector<uint32_t>{2057, 1045, 1049608}));
  EXPECT_EQ(store.FindAllowedLCID(1049608), 2);
  EXPECT_EQ(store.FindAllowedLCID(1031), -1);

  // Three languages are allowed, but the list gets only two entries, Polish before English, with
  // none for 1049608.
  store.GenerateLangList();
  ASSERT_EQ(store.LangList.size(), 2u);
  EXPECT_EQ(store.LangList[0]->EnglishName, "Polish (Poland) - polski");
  EXPECT_EQ(store.LangList[1]->EnglishName, "English (United Kingdom) - English");
  EXPECT_EQ(store.LangListNameToLCID("Polish (Poland) - polski"), 1045u);
  // Names are matched case-sensitively, and an unknown name gives 0.
  EXPECT_EQ(store.LangListNameToLCID("polish (poland) - polski"), 0u);

  // FreeMemory empties the items and the allowed LCIDs but leaves LangList as it was.
  store.FreeMemory();
  EXPECT_TRUE(store.Items.empty());
  EXPECT_TRUE(store.AllowedLCIDs.empty());
  EXPECT_EQ(store.LangList.size(), 2u);
}

TEST(LanguageStore, CharsetAndCodePage) {
  // -1 means no charset for that LCID, and 0 means no code page. LCID 0 gets both.
  const std::tuple<uint32_t, int, int> cases[] = {
      {1045, 238, 1250}, {2057, 0, 1252}, {1049, 204, 1251}, {2052, -1, 936},
      {1041, 128, 932},  {1081, -1, 0},   {0, -1, 0}};
  TLangStore store;
  for (const auto& [lcid, charset, cp] : cases) {
    store.CurrentLCID = lcid;
    EXPECT_EQ(store.Charset(), charset) << lcid;
    EXPECT_EQ(store.CP(), cp) << lcid;
  }
}

TEST(LanguageStore, InitNewHeader) {
  SetThreadLocaleForTest("pl_PL.UTF-8");
  TLangStore store;
  store.Head.ItemsInStore = 7;
  // InitNew clears the counts, so 7 becomes 0, fills in default names and versions, and takes
  // CreatedInLCID from the thread locale.
  store.InitNew();
  EXPECT_EQ(store.Head.ApplicationName, "Name of application");
  EXPECT_EQ(store.Head.ApplicationVersion, (TLangVersion{0, 0, 0, 1}));
  EXPECT_EQ(store.Head.DesignedForMaxToolVer, (TLangVersion{65535, 65535, 0, 1}));
  EXPECT_EQ(store.Head.CreatedInLCID, 1045u);
  EXPECT_EQ(store.Head.ItemsInStore, 0u);
  EXPECT_DOUBLE_EQ(store.Head.MinEditDatePermission, 29200);  // 1979-12-11
  EXPECT_DOUBLE_EQ(store.Head.MaxEditDatePermission, 40150);  // 2009-12-03
}

TEST(LanguageStore, ReadLCIDFromIniAndChangeLang) {
  SetThreadLocaleForTest("pl_PL.UTF-8");
  TTempDir dir;
  TLangStore store = StoreWithLanguages({1045, 2057});
  store.SetIniFileName(dir / "krt.ini");
  // The INI object opens the same path the store uses, so its writes are what ReadLCIDFromINI
  // reads.
  TIniFile ini(store.IniFileName());

  struct Case {
    const char* stored;  // nullptr: key missing
    uint32_t expected;
  };
  // An allowed number is used as it is. A number that is not allowed, 9999, gives 2057. A missing
  // key, or a value that is not a clean number, falls back to the locale's 1045. Every case writes
  // the result back to the key.
  const Case cases[] = {{"1045", 1045}, {"9999", 2057}, {nullptr, 1045},
                        {"zzz", 1045},  {"2057", 2057}, {"12abc", 1045}};
  for (const Case& c : cases) {
    std::filesystem::remove(store.IniFileName());
    if (c.stored != nullptr) ini.WriteString("Main", "Language", c.stored);
    store.CurrentLCID = 0;
    store.ReadLCIDFromINI();
    EXPECT_EQ(store.CurrentLCID, c.expected) << (c.stored ? c.stored : "(missing)");
    EXPECT_EQ(ini.ReadString("Main", "Language", ""), std::to_string(c.expected));
  }

  // Thread locale not allowed and no key: English.
  SetThreadLocaleForTest("de_DE.UTF-8");
  std::filesystem::remove(store.IniFileName());
  store.ReadLCIDFromINI();
  EXPECT_EQ(store.CurrentLCID, 2057u);

  // The new choice is stored, not applied.
  store.CurrentLCID = 2057;
  // ChangeLang only writes the new LCID to the INI file. It takes effect on the next
  // ReadLCIDFromINI.
  EXPECT_TRUE(store.ChangeLang(1045));
  EXPECT_EQ(store.CurrentLCID, 2057u);
  store.ReadLCIDFromINI();
  EXPECT_EQ(store.CurrentLCID, 1045u);
}

TEST(TextLookup, FallbacksAndTenDigitForm) {
  TLangStore store;
  AddText(store, 10, 1045, "polski");
  AddText(store, 10, 2057, "english");
  AddText(store, 11, 2057, "only english");
  AddText(store, 12, 1031, "nur deutsch");
  AddText(store, 13, 1045, "");
  AddText(store, 13, 2057, "not used");
  AddText(store, 14, 1045, "first");
  AddText(store, 14, 1045, "second");
  store.CurrentLCID = 1045;

  // Lookup tries the current language, then 2057, and then gives the ten-digit ID.
  EXPECT_EQ(store.Text(10), "polski");
  EXPECT_EQ(store.Text(11), "only english");
  EXPECT_EQ(store.Text(12), "0000000012");  // a third language is never used
  EXPECT_EQ(store.Text(13), "");            // a stored empty text stays empty
  // Of two texts with the same ID and language, the one added first is returned.
  EXPECT_EQ(store.Text(14), "first");
  EXPECT_EQ(store.Text(10, 2057), "english");
  EXPECT_EQ(store.Text(5), "0000000005");
  // The ID is formatted as a signed 32-bit number, and 3000000000 − 4294967296 = −1294967296.
  EXPECT_EQ(store.Text(3000000000u), "-1294967296");
  store.CurrentLCID = 2057;
  EXPECT_EQ(store.Text(591310827), "0591310827");
}

TEST(TextLookup, BytesAreReadInTheCodePageThatCameWithThem) {
  TLangStore store;
  store.CurrentLCID = 1045;
  TLangItemRecord& ansi = AddText(store, 1, 1045, "\xA3\xF3\x64\x9F");  // "Łódź" in 1250
  ansi.TextCodePage = 1250;
  ansi.ItemAnsiCP = 1252;  // plays no part
  EXPECT_EQ(store.Text(1), "Łódź");
  // The same bytes read as 1252 give different characters, so TextCodePage alone decides how they
  // are decoded.
  ansi.TextCodePage = 1252;
  EXPECT_EQ(store.Text(1), "£ódŸ");
}
