#include "standin.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "archive_test_support.h"
#include "db/connection_string.h"
#include "session/connection.h"

namespace fs = std::filesystem;

std::string TStandin::Executable() {
  return std::string(KRT_SOURCE_DIR) + "/tools/sqlserver-standin/standin";
}

TStandin::TStandin(std::string dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)) {
  fs::create_directories(dataDir_);
  // Port 0 lets the server take any free port; the real one is only known from its output.
  std::vector<std::string> args = {Executable(), "--data", dataDir_, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  TProcessOptions options;
  options.limit = std::chrono::hours(24);  // it serves until Stop
  process_.emplace(args, options);

  // Only the first line matters.
  std::string line;
  // Output is polled every 20 ms for up to 60 seconds, stopping early once a newline appears or
  // the process exits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos && process_->Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line = process_->OutputSoFar();
  }
  // The output is read once more after the loop, so text printed just before an exit or the
  // deadline still counts.
  line = process_->OutputSoFar();
  line = line.substr(0, line.find('\n'));
  const std::string prefix = "listening on 127.0.0.1:";
  const size_t at = line.find(prefix);
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + prefix.size());
  if (port_ <= 0) {
    // The server's error output is appended to the exception text to show why it did not start.
    const std::string errors = process_->Stop(SIGTERM, std::chrono::seconds(20)).err;
    throw std::runtime_error("the stand-in server did not start: " + line + errors);
  }
  // Connections check the server's certificate against the system's authorities, which
  // SSL_CERT_FILE names for OpenSSL and, through KRT, for FreeTDS: the stand-in's own certificate
  // (made at its first start, for 127.0.0.1 and localhost) is the one authority of the test and
  // of the programs it starts.
  const auto given = [&](const char* option) {
    return std::find(extraArgs.begin(), extraArgs.end(), option) != extraArgs.end();
  };
  // Overwriting the variable affects this whole process and every child started after it.
  if (!given("--certificate") && !given("--no-encryption"))
    ::setenv("SSL_CERT_FILE", (dataDir_ + "/standin-certificate.pem").c_str(), 1);
}

TStandin::~TStandin() { Stop(); }

void TStandin::Stop() {
  if (process_) process_->Stop(SIGTERM, std::chrono::seconds(20));
}

std::string ShippedDeploymentFile() {
  return std::string(KRT_SOURCE_DIR) + "/resources/kervolund-deploy.ini";
}

TDeploymentSettings UseTestDeployment(const std::string& server, const std::string& user,
                                      const std::string& password) {
  TDeploymentSettings d = LoadDeploymentSettings(ShippedDeploymentFile());
  // The first SetDeployment installs the shipped constants that ScrambleText reads; the second
  // installs the scrambled strings built from them.
  SetDeployment(d);  // ScrambleText takes its constants from here
  // Each value is formatted for OLE DB, so a password such as kBuiltInPassword with ';' and a
  // quote stays one field.
  const std::string u = FormatOleDbValue(user), p = FormatOleDbValue(password),
                    s = FormatOleDbValue(server);
  d.DefaultConnectionString = ScrambleText("Provider=SQLOLEDB.1;Password=" + p + ";User ID=" + u +
                                           ";Initial Catalog=vindle;Data Source=" + s);
  d.AlternateConnectionString = ScrambleText("Provider=SQLOLEDB.1;Password=" + p +
                                             ";Persist Security Info=True;User ID=" + u +
                                             ";Data Source=" + s + ";Initial Catalog=vindle");
  SetDeployment(d);
  return d;
}

void WriteDeploymentFile(const std::string& path, const TDeploymentSettings& d) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Byte fields (the password block key and the scrambled strings) are written as hex, and the
  // other fields as plain text.
  out << "[Deployment]\n"
      << "ArchivePassPhrase=" << d.ArchivePassPhrase << "\n"
      << "PasswordBlockKey=" << Hex(d.PasswordBlockKey.data(), d.PasswordBlockKey.size()) << "\n"
      << "AccessDbPassword=" << d.AccessDbPassword << "\n"
      << "DefaultConnectionString="
      << Hex(d.DefaultConnectionString.data(), d.DefaultConnectionString.size()) << "\n"
      << "AlternateConnectionString="
      << Hex(d.AlternateConnectionString.data(), d.AlternateConnectionString.size()) << "\n"
      << "UnscrambleStart=" << d.UnscrambleStart << "\n"
      << "UnscrambleMultiplier=" << d.UnscrambleMultiplier << "\n"
      << "UnscrambleAddend=" << d.UnscrambleAddend << "\n"
      << "SqlServerOdbcDriver=" << d.SqlServerOdbcDriver << "\n"
      << "AccessOdbcDriver=" << d.AccessOdbcDriver << "\n";
  // A failed write or flush throws instead of leaving a partial file unnoticed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}
