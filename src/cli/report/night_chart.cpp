/*
 * Draws a copy's nightly chart as one SVG string and escapes outside text for HTML. NightChartSvg
 * splits the plot area into equal slots, one per night, and draws in layers: the shaded runs of
 * kept nights, then the axes, then one bar per night shaped by its outcome, then every duration
 * dot in a group of its own, and last the scale and day labels. Bars scale to the largest size
 * among the nights and dots to the longest duration, so each chart is scaled only to itself.
 * Outside text passes through HtmlText before it enters the markup.
 */
#include "cli/report/night_chart.h"

#include <algorithm>
#include <cstdio>

#include "archive/datetime.h"
#include "cli/base/figures.h"
#include "cli/base/free_space.h"
#include "common/unicode_text.h"

namespace {

// The drawing's frame, in its own units (the page scales it to its width).
constexpr double kWidth = 840, kHeight = 230;
// The margins hold the size scale on the left, the duration scale on the right and the day labels
// below the plot.
constexpr double kLeft = 78, kRight = 66, kTop = 16, kBottom = 44;
// The plot is 840-78-66 = 696 units wide and 230-16-44 = 170 units high.
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;

// Always one decimal, so every coordinate takes the same short form, e.g. 78 becomes "78.0".
std::string Number(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

// inside carries a <title> child, so hovering over the shape shows that night's text. fill is
// written as given, and only the header's colour constants and "transparent" are passed here.
std::string Rect(double x, double y, double width, double height, const char* fill,
                 const std::string& inside = {}) {
  return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) +
         "\" height=\"" + Number(height) + "\" fill=\"" + fill + "\">" + inside + "</rect>\n";
}

std::string Label(double x, double y, const char* anchor, const std::string& text) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" +
         HtmlText(text) + "</text>\n";
}

// Keeps the first ten characters of TimestampText for the day; this serves both as the day label
// and as the start of each tip.
std::string DayText(int day) { return TimestampText(day).substr(0, 10); }

// What a reader pointing at a night's column is told.
std::string NightTitle(const TChartNight& n) {
  std::string text = DayText(n.day) + ": ";
  switch (n.outcome) {
    case TChartNight::Outcome::Quiet:
      text += "nothing due";
      break;
    case TChartNight::Outcome::Succeeded:
      text += "succeeded";
      break;
    case TChartNight::Outcome::Failed:
      text += "failed";
      break;
    case TChartNight::Outcome::Missed:
      text += "no run";
      break;
  }
  // A size of zero and an unknown duration are left out rather than shown as zero.
  if (n.bytes > 0) text += ", " + SizeText(n.bytes);
  if (n.seconds > 0) text += ", " + SecondsText(n.seconds);
  if (n.kept) text += ", kept";
  if (!n.note.empty()) text += ": " + n.note;
  return "<title>" + HtmlText(text) + "</title>";
}

}  // namespace

// The bytes are made valid UTF-8 before escaping. The reserve is only a lower bound, because each
// escape grows the text.
std::string HtmlText(std::string_view bytes) {
  const std::string valid = SanitizeUtf8(bytes);
  std::string out;
  out.reserve(valid.size());
  // Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they reach the default branch
  // and are copied unchanged.
  for (const char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Newline and tab are kept; the other C0 controls and DEL become the three-byte
        // replacement that the declaration names.
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f)
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string NightChartSvg(const TNightChart& chart, const std::string& title) {
  const auto& nights = chart.nights;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(kWidth) +
                    " " + Number(kHeight) + "\" role=\"img\"><title>" + HtmlText(title) +
                    "</title>\n";
  // These maxima scale the bars and dots. Both stay 0 when every night is zero, and the guards
  // below never divide by them then.
  uint64_t mostBytes = 0;
  double mostSeconds = 0;
  for (const auto& n : nights) {
    mostBytes = std::max(mostBytes, n.bytes);
    mostSeconds = std::max(mostSeconds, n.seconds);
  }
  // With no nights the slot is the whole width and every loop draws nothing. With 28 nights each
  // slot is 696/28 ≈ 24.9 units.
  const double slot = nights.empty() ? kPlotWidth : kPlotWidth / static_cast<double>(nights.size());
  const double bottom = kTop + kPlotHeight;
  auto slotX = [&](size_t i) { return kLeft + slot * static_cast<double>(i); };

  // The retention window first, so everything else is drawn over it.
  for (size_t i = 0; i < nights.size();) {
    // Each maximal run of consecutive kept nights becomes one rectangle, and i jumps to the run's
    // end, so each night is visited once.
    if (!nights[i].kept) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < nights.size() && nights[end].kept) ++end;
    // The rectangle spans end - i slots; e.g. nights 20 to 27 kept give one rectangle 8 slots
    // wide.
    svg += Rect(slotX(i), kTop, slot * static_cast<double>(end - i), kPlotHeight, kChartKeptColour);
    i = end;
  }
  // A single path draws the bottom axis and the left and right edges of the plot.
  svg += "<path d=\"M" + Number(kLeft) + " " + Number(bottom) + "H" + Number(kLeft + kPlotWidth) +
         "M" + Number(kLeft) + " " + Number(kTop) + "V" + Number(bottom) + "M" +
         Number(kLeft + kPlotWidth) + " " + Number(kTop) + "V" + Number(bottom) +
         "\" stroke=\"#555\" fill=\"none\"/>\n";

  // The dots are collected here and appended after every bar, so no later bar covers a dot.
  std::string durations;
  for (size_t i = 0; i < nights.size(); ++i) {
    const TChartNight& n = nights[i];
    // The bar takes 60% of the slot, centred, and is never narrower than 1 unit. With a 24.9-unit
    // slot it is 14.9 wide and starts 5.0 into the slot.
    const double barWidth = std::max(1.0, slot * 0.6);
    const double x = slotX(i) + (slot - barWidth) / 2;
    const std::string tip = NightTitle(n);
    switch (n.outcome) {
      case TChartNight::Outcome::Succeeded: {
        // The height is in proportion to bytes / mostBytes, with at least 2 units so a tiny
        // archive still shows. E.g. 50 MB against a largest of 200 MB gives 170 × 0.25 = 42.5
        // units. With mostBytes 0 every bar is 2 units.
        const double h = mostBytes ? std::max(2.0, kPlotHeight * static_cast<double>(n.bytes) /
                                                       static_cast<double>(mostBytes))
                                   : 2.0;
        svg += Rect(x, bottom - h, barWidth, h, kChartSizeColour, tip);
        break;
      }
      case TChartNight::Outcome::Failed:
        // The whole height: a failed night is what the reader must not miss.
        svg += Rect(x, kTop, barWidth, kPlotHeight, kChartFailedColour, tip);
        break;
      case TChartNight::Outcome::Missed:
        // A missed night gets a fixed third of the height, about 56.7 units, whatever its size.
        svg +=
            Rect(x, bottom - kPlotHeight / 3, barWidth, kPlotHeight / 3, kChartMissedColour, tip);
        break;
      case TChartNight::Outcome::Quiet:
        // A quiet night gets an invisible rectangle over the whole slot, only so that it carries
        // its tip.
        svg += Rect(slotX(i), kTop, slot, kPlotHeight, "transparent", tip);
        break;
    }
    // The dot height is seconds / mostSeconds of the plot height; a night with an unknown duration
    // (0) gets no dot.
    if (n.seconds > 0 && mostSeconds > 0)
      durations += "<circle cx=\"" + Number(slotX(i) + slot / 2) + "\" cy=\"" +
                   Number(bottom - kPlotHeight * n.seconds / mostSeconds) + "\" r=\"3.5\">" + tip +
                   "</circle>\n";
  }
  svg += "<g fill=\"" + std::string(kChartDurationColour) + "\" stroke=\"#fff\">\n" + durations +
         "</g>\n";

  svg += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333\">\n";
  // Each scale is labelled only at its ends: the maximum at the top and zero at the bottom.
  svg += Label(kLeft - 6, kTop + 10, "end", SizeText(mostBytes));
  svg += Label(kLeft - 6, bottom, "end", "0 B");
  svg += Label(kLeft + kPlotWidth + 6, kTop + 10, "start", SecondsText(mostSeconds));
  svg += Label(kLeft + kPlotWidth + 6, bottom, "start", "0 s");
  // Days are labelled every seventh night counted back from the newest, so the newest night always
  // gets a label; with 28 nights these are indices 27, 20, 13 and 6.
  for (size_t i = 0; i < nights.size(); ++i)
    if ((nights.size() - 1 - i) % 7 == 0)
      svg += Label(slotX(i) + slot / 2, bottom + 18, "middle", DayText(nights[i].day));
  svg += "</g>\n</svg>\n";
  return svg;
}
