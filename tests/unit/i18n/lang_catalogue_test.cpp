/*
 * Tests the two catalogue forms of TLangStore. The binary form is scrambled with EncryptData and
 * DecryptData, written by WriteBinaryCatalogue and read by ReadBinaryCatalogue, and these tests
 * cover exact round trips, header-only files, embedded zero bytes, appending on repeated reads and
 * errors on truncation. The text form, read by ReadTextCatalogue, consists of |||BlockName= blocks
 * with key=value lines and multi-line values closed by a bare |||. The file tests cover how
 * LoadFromFolder chooses between Lang_data.lng2, Lang_data.lng and the lang sub-folder, and how
 * StartUp picks a language from the thread locale.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "i18n/lang_catalogue.h"
#include "i18n/lang_store.h"
#include "i18n/locale_services.h"
#include "test_files.h"
#include "test_support.h"

namespace {

std::string WriteToString(const TLangStore& store) {
  std::ostringstream out;
  WriteBinaryCatalogue(store, out);
  return out.str();
}

// The reader is given code page 1250 for texts not stored as UTF-8, which is why Text(8) reads
// back as Polish below.
void ReadFromString(TLangStore& store, const std::string& bytes) {
  std::istringstream in(bytes);
  ReadBinaryCatalogue(store, in, 1250);
}

// Fills the header, including its last reserved byte, and adds one definition with a CRLF comment
// and three items: a UTF-8 text with a ClientLCID, an empty English text, and raw bytes marked as
// code page 1250 with an edit time. Together they give every kind of field something to
// round-trip.
TLangStore SampleStore() {
  TLangStore store;
  store.Head.RandomSeed = 0xDEADBEEF;
  store.Head.ApplicationName = "KRT";
  store.Head.ApplicationVersion = {4, 3, 2, 1};
  store.Head.CreationTime = 41369.5;
  store.Head.AllowUseInApp = 1;
  store.Head.Reserved[63] = 0x5A;
  store.AllowedLCIDs = {1045, 2057};
  auto def = std::make_unique<TLangItemDefinitionRecord>();
  def->ID = 7;
  def->Mask = "";
  def->DescComment = "line 1\r\nline 2";
  def->Reserved2 = 99;
  store.ItemsDef.push_back(std::move(def));
  AddText(store, 7, 1045, "Zażółć").ClientLCID = 3;
  AddText(store, 7, 2057, "");
  TLangItemRecord& ansi = AddText(store, 8, 1045, "\xA3\xF3\x64\x9F");
  ansi.ItemAnsiCP = 1250;
  ansi.TextCodePage = 1250;
  ansi.LastEditTime = 40000.25;
  return store;
}

}  // namespace

TEST(CatalogueScramble, EncryptAndDecryptAreMirrors) {
  uint8_t data[] = {0, 1, 2, 250, 255, 'a', 'b'};
  uint8_t copy[sizeof data];
  std::memcpy(copy, data, sizeof data);
  const uint16_t k1 = EncryptData(copy, sizeof copy, 0x1234);
  EXPECT_NE(std::memcmp(copy, data, sizeof data), 0);
  const uint16_t k2 = DecryptData(copy, sizeof copy, 0x1234);
  EXPECT_EQ(k1, k2);  // both directions feed the enciphered byte
  EXPECT_EQ(std::memcmp(copy, data, sizeof data), 0);
  // With length zero nothing is enciphered and the key comes back unchanged.
  EXPECT_EQ(EncryptData(copy, 0, 0x4321), 0x4321);

  // Deciphering in pieces equals deciphering at once: the key runs on.
  uint8_t whole[sizeof data], parts[sizeof data];
  std::memcpy(whole, data, sizeof data);
  std::memcpy(parts, data, sizeof data);
  DecryptData(whole, sizeof whole, 77);
  // The key returned after the first three bytes seeds the call for the remaining four.
  uint16_t k = DecryptData(parts, 3, 77);
  DecryptData(parts + 3, sizeof parts - 3, k);
  EXPECT_EQ(std::memcmp(whole, parts, sizeof data), 0);

  std::istringstream in(std::string("\x01\x02", 2));
  uint8_t two[2];
  // The stream holds exactly two bytes. Reading both succeeds, and any further read throws
  // TCatalogueError instead of returning short.
  EXPECT_NO_THROW(ReadEnc(in, two, 2, 5));
  EXPECT_THROW(ReadEnc(in, two, 1, 5), TCatalogueError);
}

TEST(BinaryCatalogue, RoundTripThroughWriterAndReader) {
  SetThreadLocaleForTest("pl_PL.UTF-8");  // the writer stores non-UTF-8 texts in 1250
  const TLangStore original = SampleStore();
  const std::string bytes = WriteToString(original);
  // Because the header is scrambled, the application name must not appear anywhere in the output
  // in plain form.
  EXPECT_EQ(bytes.find("KRT"), std::string::npos);  // scrambled

  TLangStore copy;
  ReadFromString(copy, bytes);
  EXPECT_EQ(copy.Head.RandomSeed, 0xDEADBEEFu);
  EXPECT_EQ(copy.Head.ApplicationName, "KRT");
  EXPECT_EQ(copy.Head.ApplicationVersion, (TLangVersion{4, 3, 2, 1}));
  EXPECT_DOUBLE_EQ(copy.Head.CreationTime, 41369.5);
  EXPECT_EQ(copy.Head.Reserved[63], 0x5A);
  // ItemsInStore is not set by SampleStore, so the 3 here comes from the writer or reader counting
  // the items.
  EXPECT_EQ(copy.Head.ItemsInStore, 3u);
  EXPECT_EQ(copy.AllowedLCIDs, (std::vector<uint32_t>{1045, 2057}));
  ASSERT_EQ(copy.ItemsDef.size(), 1u);
  EXPECT_EQ(copy.ItemsDef[0]->DescComment, "line 1\r\nline 2");
  EXPECT_EQ(copy.ItemsDef[0]->Reserved2, 99u);
  ASSERT_EQ(copy.Items.size(), 3u);
  // Items come back in the order they were added, so index 0 is the Polish text of item 7.
  EXPECT_EQ(copy.Items[0]->ClientLCID, 3u);
  EXPECT_DOUBLE_EQ(copy.Items[2]->LastEditTime, 40000.25);
  copy.CurrentLCID = 1045;
  EXPECT_EQ(copy.Text(7), "Zażółć");  // UTF-8 texts keep 65001 and read the same anywhere
  EXPECT_EQ(copy.Text(7, 2057), "");
  EXPECT_EQ(copy.Text(8), "Łódź");  // read in the code page the reader was given (1250)
  // Writing the reread store reproduces the original bytes exactly, so no field is lost or changed
  // on the way.
  EXPECT_EQ(WriteToString(copy), bytes);
}

TEST(BinaryCatalogue, HeaderOnlyCatalogue) {
  TLangStore empty;
  const std::string bytes = WriteToString(empty);
  EXPECT_EQ(bytes.size(), 181u + 4u);  // header with an empty name, then the end marker
  TLangStore copy;
  ReadFromString(copy, bytes);
  EXPECT_TRUE(copy.Items.empty());
  EXPECT_TRUE(copy.AllowedLCIDs.empty());
}

// The zero byte cuts the first text to abc on reading. The second record still reads as next, so
// the bytes after the zero do not spill into it.
TEST(BinaryCatalogue, ZeroByteEndsTheTextButNotTheRecord) {
  TLangStore store;
  AddText(store, 1, 2057, std::string("abc\0def", 7));
  AddText(store, 2, 2057, "next");
  TLangStore copy;
  ReadFromString(copy, WriteToString(store));
  ASSERT_EQ(copy.Items.size(), 2u);
  EXPECT_EQ(copy.Items[0]->LocalText, "abc");
  EXPECT_EQ(copy.Items[1]->LocalText, "next");
}

// Reading appends instead of replacing, so items and allowed LCIDs double. Lookup returns the
// first match, so the earlier text beats "changed".
TEST(BinaryCatalogue, LoadingTwiceDoublesAndFirstCopyWins) {
  TLangStore store = SampleStore();
  const std::string bytes = WriteToString(store);
  store.Items[0]->LocalText = "changed";
  TLangStore twice;
  ReadFromString(twice, bytes);
  ReadFromString(twice, WriteToString(store));
  EXPECT_EQ(twice.Items.size(), 6u);
  EXPECT_EQ(twice.AllowedLCIDs.size(), 4u);
  twice.CurrentLCID = 1045;
  EXPECT_EQ(twice.Text(7), "Zażółć");
}

TEST(BinaryCatalogue, TruncatedCatalogueStopsWithAnErrorKeepingWhatWasRead) {
  const std::string bytes = WriteToString(SampleStore());
  TLangStore store;
  EXPECT_THROW(ReadFromString(store, bytes.substr(0, bytes.size() - 20)), TCatalogueError);
  EXPECT_EQ(store.Items.size(), 3u);  // the last record was appended before the read failed
  EXPECT_EQ(store.ItemsDef.size(), 1u);

  // A huge string count must fail on the missing bytes, not allocate them.
  TLangStore bad;
  EXPECT_THROW(ReadFromString(bad, bytes.substr(0, 6)), TCatalogueError);
}

// LoadFromFile returns false for a missing file instead of throwing. SaveToFile writes a form that
// LoadFromFile reads back.
TEST(BinaryCatalogue, FileLoaderSetsTheFileName) {
  TTempDir dir;
  const std::string path = dir / "cat.lng";
  WriteFileBytes(path, WriteToString(SampleStore()));
  TLangStore store;
  EXPECT_FALSE(store.LoadFromFile(dir / "missing.lng"));
  EXPECT_TRUE(store.LoadFromFile(path));
  EXPECT_EQ(store.LNGFileName, path);
  EXPECT_EQ(store.Items.size(), 3u);

  TLangStore saved;
  EXPECT_TRUE(SampleStore().SaveToFile(dir / "saved.lng"));
  EXPECT_TRUE(saved.LoadFromFile(dir / "saved.lng"));
  EXPECT_EQ(saved.Items.size(), 3u);
}

TEST(TextCatalogue, BlocksValuesAndKeys) {
  SetThreadLocaleForTest("pl_PL.UTF-8");
  // The text exercises the reader's rules. A leading byte-order mark is dropped, and a line may
  // end in CRLF, LF or a bare CR. Unknown keys are ignored, and text after LocalText= on the key
  // line is dropped. Value lines run until a bare |||, and keys after that still belong to the
  // same block until the next BlockName. Bytes in front of ||| on a block line do not stop the
  // block from being recognised, and a block of an unknown name is skipped.
  const std::string text =
      "\xEF\xBB\xBF|||BlockName=Header\r\n"
      "ApplicationName=Zażółć\r\n"
      "ApplicationVersion=3.2.1.0\n"
      "AllowedLCIDs= 1045 ,x,2057\n"
      "AllowedLCIDs=1045\n"
      "CreationTime=2013-04-05 10:11:12\r"
      "UnknownKey=ignored\n"
      "\n"
      "|||BlockName=Item\n"
      "ItemID=100\n"
      "ItemLCID=1045\n"
      "ItemAnsiCP=1250\n"
      "LocalText=ignored on the key line\n"
      "first\n"
      "\n"
      "third = with equals\n"
      "|||\n"
      "\xC4\x8F\xC2\xBB\xC5\xBC|||BlockName=Item\n"
      "ItemID=101\n"
      "ItemLCID=-1\n"
      "LocalText=\n"
      "x\n"
      "|||\n"
      "ItemAnsiCP=1250\n"
      "ReadOnly=257\n"
      "|||BlockName=Other\n"
      "ItemID=999\n"
      "|||BlockName=ItemDef\n"
      "ID=100\n"
      "DescComment=\n"
      "a\n"
      "b\n"
      "|||\n";
  TLangStore store;
  ReadTextCatalogue(store, text);
  EXPECT_EQ(store.Head.ApplicationName, "Za\xBF\xF3\xB3\xE6");  // converted to 1250
  EXPECT_EQ(store.Head.ApplicationVersion, (TLangVersion{0, 1, 2, 3}));
  // Spaces around a number are trimmed and a non-number such as x is skipped. A repeated key
  // appends, keeping the duplicate 1045.
  EXPECT_EQ(store.AllowedLCIDs, (std::vector<uint32_t>{1045, 2057, 1045}));
  // 2013-04-05 is day 41369 counted from 1899-12-30, and the time is a fraction of a day: 10:11:12
  // is 36672 seconds, or 36672 / 86400 of a day.
  EXPECT_DOUBLE_EQ(store.Head.CreationTime, 41369 + (10 * 3600 + 11 * 60 + 12) / 86400.0);
  ASSERT_EQ(store.Items.size(), 2u);
  // Value lines are joined with CRLF. A blank line is kept as an empty line, and an equals sign
  // inside a value is kept as text.
  EXPECT_EQ(store.Items[0]->LocalText, "first\r\n\r\nthird = with equals");
  EXPECT_EQ(store.Items[0]->ItemAnsiCP, 65001u);  // LocalText after ItemAnsiCP resets it
  // ItemLCID=-1 is stored as its unsigned 32-bit form.
  EXPECT_EQ(store.Items[1]->ItemLCID, 0xFFFFFFFFu);
  EXPECT_EQ(store.Items[1]->ItemAnsiCP, 1250u);  // a later ItemAnsiCP overrides the number...
  store.CurrentLCID = 0xFFFFFFFF;
  EXPECT_EQ(store.Text(101), "x");  // ...while the text stays UTF-8
  // A ReadOnly value of 257 is stored as 1.
  EXPECT_EQ(store.Items[1]->ReadOnly, 1);
  ASSERT_EQ(store.ItemsDef.size(), 1u);
  EXPECT_EQ(store.ItemsDef[0]->DescComment, "a\r\nb");
  // The header counts are recomputed from what was read: 2 items, since the Other block adds none,
  // 1 definition and 3 allowed LCIDs.
  EXPECT_EQ(store.Head.ItemsInStore, 2u);
  EXPECT_EQ(store.Head.ItemsDefsInStore, 1u);
  EXPECT_EQ(store.Head.ItemsInAllowedLCIDList, 3u);
}

// Each of these texts must make the reader throw TCatalogueError: a time with milliseconds, an
// impossible date, trailing letters in a number, an ItemID one above the largest signed 32-bit
// value, a value never closed by |||, and an empty text.
TEST(TextCatalogue, MalformedValuesStopTheReader) {
  const std::pair<const char*, const char*> cases[] = {
      {"milliseconds", "|||BlockName=Header\nCreationTime=2013-04-05 10:11:12.345\n"},
      {"no such date", "|||BlockName=Header\nCreationTime=2013-02-30 10:11:12\n"},
      {"number", "|||BlockName=Item\nItemID=12x\n"},
      {"out of range", "|||BlockName=Item\nItemID=2147483648\n"},
      {"unclosed value", "|||BlockName=Item\nItemID=1\nLocalText=\nabc\n"},
      {"no lines", ""},
  };
  for (const auto& [name, text] : cases) {
    TLangStore store;
    EXPECT_THROW(ReadTextCatalogue(store, text), TCatalogueError) << name;
  }
  // What was read before the error stays.
  TLangStore store;
  // The item was appended as soon as its block began, so ItemID 5 is kept when the following
  // ItemLCID line fails.
  EXPECT_THROW(ReadTextCatalogue(store, "|||BlockName=Item\nItemID=5\nItemLCID=x\n"),
               TCatalogueError);
  ASSERT_EQ(store.Items.size(), 1u);
  EXPECT_EQ(store.Items[0]->ItemID, 5u);

  // A malformed version is not an error and leaves the field as it was.
  TLangStore lenient;
  lenient.Head.MinVerOfApp = {1, 2, 3, 4};
  // A version with only two parts is silently ignored, and the field keeps its previous value.
  EXPECT_NO_THROW(ReadTextCatalogue(lenient, "|||BlockName=Header\nMinVerOfApp=1.2\n"));
  EXPECT_EQ(lenient.Head.MinVerOfApp, (TLangVersion{1, 2, 3, 4}));
}

TEST(CatalogueFiles, LoadPrefersTextFormAndChoosesTheReaderByContent) {
  TTempDir dir;
  TLangStore binary;
  AddText(binary, 1, 2057, "from binary");
  binary.SaveToFile(dir / "Lang_data.lng");
  WriteFileBytes(dir / "Lang_data.lng2",
                 "\xEF\xBB\xBF|||BlockName=Header\n|||BlockName=Item\nItemID=1\nItemLCID=2057\n"
                 "LocalText=\nfrom text\n|||\n");
  TLangStore store;
  store.CurrentLCID = 2057;
  // Both files exist, and the text-named .lng2 is used and recorded in LNGFileName.
  ASSERT_TRUE(store.LoadFromFolder(dir.Path()));
  EXPECT_EQ(store.Text(1), "from text");
  EXPECT_EQ(store.LNGFileName, dir / "Lang_data.lng2");

  // A binary catalogue under the text name is still read as binary.
  WriteFileBytes(dir / "Lang_data.lng2", ReadFileBytes(dir / "Lang_data.lng"));
  TLangStore second;
  second.CurrentLCID = 2057;
  ASSERT_TRUE(second.LoadFromFolder(dir.Path()));
  EXPECT_EQ(second.Text(1), "from binary");

  // The lang sub-folder is searched after the program folder.
  std::filesystem::remove(dir / "Lang_data.lng2");
  std::filesystem::remove(dir / "Lang_data.lng");
  TLangStore none;
  // With neither file in the folder and no lang sub-folder, loading fails and returns false.
  EXPECT_FALSE(none.LoadFromFolder(dir.Path()));
  std::filesystem::create_directory(dir / "lang");
  // This file has neither a byte-order mark nor a Header block, and it still loads.
  WriteFileBytes(dir / "lang/Lang_data.lng2",
                 "|||BlockName=Item\nItemID=1\nItemLCID=2057\nLocalText=\nin lang\n|||\n");
  TLangStore sub;
  sub.CurrentLCID = 2057;
  ASSERT_TRUE(sub.LoadFromFolder(dir.Path()));
  EXPECT_EQ(sub.Text(1), "in lang");
}

TEST(CatalogueFiles, BuiltInCatalogueAndStartUp) {
  SetThreadLocaleForTest("pl_PL.UTF-8");
  TLangStore store;
  store.StartUp();
  // Under a Polish locale, StartUp selects 1045 and loads the built-in catalogue, so no file name
  // is recorded.
  EXPECT_EQ(store.CurrentLCID, 1045u);
  EXPECT_TRUE(store.LNGFileName.empty());
  EXPECT_EQ(store.FindAllowedLCID(2057) >= 0 && store.FindAllowedLCID(1045) >= 0, true);
  // The same ID gives the Polish text for the current language and the English one when 2057 is
  // asked for explicitly.
  EXPECT_EQ(store.Text(1497217098), "Wybierz podmiot");
  EXPECT_EQ(store.Text(1497217098, 2057), "Choose a company");
  EXPECT_EQ(store.Charset(), 238);

  SetThreadLocaleForTest("fr_FR.UTF-8");
  TLangStore french;
  french.StartUp();
  // Under a French locale, StartUp ends up with 2057.
  EXPECT_EQ(french.CurrentLCID, 2057u);

  TLangStore missing;
  // LoadFromRes(4000) loads the built-in catalogue, while 4001 finds none and throws.
  EXPECT_THROW(missing.LoadFromRes(4001), TCatalogueError);
}
