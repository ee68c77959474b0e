#pragma once
// --metrics-file: the outcome of a run in the Prometheus text format, for the node exporter's
// textfile collector. Written beside its final name and renamed into place, so the collector
// never reads half a file.

#include <optional>
#include <string>

#include "cli/report/run_report.h"

// The text of the metrics; lastSuccess is when the last run that succeeded ended (this one
// when it succeeded), nullopt when none is on record.
std::string MetricsText(const TRunReport& report,
                        const std::optional<TWallClock::time_point>& lastSuccess);

// Writes MetricsText to path, readable by every user (the collector runs as a user of its
// own; the file holds no secret). The reason when it could not.
std::optional<std::string> WriteMetricsFile(
    const std::string& path, const TRunReport& report,
    const std::optional<TWallClock::time_point>& lastSuccess);
