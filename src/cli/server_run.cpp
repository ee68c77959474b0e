/*
 * Gives the server commands one shared run object and a set of small path, size and time helpers.
 * A TRun stamps its start on the report. It collects warnings and a summary while the command
 * works. Fail, Succeed or EndStopped then calls End, which fills the report once, appends it to
 * the run record, writes the metrics file and prints the JSON; a failure of any of these only
 * becomes a warning. TServerSession ties its command and data set to its connection and turns the
 * two open errors into exit codes through the run.
 */
#include "cli/server_run.h"

#include <cstdio>
#include <cstring>

#include "archive/file_stream.h"
#include "cli/free_space.h"
#include "cli/metrics_file.h"
#include "cli/run_record.h"
#include "cli/server_commands.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/os/stop_requests.h"
#include "common/platform.h"
#include "i18n/lang_store.h"

namespace {

// Below this a failed write is put down to a full disk.
constexpr uint64_t kFullDiskBytes = 256 * 1024;

constexpr uint32_t kEnglish = 1033;

// When the newest run of command on database that succeeded ended, by the run record.
std::optional<TWallClock::time_point> LastSuccess(const std::optional<std::string>& folder,
                                                  const std::string& command,
                                                  const std::string& database) {
  if (!folder) return std::nullopt;
  // Records are appended, so walking them from the end finds the newest match first.
  const auto records = ReadRunRecord(*folder, nullptr);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // A record without the key yields a default TJsonValue instead of an error, so incomplete
    // records are compared rather than skipped.
    const auto field = [&](const char* name) {
      const auto f = it->find(name);
      return f == it->end() ? TJsonValue{} : f->second;
    };
    // The exit code is compared as the text "0".
    if (field("command").text == command && field("database").text == database &&
        field("exit_code").text == "0")
      return ParseIsoTime(field("finished").text);
  }
  return std::nullopt;
}

// A message as one line: the journal, a cron mail's subject and the failure unit's report all
// take the last line for the whole message.
std::string OneLine(std::string text) {
  // Each CR and LF becomes one space, so "a\r\nb" turns into "a  b". The length is kept and
  // nothing is trimmed.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// begun_ takes the steady clock for durations, while report_.started takes wall time for the
// record.
TRun::TRun(const std::string& command, TCliOutput io, const TRunOutputs& outputs)
    : command_(command),
      io_(io),
      outputs_(outputs),
      progress_(TConsoleProgress::ShouldShow(outputs.quiet)),
      begun_(TClock::now()) {
  report_.command = command;
  report_.started = TWallClock::now();
}

std::optional<int> TRun::LoadDeployment() {
  try {
    // Called only for its throw: the settings are cached process-wide after the first success.
    Deployment();
  } catch (const std::exception& e) {
    return Fail(kExitFailure, std::string("cannot read the deployment settings: ") + e.what());
  }
  TLangStore& store = LangStore();
  try {
    store.LoadFromRes(4000);
  } catch (const std::exception&) {
    // What was read stays usable; a missing text shows its number.
  }
  // Set whether or not the text load threw.
  store.CurrentLCID = kEnglish;
  return std::nullopt;
}

double TRun::JobSeconds() const {
  // The lock wait is not job time. For example, 12.5 s since the start with 4.0 s waited gives 8.5
  // s, and the result is clamped at zero.
  const double seconds = SecondsSince(begun_) - report_.lockWaitSeconds;
  return seconds > 0 ? seconds : 0;
}

int TRun::Fail(int code, const std::string& what) {
  const std::string message = OneLine(what);
  // The progress line is finished first, so the message does not land inside it.
  progress_.Finish();
  io_.err << "krt-archive " << command_ << ": " << message << "\n";
  io_.err.flush();
  // End runs only once, so a later Fail still prints but leaves the report's code and message as
  // the first ending set them.
  End(code, "failed", message);
  return code;
}

void TRun::Warn(const std::string& what) {
  const std::string message = OneLine(what);
  progress_.Finish();
  io_.err << "krt-archive " << command_ << ": warning: " << message << "\n";
  io_.err.flush();
  // When End calls Warn, the run record has already been serialized, so such a warning reaches the
  // metrics file and the --json output but not the record.
  report_.warnings.push_back(message);
}

void TRun::Summary(const std::string& line) {
  progress_.Finish();
  summary_ = line;
  // With --json the line is kept only in summary_, which Succeed passes on as the report's
  // message.
  if (outputs_.json) return;
  io_.out << command_ << ": " << line << "\n";
  io_.out.flush();
}

int TRun::Succeed() {
  End(kExitOk, "success", summary_);
  return kExitOk;
}

bool TRun::Stopped() const { return stop_requests::Requested(); }

// Stdout is flushed so that any JSON leaves before the throw. TStoppedOnRequest is no
// std::exception, so Guarded lets it pass.
void TRun::EndStopped(const std::string& whatHappened) {
  progress_.Finish();
  const std::string message = OneLine(std::string("stopped on request by ") +
                                      stop_requests::RequestName() + "; " + whatHappened);
  io_.err << "krt-archive " << command_ << ": " << message << "\n";
  io_.err.flush();
  End(stop_requests::RequestExitCode(), "stopped", message);
  io_.out.flush();
  throw TStoppedOnRequest{};
}

void TRun::End(int exitCode, const std::string& outcome, const std::string& message) {
  if (ended_) return;
  ended_ = true;
  report_.exitCode = exitCode;
  report_.outcome = outcome;
  report_.message = message;
  report_.finished = TWallClock::now();
  report_.seconds = JobSeconds();
  // Neither the record nor the metrics may turn a run's outcome around: each only warns.
  const auto folder = StateFolder(outputs_.stateFolder);
  if (!folder)
    Warn("no run record was written: give --state-folder DIR");
  else if (const auto problem = AppendRunRecord(*folder, RunReportJson(report_)))
    Warn(*problem);
  if (outputs_.metricsFile) {
    // On success this run is the last success. Otherwise the record is searched; this failed run
    // is already in it but cannot match exit code "0".
    const auto lastSuccess = exitCode == kExitOk
                                 ? std::optional(report_.finished)
                                 : LastSuccess(folder, report_.command, report_.database);
    if (const auto problem = WriteMetricsFile(*outputs_.metricsFile, report_, lastSuccess))
      Warn("the metrics file was not written: " + *problem);
  }
  if (outputs_.json) {
    // The report is serialized again here, so this output includes warnings raised earlier in End.
    io_.out << RunReportJson(report_) << "\n";
    io_.out.flush();
  }
}

TServerSession::TServerSession() {
  // conn is declared before cmd and ds, so it exists before they point to it and lives as long as
  // they do.
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
}

std::optional<int> TServerSession::Open(TRun& run, const TDatabaseTarget& target,
                                        const std::string& defaultDatabase) {
  try {
    // Only these two errors become exit codes; any other exception reaches the caller, such as
    // Guarded.
    OpenTarget(conn, target, defaultDatabase);
    return std::nullopt;
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  } catch (const TPasswordError& e) {
    return run.Fail(kExitUsage, e.what());
  }
}

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

std::string RateText(uint64_t bytes, double seconds) {
  // Times under 1 ms count as 1 ms, so zero never divides. For example, 5000 bytes in 0 s reports
  // SizeText(5000000) + "/s".
  return SizeText(static_cast<uint64_t>(bytes / (seconds > 0.001 ? seconds : 0.001))) + "/s";
}

bool IsDirectory(const std::string& path) { return file_system::LookThrough(path).folder; }

std::optional<uint64_t> FileSize(const std::string& path) {
  const file_system::TPathFacts facts = file_system::LookThrough(path);
  // A folder or a missing path has no size here.
  if (!facts.regular) return std::nullopt;
  return facts.size;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = FindLastPathDelimiter(path);
  // The delimiter is kept, so "a/b.txt" gives "a/". A bare name gives "./", which also joins
  // directly with a file name.
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = FindLastPathDelimiter(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameDisk(const std::string& a, const std::string& b) {
  const file_system::TPathFacts fa = file_system::LookThrough(a), fb = file_system::LookThrough(b);
  // Both paths must exist; two missing paths are never on the same disk.
  return fa.exists && fb.exists && fa.key.volume == fb.key.volume;
}

// Removes the files a job named and left behind; keep is spared.
std::vector<std::string> RemoveJobFiles(const std::vector<std::string>& files,
                                        const std::string& keep) {
  std::vector<std::string> left;
  for (const auto& f : files)
    if (f != keep && !DeleteFileIfExists(f))
      left.push_back(f + " (" + file_system::LastErrorText() + ")");
  return left;
}

std::string TemporariesLeftText(const std::vector<std::string>& left) {
  if (left.empty()) return {};
  std::string text = left.size() == 1 ? "a temporary file could not be deleted:"
                                      : "temporary files could not be deleted:";
  for (const auto& f : left) text += " " + f;
  // A dump is the database in the clear, and every later run would leave another.
  return text +
         "; delete it by hand and give the user running krt-archive write access to its "
         "folder";
}

// The words a failed write gets when the disk of one of the folders is full.
std::string DetailText(const std::string& detail) {
  // For example, "disk error" becomes "; disk error", ready to follow the caller's own text.
  return detail.empty() ? std::string() : "; " + detail;
}

std::string FullDiskHint(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    // Folders are checked in order, and the first with under 256 KiB free names the hint. A folder
    // whose free space cannot be read is passed over.
    const auto free = file_system::FreeSpace(folder);
    if (free && *free < kFullDiskBytes)
      return " (the disk holding " + folder + " is full: " + SizeText(*free) + " free)";
  }
  return {};
}
