/*
 * Checks the database helpers without a server: quoting of identifiers and string literals,
 * reading a field as an integer or as text, moving through a dataset over in-memory rows,
 * splitting a trailing ORDER BY from a query and re-sorting rows the way the server would, and
 * converting between UTF-8 and UTF-16. The dataset tests build a TDbRows by hand and attach it, so
 * no connection is needed. The last steps show that running a query with no connection throws
 * TDbError.
 */
#include <gtest/gtest.h>

#include "common/unicode_text.h"
#include "db/access_order.h"
#include "db/db.h"

namespace {

TEST(DbQuote, IdentifiersAndLiterals) {
  EXPECT_EQ(QuoteIdentifier("vindle"), "[vindle]");
  // Only the closing bracket is doubled. Quotes and an opening bracket pass through, so "]]"
  // becomes four closing brackets inside the outer pair.
  EXPECT_EQ(QuoteIdentifier("a]b'c[d"), "[a]]b'c[d]");
  EXPECT_EQ(QuoteIdentifier("]]"), "[]]]]]");
  // String literals get the N prefix and have each single quote doubled, so a quote in the text
  // cannot end the literal early. Non-ASCII text passes through unchanged.
  EXPECT_EQ(QuoteString("it's"), "N'it''s'");
  EXPECT_EQ(QuoteString("'; DROP DATABASE x; --"), "N'''; DROP DATABASE x; --'");
  EXPECT_EQ(QuoteString("Żółw"), "N'Żółw'");
}

TEST(DbField, IntegerReading) {
  std::optional<std::string> v;
  // A NULL field reads as -1 for an integer and as empty text. IsNull is what tells it apart from
  // a real -1 or an empty string.
  EXPECT_EQ(TDbField(&v).AsInteger(), -1);
  EXPECT_TRUE(TDbField(&v).IsNull());
  EXPECT_EQ(TDbField(&v).AsString(), "");
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0},          {"42", 42},  {"-7", -7},  {" 3 ", 3},  {"+5", 5},
               {"", -1},          {"abc", -1}, {"12x", -1}, {"1.5", -1}, {"2147483647", 2147483647},
               {"2147483648", -1}};
  // AsInteger accepts surrounding spaces and a sign. It returns -1 for empty, partly numeric,
  // fractional or out-of-range text: 2147483647 is the largest int32_t, and one more gives -1.
  for (const auto& c : cases) {
    v = c.text;
    EXPECT_EQ(TDbField(&v).AsInteger(), c.value) << c.text;
  }
}

TEST(DbDataSet, RowsNavigationAndFields) {
  auto rows = std::make_shared<TDbRows>();
  rows->columns = {"name", "Version"};
  rows->rows = {{"a", "1.0"}, {"b", std::nullopt}};
  TDbDataSet ds;
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 0);
  // An inactive dataset has no current row, so a field lookup throws instead of returning an empty
  // field.
  EXPECT_THROW(ds.FieldByName("name"), TDbError);
  ds.Attach(rows);
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.First();
  // Column names match without regard to case, so NAME and version find name and Version.
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "a");
  EXPECT_EQ(ds.FieldByName("version").AsString(), "1.0");
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("Version").IsNull());
  EXPECT_EQ(ds.FieldByName("Version").AsInteger(), -1);
  EXPECT_THROW(ds.FieldByName("missing"), TDbError);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  // Stepping past the last row sets Eof. From then on there is no current record, and FieldByName
  // throws again.
  EXPECT_THROW(ds.FieldByName("name"), TDbError);
  // Attaching another row set replaces the first one, and the record count follows the new set.
  ds.Attach(std::make_shared<TDbRows>());
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.Close();
  EXPECT_FALSE(ds.Active());
  // Without a connection neither the command nor the dataset's own query can run.
  TDbCommand cmd;
  cmd.SetCommandText("select 1");
  EXPECT_THROW(cmd.Execute(), TDbError);
  ds.SetCommandText("select 1");
  EXPECT_THROW(ds.Open(), TDbError);
}

TEST(AccessOrder, SplitsTrailingOrderBy) {
  auto s = SplitOrderBy("SELECT * FROM Versions ORDER BY ID DESC");
  ASSERT_TRUE(s);
  // The part before ORDER BY is kept with its trailing space, and each key is parsed into a column
  // and a direction.
  EXPECT_EQ(s->select, "SELECT * FROM Versions ");
  ASSERT_EQ(s->keys.size(), 1u);
  EXPECT_EQ(s->keys[0].column, "ID");
  EXPECT_TRUE(s->keys[0].descending);

  // Brackets are removed from a bracketed name, a table prefix is dropped, a key with no direction
  // is ascending, and a trailing semicolon is ignored.
  s = SplitOrderBy("select * from t order by [a b] asc, t.c;");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->keys.size(), 2u);
  EXPECT_EQ(s->keys[0].column, "a b");
  EXPECT_FALSE(s->keys[0].descending);
  EXPECT_EQ(s->keys[1].column, "c");

  // Each of these yields nothing. The words sit inside a string literal or a bracketed name, the
  // key is an expression rather than a column, or order_by is only part of a longer word.
  EXPECT_FALSE(SplitOrderBy("select * from t where x = 'order by y'"));
  EXPECT_FALSE(SplitOrderBy("select * from [order by] where a=1"));
  EXPECT_FALSE(SplitOrderBy("select * from t order by len(x)"));
  EXPECT_FALSE(SplitOrderBy("select * from border_by"));
}

TEST(AccessOrder, SortsLikeTheServer) {
  TDbRows rows;
  rows.columns = {"ID", "Version"};
  rows.rows = {{"2", "b"}, {"10", "a"}, {std::nullopt, "n"}, {"1", "c"}, {"10", "z"}};
  SortRows(rows, {{"id", true}});
  // Numbers by value (10 above 2), NULL last when descending, ties keep their order.
  std::vector<std::string> got;
  for (auto& r : rows.rows) got.push_back(r[1].value_or("?"));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "z", "b", "c", "n"}));
  // The keys apply in turn. Ascending ID puts NULL first, and the two rows with ID 10 are then
  // ordered by Version descending, z before a.
  SortRows(rows, {{"ID", false}, {"Version", true}});
  got.clear();
  for (auto& r : rows.rows) got.push_back(r[1].value_or("?"));
  EXPECT_EQ(got, (std::vector<std::string>{"n", "c", "b", "z", "a"}));
  // An unknown column throws, even though known columns match without regard to case.
  EXPECT_THROW(SortRows(rows, {{"nope", false}}), TDbError);
}

// A column of numbers and texts is sorted as text: pair by pair, "2" < "10" < "1a" < "2" would be
// no order, and the sort's result undefined.
TEST(AccessOrder, AColumnThatIsNotAllNumbersSortsAsText) {
  TDbRows rows;
  rows.columns = {"Code"};
  for (const char* code : {"2", "10", "1a", "2", "10", "1.5"}) rows.rows.push_back({code});
  SortRows(rows, {{"Code", false}});
  std::vector<std::string> got;
  for (auto& r : rows.rows) got.push_back(r[0].value_or("?"));
  // Text order compares character by character, so 1.5 < 10 < 1a < 2.
  EXPECT_EQ(got, (std::vector<std::string>{"1.5", "10", "10", "1a", "2", "2"}));
  // Every non-NULL value here parses as a number, 1e1 included, so the column sorts numerically.
  // NULL comes first when ascending, and 1e1 counts as ten and lands last.
  rows.rows = {{"2"}, {"1.5"}, {std::nullopt}, {"-3"}, {"1e1"}};
  SortRows(rows, {{"Code", false}});
  got.clear();
  for (auto& r : rows.rows) got.push_back(r[0].value_or("NULL"));
  EXPECT_EQ(got, (std::vector<std::string>{"NULL", "-3", "1.5", "2", "1e1"}));
}

TEST(Utf16, RoundTripAndMalformedInput) {
  for (const std::string s : {"", "abc", "Żółw Logistyka", "日本", "\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  }
  // The four-byte UTF-8 input becomes two UTF-16 units.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
  // An invalid byte becomes one U+FFFD, and the text before it is kept.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
  // A lone surrogate has no UTF-8 form, so it is replaced by a fixed three-byte sequence rather
  // than copied through.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800}), "\xEF\xBF\xBD");
}

}  // namespace
