/*
 * Builds one self-contained HTML status document from a TStatusPage and writes it to a file.
 * StatusPageHtml concatenates a head with inline styles, a verdict, a colour legend, then a
 * section per archive folder holding an article per database with one chart per copy. Text from
 * the page goes through HtmlText, and charts come from NightChartSvg. WriteStatusPage renders the
 * whole string first, then writes it in one call and commits the output file.
 */
#include "cli/report/status_page.h"

#include "cli/base/output_file.h"

namespace {

// The legend's swatches, drawn small so that a mark in a chart is never mistaken for one.
std::string Swatch(const char* colour, const char* text) {
  // colour and text go in exactly as given; the callers below pass only the chart colour constants
  // and fixed labels.
  return std::string(
             "<span class=\"key\"><svg width=\"10\" height=\"10\"><rect width=\"10\" "
             "height=\"10\" fill=\"") +
         colour + "\"/></svg> " + text + "</span>\n";
}

}  // namespace

std::string StatusPageHtml(const TStatusPage& page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing on the page may load or run anything, whatever a name in it holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>krt-archive status, " +
      HtmlText(page.checked) +
      "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff;max-width:70em}\n"
      "h1{font-size:1.4em}h2{font-size:1.2em;border-bottom:1px solid #ccc;margin-top:2em}\n"
      "h3{font-size:1.1em;margin-bottom:.3em}h4{font-size:1em;font-weight:normal;margin:.8em 0 "
      ".2em}\n"
      "pre{background:#f4f4f4;padding:.6em;overflow-x:auto;white-space:pre-wrap}\n"
      ".verdict{font-weight:bold}.ok{color:#17702a}.bad{color:#a00}\n"
      "article.bad h3{color:#a00}\n"
      ".key{margin-right:1.2em;white-space:nowrap}\n"
      "svg{max-width:100%;height:auto}\n"
      "</style>\n</head>\n<body>\n<h1>Archives, checked " +
      HtmlText(page.checked) + "</h1>\n";
  // The verdict depends on problems alone: a page with a nonzero exitCode but an empty problems
  // list still reads "status: OK".
  if (page.problems.empty()) {
    html += "<p class=\"verdict ok\">status: OK</p>\n";
  } else {
    html += "<p class=\"verdict bad\">status: exit " + std::to_string(page.exitCode) +
            "</p>\n<ul class=\"bad\">\n";
    for (const auto& p : page.problems) html += "<li>" + HtmlText(p) + "</li>\n";
    html += "</ul>\n";
  }
  // The legend is drawn once, before the first folder, so every chart on the page shares it.
  html += "<p>" + Swatch(kChartSizeColour, "archive size") +
          Swatch(kChartDurationColour, "run time") + Swatch(kChartFailedColour, "failed") +
          Swatch(kChartMissedColour, "no run") +
          Swatch(kChartKeptColour, "archives kept (retention)") + "</p>\n";
  for (const auto& folder : page.folders) {
    html += "<section>\n<h2>Archive folder " + HtmlText(folder.folder) + "</h2>\n";
    // A folder with no databases still gets its section and heading, so every listed folder
    // appears on the page.
    if (folder.databases.empty()) html += "<p>No archive and no recorded backup here.</p>\n";
    for (const auto& d : folder.databases) {
      // A database flagged as a problem gets class "bad", which the style sheet turns into a red
      // h3 through "article.bad h3".
      html += std::string("<article") + (d.problem ? " class=\"bad\"" : "") + ">\n<h3>" +
              HtmlText(d.heading) + "</h3>\n<pre>" + HtmlText(d.lines) + "</pre>\n";
      for (const auto& copy : d.copies)
        html += "<h4>" + HtmlText(copy.caption) + "</h4>\n" +
                NightChartSvg(copy.chart, d.heading + ", " + copy.caption);
      html += "</article>\n";
    }
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

std::optional<std::string> WriteStatusPage(const std::string& path, const TStatusPage& page) {
  TOutputFile file(path);
  // Each failure returns "cannot write PATH: " plus the error of the step that failed; nullopt
  // comes only after Commit has succeeded.
  if (!file.Ok()) return "cannot write " + path + ": " + file.LastError();
  const std::string html = StatusPageHtml(page);
  if (!file.Stream().Write(html.data(), html.size()))
    return "cannot write " + path + ": " + file.Stream().LastError();
  if (!file.Commit()) return "cannot write " + path + ": " + file.LastError();
  return std::nullopt;
}
