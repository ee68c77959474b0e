/*
 * Carries one reporting command from its start to its end. TRun gathers the report while the
 * command works, writes each warning and failure to stderr on one line, and ends the report
 * through End, which Fail, Succeed and EndStopped all call. End fills in the outcome and times,
 * appends the report to the run record, writes the metrics file when asked, and with --json prints
 * the report on stdout. A problem in any of these only adds a warning and never changes the exit
 * code. ended_ makes every call of End after the first do nothing.
 */
#include "cli/report/run.h"

#include <cstdio>
#include <cstring>

#include "archive/file_stream.h"
#include "cli/base/free_space.h"
#include "cli/report/metrics_file.h"
#include "cli/report/run_record.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/os/stop_requests.h"
#include "common/platform.h"
#include "i18n/lang_store.h"

namespace {

constexpr uint32_t kEnglish = 1033;

// When the newest run of command on database that succeeded ended, by the run record.
std::optional<TWallClock::time_point> LastSuccess(const std::optional<std::string>& folder,
                                                  const std::string& command,
                                                  const std::string& database) {
  // With no state folder there is no record, so the metrics show no earlier success.
  if (!folder) return std::nullopt;
  // The record is read without an error sink, so a record that cannot be read just gives no lines.
  const auto records = ReadRunRecord(*folder, nullptr);
  // Walks from the end because ReadRunRecord returns the oldest line first, so the first match is
  // the newest success.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // A missing field gives an empty TJsonValue, so a line without one of the three fields never
    // matches.
    const auto field = [&](const char* name) {
      const auto f = it->find(name);
      return f == it->end() ? TJsonValue{} : f->second;
    };
    if (field("command").text == command && field("database").text == database &&
        field("exit_code").text == "0")
      return ParseIsoTime(field("finished").text);
  }
  return std::nullopt;
}

// A message as one line: the journal, a cron mail's subject and the failure unit's report all
// take the last line for the whole message.
std::string OneLine(std::string text) {
  // Line breaks are replaced rather than removed, so the words on each side stay apart: "a\nb"
  // becomes "a b".
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// progress_ writes JSON events to io.out only with --progress-json. begun_ is on the steady clock
// and measures the job's time, while report_.started is wall time for the record.
TRun::TRun(const std::string& command, TCliOutput io, const TRunOutputs& outputs)
    : command_(command),
      io_(io),
      outputs_(outputs),
      progress_(TConsoleProgress::ShouldShow(outputs.quiet),
                outputs.progressJson ? &io.out : nullptr),
      begun_(TClock::now()) {
  report_.command = command;
  report_.started = TWallClock::now();
}

// Deployment() is called only so that unreadable settings surface here. Fail turns them into an
// ended, recorded failure.
std::optional<int> TRun::LoadDeployment() {
  try {
    Deployment();
  } catch (const std::exception& e) {
    return Fail(kExitFailure, std::string("cannot read the deployment settings: ") + e.what());
  }
  TLangStore& store = LangStore();
  // A failure to load the texts is not fatal.
  try {
    store.LoadFromRes(4000);
  } catch (const std::exception&) {
    // What was read stays usable; a missing text shows its number.
  }
  // The language is set to English whatever the load managed.
  store.CurrentLCID = kEnglish;
  return std::nullopt;
}

double TRun::JobSeconds() const {
  // The lock wait is taken out of the job's time; the result is clamped at 0 so it is never
  // negative.
  const double seconds = SecondsSince(begun_) - report_.lockWaitSeconds;
  return seconds > 0 ? seconds : 0;
}

int TRun::Fail(int code, const std::string& what) {
  const std::string message = OneLine(what);
  // The progress line is finished first, so the message does not land in the middle of it.
  progress_.Finish();
  io_.err << "krt-archive " << command_ << ": " << message << "\n";
  io_.err.flush();
  End(code, "failed", message);
  return code;
}

void TRun::Warn(const std::string& what) {
  const std::string message = OneLine(what);
  progress_.Finish();
  io_.err << "krt-archive " << command_ << ": warning: " << message << "\n";
  io_.err.flush();
  // Warn is also called from inside End, after the record line was built. Those warnings reach the
  // metrics and --json but not the record.
  report_.warnings.push_back(message);
}

void TRun::Summary(const std::string& line) {
  progress_.Finish();
  summary_ = line;
  // With --json the line is kept only for End, which makes it the report's message.
  if (outputs_.json) return;
  io_.out << command_ << ": " << line << "\n";
  io_.out.flush();
}

int TRun::Succeed() {
  // summary_ becomes the report's message; it is empty when Summary was never called.
  End(kExitOk, "success", summary_);
  return kExitOk;
}

bool TRun::Stopped() const { return stop_requests::Requested(); }

void TRun::EndStopped(const std::string& whatHappened) {
  progress_.Finish();
  const std::string message = OneLine(std::string("stopped on request by ") +
                                      stop_requests::RequestName() + "; " + whatHappened);
  io_.err << "krt-archive " << command_ << ": " << message << "\n";
  io_.err.flush();
  // End runs before the throw, so the record, the metrics and --json are written before the run
  // unwinds. stdout is then flushed so the JSON leaves before the process ends.
  End(stop_requests::RequestExitCode(), "stopped", message);
  io_.out.flush();
  throw TStoppedOnRequest{};
}

void TRun::End(int exitCode, const std::string& outcome, const std::string& message) {
  // The first End wins: a Fail from Guarded after a Succeed, or a second ending, changes nothing
  // recorded.
  if (ended_) return;
  ended_ = true;
  report_.exitCode = exitCode;
  report_.outcome = outcome;
  report_.message = message;
  report_.finished = TWallClock::now();
  // The job's time is taken at the moment of ending, after finished is set.
  report_.seconds = JobSeconds();
  // Neither the record nor the metrics may turn a run's outcome around: each only warns.
  const auto folder = StateFolder(outputs_.stateFolder);
  // A missing state folder or a failed append becomes a warning.
  if (!folder)
    Warn("no run record was written: give --state-folder DIR");
  else if (const auto problem = AppendRunRecord(*folder, RunReportJson(report_)))
    Warn(*problem);
  if (outputs_.metricsFile) {
    // On success the last success is this run's finish. Otherwise it is looked up in the record,
    // where this run's line, just appended with a nonzero code, is skipped.
    const auto lastSuccess = exitCode == kExitOk
                                 ? std::optional(report_.finished)
                                 : LastSuccess(folder, report_.command, report_.database);
    if (const auto problem = WriteMetricsFile(*outputs_.metricsFile, report_, lastSuccess))
      Warn("the metrics file was not written: " + *problem);
  }
  // The JSON is printed last, so it carries every warning End raised.
  if (outputs_.json) {
    io_.out << RunReportJson(report_) << "\n";
    io_.out.flush();
  }
}
