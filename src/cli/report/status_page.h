#pragma once
// status --html: one page a browser shows without the network or any script, with a section per
// archive folder, and in it for each database the lines status prints and a chart of the last
// weeks' nights of each copy (the folder's own and each place's).

#include <optional>
#include <string>
#include <vector>

#include "cli/report/night_chart.h"

struct TPageCopy {
  std::string caption;  // "archive folder /srv/..." or "copy at rclone:..."
  TNightChart chart;
};

struct TPageDatabase {
  std::string heading;  // "vindle (SQL Server)"
  std::string lines;    // what status prints for it
  bool problem = false;
  std::vector<TPageCopy> copies;
};

struct TPageFolder {
  std::string folder;
  std::vector<TPageDatabase> databases;
};

struct TStatusPage {
  std::string checked;  // local time, for people
  int exitCode = 0;
  std::vector<std::string> problems;
  std::vector<TPageFolder> folders;
};

std::string StatusPageHtml(const TStatusPage& page);

// Writes the page to path through a temporary beside it, renamed into place (a link at path is
// replaced, never written through); the reason when it could not.
std::optional<std::string> WriteStatusPage(const std::string& path, const TStatusPage& page);
