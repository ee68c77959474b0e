#pragma once
// The picture of a copy's last weeks in status --html: one column per night with the size and
// the duration of its backup, failed and missed nights marked, and the nights whose archives the
// retention keeps shaded. An SVG drawing for an HTML page; it needs no script and no font file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The colours of the drawing, which the legend and the page's checks share.
inline constexpr const char* kChartKeptColour = "#dcefdc";
inline constexpr const char* kChartSizeColour = "#3f6fb0";
inline constexpr const char* kChartDurationColour = "#e08a00";
inline constexpr const char* kChartFailedColour = "#d0161b";
inline constexpr const char* kChartMissedColour = "#8c8c8c";

struct TChartNight {
  enum class Outcome {
    Quiet,      // nothing was due: before the first run, or today before its run
    Succeeded,  // an archive (or its copy) was made
    Failed,     // every run of the night failed
    Missed,     // no run at all
  };
  int day = 0;  // local date, days since 30 December 1899
  Outcome outcome = Outcome::Quiet;
  uint64_t bytes = 0;  // the archive's size
  double seconds = 0;  // the run's own time; 0 when not known
  bool kept = false;   // within the retention window: its archive is still there
  std::string note;    // what went wrong; outside input
};

struct TNightChart {
  std::vector<TChartNight> nights;  // consecutive days, oldest first
};

// Text and attribute values of an HTML page from bytes read from outside: what is not UTF-8 and
// the control characters become U+FFFD, and the characters with a meaning in HTML are escaped,
// so a name can neither end an element or an attribute nor open one.
std::string HtmlText(std::string_view bytes);

// The chart as an <svg> element; title names it for readers of the page that cannot see it.
std::string NightChartSvg(const TNightChart& chart, const std::string& title);
