#include <gtest/gtest.h>

#include <ctime>

#include "archive/datetime.h"

namespace {

TEST(DateTime, TimestampTextShape) {
  TDateTimeParts p;
  p.Year = 2024, p.Month = 3, p.Day = 5, p.Hour = 17, p.Minute = 8, p.Second = 9;
  const TDateTime d = EncodeDateTime(p);
  EXPECT_EQ(TimestampText(d), "2024-03-05_17_08_09");
  EXPECT_EQ(DateTimeText(d), "2024-03-05 17:08:09");
  EXPECT_EQ(DateTimeText(0), "1899-12-30 00:00:00");
}

TEST(DateTime, ParsesOnlyTheExactShape) {
  auto d = ParseDateTimeText("2024-03-05 17:08:09");
  ASSERT_TRUE(d);
  EXPECT_EQ(TimestampText(*d), "2024-03-05_17_08_09");
  for (const char* bad : {"2024-02-30 00:00:00", "2024-03-05 24:00:00", "2024-3-5 17:08:09",
                          "2024-03-05T17:08:09", "2024-03-05 17:08", ""})
    EXPECT_FALSE(ParseDateTimeText(bad)) << bad;
}

TEST(DateTime, NowIsLocalTime) {
  const std::time_t t0 = std::time(nullptr);
  const TDateTime now = Now();
  const std::time_t t1 = std::time(nullptr);
  bool matched = false;
  // time() reads a coarse clock that may still show the previous second for a few
  // milliseconds after the precise clock behind Now() has moved on.
  for (std::time_t t = t0; t <= t1 + 1; ++t) {
    // The C library's own reading, apart from the one Now() makes.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    matched = matched || DateTimeText(now) == buf;
  }
  EXPECT_TRUE(matched) << DateTimeText(now);
}

}  // namespace
