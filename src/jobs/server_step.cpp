#include "jobs/server_step.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/trace.h"

namespace {

constexpr int kStatsStep = 1;
constexpr auto kPollEvery = std::chrono::milliseconds(500);
constexpr int kPollTimeoutSeconds = 10;

// Passes on the furthest percent either source reported, each once: the display sees it rise.
class TPercentSink {
 public:
  explicit TPercentSink(IJobProgress& progress) : progress_(progress) {}
  void Report(int percent) {
    if (percent < 0 || percent > 100) return;
    int shown = shown_.load();
    while (percent > shown)
      if (shown_.compare_exchange_weak(shown, percent)) {
        progress_.ServerPercent(percent);
        return;
      }
  }

 private:
  IJobProgress& progress_;
  std::atomic<int> shown_{-1};
};

// The whole percent of a number as the driver writes it ("37.5"), whatever the locale says.
std::optional<int> PercentNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || !std::isfinite(value)) return std::nullopt;
  return static_cast<int>(std::floor(value));
}

// Reads the percent of the job's own session from sys.dm_exec_requests on a connection of its
// own while the statement runs. A server or login that does not answer it is noted once in the
// trace and asked no more.
class TRequestPoller {
 public:
  TRequestPoller(const std::string& connectionString, std::string sessionId, TPercentSink& sink)
      : thread_([this, connectionString, id = std::move(sessionId), &sink] {
          Poll(connectionString, id, sink);
        }) {}
  ~TRequestPoller() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  TRequestPoller(const TRequestPoller&) = delete;
  TRequestPoller& operator=(const TRequestPoller&) = delete;

 private:
  bool Over() {
    std::lock_guard lock(mutex_);
    return over_;
  }
  void Poll(const std::string& connectionString, const std::string& id, TPercentSink& sink) {
    try {
      TDbConnection own;
      own.SetConnectionString(connectionString);
      own.SetDefaultDatabase("master");
      // The statement may end while this login still waits for the server.
      own.Open([this] { return Over(); });
      const std::string sql =
          "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = " + id;
      std::unique_lock lock(mutex_);
      while (!wake_.wait_for(lock, kPollEvery, [this] { return over_; })) {
        lock.unlock();
        const auto rows = own.Run(sql, kPollTimeoutSeconds);
        if (rows && !rows->rows.empty() && !rows->rows[0].empty() && rows->rows[0][0])
          if (const auto percent = PercentNumber(*rows->rows[0][0])) sink.Report(*percent);
        lock.lock();
      }
    } catch (const std::exception& e) {
      if (!Over())
        Trace("server step",
              "the server's running requests cannot be read; its percent comes only "
              "from its messages: " +
                  ErrorTraceText(e));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool over_ = false;
  std::thread thread_;  // last: started once everything it reads exists
};

// The session the statement runs in, as the server numbers it; empty when it will not say.
std::string SessionIdOf(TDbCommand& command) {
  const std::string sql = command.CommandText();
  std::string id;
  try {
    command.SetCommandText("SELECT @@SPID AS spid");
    const auto rows = command.Execute();
    if (rows && !rows->rows.empty() && !rows->rows[0].empty() && rows->rows[0][0])
      id = *rows->rows[0][0];
  } catch (const std::exception& e) {
    Trace("server step", "the session's number is not known: " + ErrorTraceText(e));
  }
  command.SetCommandText(sql);
  for (const char c : id)
    if (c < '0' || c > '9') return {};
  return id;
}

}  // namespace

std::string ServerStatsOption() { return "STATS = " + std::to_string(kStatsStep); }

std::optional<int> ServerPercentOf(const std::string& message) {
  static const std::string kTail = " percent processed.";
  if (message.size() <= kTail.size() || message.size() > kTail.size() + 3 ||
      message.compare(message.size() - kTail.size(), kTail.size(), kTail) != 0)
    return std::nullopt;
  int percent = 0;
  for (size_t i = 0; i < message.size() - kTail.size(); ++i) {
    const char c = message[i];
    if (c < '0' || c > '9') return std::nullopt;
    percent = percent * 10 + (c - '0');
  }
  if (percent > 100) return std::nullopt;
  return percent;
}

void RunServerStep(TDbCommand& command, IJobProgress* progress, TServerStepStop stop) {
  if (!progress) {
    command.Execute();
    return;
  }
  TPercentSink sink(*progress);
  TStatementWatch watch;
  watch.onMessages = [&sink](const std::vector<std::string>& messages) {
    int percents = 0;
    for (const auto& m : messages)
      if (const auto percent = ServerPercentOf(m)) {
        sink.Report(*percent);
        ++percents;
      }
    // Several progress messages in one answer: the driver held them back.
    static std::once_flag noted;
    if (percents > 1)
      std::call_once(noted, [] {
        Trace("server step",
              "the ODBC driver hands the server's progress messages over only when the statement "
              "ends; the percent during it comes from sys.dm_exec_requests");
      });
  };
  if (stop == TServerStepStop::Cancel)
    watch.cancelWhen = [progress] { return progress->StopRequested(); };
  const std::string sessionId = SessionIdOf(command);
  const TDbConnection* connection = command.Connection();
  std::optional<TRequestPoller> poller;
  if (!sessionId.empty() && connection)
    poller.emplace(connection->ConnectionString(), sessionId, sink);
  command.Execute(&watch);
}
