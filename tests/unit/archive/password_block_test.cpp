// The known block was made with the openssl command line, independently of this code: 128
// bytes of 0x11 holding "abc" reversed at the end with its terminator, encrypted with
// `openssl enc -aes-128-cbc -nopad -K 6A2AB79507B6F3F80000000000000000 -iv IV`, where IV is
// the same key's `-aes-128-ecb` encryption of 16 zero bytes.
#include <gtest/gtest.h>

#include <set>

#include "archive/cipher.h"
#include "archive/password_block.h"
#include "archive_test_support.h"
#include "test_locale.h"

namespace {

const TPasswordBlockKey kKey = {0x6A, 0x2A, 0xB7, 0x95, 0x07, 0xB6, 0xF3, 0xF8};

const char* const kAbcBlockHex =
    "1411BCF33011ADED0F8B232085E86994537A4715CA0D0086E4D9718EEDDB0F59"
    "8FACE3035FE7A281F0C9AFEF52BF9726A6420E9F8F8DA0B2D9D7E7EC1FB80DD1"
    "C4049A1C8CFDA2AA78E04B8A14567DE899351D92EBEBCD1ED4F7BA27AFDEFD5D"
    "70C243C46377BE2CCD4E6F83846C794D44A647C6B3FDC4ED99812D70CA6E8948";

TPasswordBlock Plain(const TPasswordBlock& block) {
  TPasswordBlock plain{};
  TCbcCipher c(kKey.data(), 64);
  EXPECT_TRUE(c.Decrypt(block.data(), plain.data(), plain.size()));
  return plain;
}

TEST(PasswordBlock, KnownBlockDecodes) {
  auto block = HexToPasswordBlock(kAbcBlockHex);
  ASSERT_TRUE(block);
  EXPECT_EQ(DecryptPasswordBytes(*block, kKey), "abc");
  EXPECT_EQ(DecryptPassword(*block, kKey), "abc");
  EXPECT_EQ(BlockToHex(*block), kAbcBlockHex);
  // The filler the block was made with is all 0x11; the layout matches ours.
  const TPasswordBlock plain = Plain(*block);
  EXPECT_EQ(plain[127], 'a');
  EXPECT_EQ(plain[125], 'c');
  EXPECT_EQ(plain[124], 0);
  EXPECT_EQ(plain[0], 0x11);
}

TEST(PasswordBlock, TerminatorPositions) {
  auto empty = EncryptPassword("", kKey);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Plain(*empty)[127], 0);
  EXPECT_EQ(DecryptPasswordBytes(*empty, kKey), "");

  const std::string longest(127, 'p');
  auto full = EncryptPassword(longest, kKey);
  ASSERT_TRUE(full);
  EXPECT_EQ(Plain(*full)[0], 0);
  EXPECT_EQ(DecryptPasswordBytes(*full, kKey), longest);

  EXPECT_FALSE(EncryptPassword(std::string(128, 'p'), kKey));
}

TEST(PasswordBlock, RandomFillerDiffersAndNeverUses255) {
  auto a = EncryptPassword("secret", kKey), b = EncryptPassword("secret", kKey);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(DecryptPasswordBytes(*a, kKey), "secret");
  EXPECT_EQ(DecryptPasswordBytes(*b, kKey), "secret");

  std::set<int> seen;
  for (int i = 0; i < 400; ++i) {
    const TPasswordBlock plain = Plain(*EncryptPassword("", kKey));
    for (size_t k = 0; k < 127; ++k) seen.insert(plain[k]);
  }
  EXPECT_EQ(seen.count(255), 0u);
  EXPECT_EQ(seen.size(), 255u);  // every other value shows up in ~50000 draws
}

TEST(PasswordBlock, CharactersKeepTheirLowByte) {
  auto block = EncryptPassword("é\xC5\x81", kKey);  // U+00E9, U+0141
  ASSERT_TRUE(block);
  EXPECT_EQ(DecryptPasswordBytes(*block, kKey), "\xE9\x41");
  EXPECT_EQ(DecryptPassword(*block, kKey), "éA");
}

TEST(PasswordBlock, BlockWithoutTerminatorGivesAll128BytesReversed) {
  TPasswordBlock plain{};
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(1 + i);
  TPasswordBlock block{};
  TCbcCipher c(kKey.data(), 64);
  ASSERT_TRUE(c.Encrypt(plain.data(), block.data(), block.size()));
  const std::string bytes = DecryptPasswordBytes(block, kKey);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 128);
  EXPECT_EQ(static_cast<uint8_t>(bytes[127]), 1);
  EXPECT_FALSE(MatchArchivePassword(block, bytes.substr(0, 127), kKey));
}

TEST(PasswordBlock, MatchAsUtf8ThenAsAnsi) {
  auto abc = EncryptPassword("abc", kKey);
  ASSERT_TRUE(abc);
  EXPECT_EQ(MatchArchivePassword(*abc, "abc", kKey), "abc");
  EXPECT_FALSE(MatchArchivePassword(*abc, "ab", kKey));
  EXPECT_FALSE(MatchArchivePassword(*abc, "ABC", kKey));
  EXPECT_FALSE(MatchArchivePassword(*abc, "abcd", kKey));

  // "café" is stored as the byte E9: not UTF-8, but é in code page 1252.
  auto cafe = EncryptPassword("café", kKey);
  ASSERT_TRUE(cafe);
  {
    TScopedThreadLocale locale("de_DE.UTF-8");
    EXPECT_EQ(MatchArchivePassword(*cafe, "café", kKey), "café");
    EXPECT_EQ(MatchArchivePassword(*abc, "abc", kKey), "abc");
  }
  {
    TScopedThreadLocale locale("ru_RU.UTF-8");  // in 1251 the byte E9 is й
    EXPECT_FALSE(MatchArchivePassword(*cafe, "café", kKey));
    EXPECT_EQ(MatchArchivePassword(*cafe, "cafй", kKey), "cafй");
  }
}

TEST(PasswordBlock, WrongKeyMatchesNothing) {
  auto block = EncryptPassword("plumorbex", kKey);
  TPasswordBlockKey other = kKey;
  other[7] ^= 1;
  EXPECT_FALSE(MatchArchivePassword(*block, "plumorbex", other));
}

TEST(PasswordBlock, DeploymentKeyIsTheDefault) {
  SetDeployment(TestDeployment());
  auto block = EncryptPassword("plumorbex");
  ASSERT_TRUE(block);
  EXPECT_EQ(DecryptPasswordBytes(*block, kKey), "plumorbex");
  EXPECT_EQ(MatchArchivePassword(*block, "plumorbex"), "plumorbex");
}

TEST(PasswordBlockHex, RoundTripAndRules) {
  auto block = EncryptPassword("x", kKey);
  const std::string hex = BlockToHex(*block);
  ASSERT_EQ(hex.size(), 256u);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(HexToPasswordBlock(hex), block);

  EXPECT_EQ(HexToBlock("0aFF"), std::nullopt);  // lower-case is not a digit here
  EXPECT_EQ(HexToBlock("00FF7"), (std::vector<uint8_t>{0x00, 0xFF}));  // odd tail ignored
  EXPECT_EQ(HexToBlock(""), std::vector<uint8_t>{});
  EXPECT_EQ(HexToBlock("G0"), std::nullopt);
  EXPECT_FALSE(HexToPasswordBlock(hex.substr(0, 254)));
}

}  // namespace
