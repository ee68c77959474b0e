// The server's progress message as the jobs read it: only SQL Server's own "N percent
// processed." gives a percent, never another message that happens to hold a number.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/server_step.h"

namespace {

TEST(ServerPercentOf, ReadsOnlyTheServersProgressMessage) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"1 percent processed.", 1},
      {"45 percent processed.", 45},
      {"100 percent processed.", 100},
      {"101 percent processed.", std::nullopt},
      {"1000 percent processed.", std::nullopt},
      {" percent processed.", std::nullopt},
      {"-5 percent processed.", std::nullopt},
      {"4a percent processed.", std::nullopt},
      {"45 percent processed", std::nullopt},
      {"Processed 328 pages for database 'vindle', file 'vindle' on file 1.", std::nullopt},
      {"BACKUP DATABASE successfully processed 330 pages in 0.1 seconds (25 MB/sec).",
       std::nullopt},
  };
  for (const auto& [message, percent] : cases)
    EXPECT_EQ(ServerPercentOf(message), percent) << message;
}

}  // namespace
