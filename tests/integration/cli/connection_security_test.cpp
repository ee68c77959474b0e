// krt-archive against a server whose certificate this computer does not trust: the refusal names
// the cause and the two ways out by option, and each way out connects; settings the driver cannot
// honour and an integrated login the server refuses reach the user in words; a connection in
// clear is never silent, not even in status the morning after.
#include <gtest/gtest.h>

#include "cli_process.h"
#include "jobs/job_results.h"

namespace {

using ConnectionSecurity = TServerCommandsTest;

// The system's authorities (not the stand-in's certificate, which the tests trust by default).
const std::vector<std::string> kSystemAuthorities = {"SSL_CERT_FILE"};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ConnectionSecurity, SelfSignedServerIsRefusedWithTheWaysOutEachOfWhichConnects) {
  const auto refused = BackupWith({}, kSystemAuthorities);
  EXPECT_EQ(refused.exitCode, kExitConnect) << refused.err;
  for (const char* part : {"self-signed", "--trust-server-certificate", "--server-certificate",
                           "SHA-256", "-----BEGIN CERTIFICATE-----"})
    EXPECT_TRUE(Has(refused.err, part)) << part << " missing in: " << refused.err;
  EXPECT_FALSE(Has(refused.err, kBuiltInPassword)) << refused.err;
  EXPECT_TRUE(fs::is_empty(archive));

  // The printed certificate, saved as the message says, pins the server.
  const std::string pem = refused.err.substr(refused.err.find("-----BEGIN CERTIFICATE-----"));
  const std::string pin = root / "server.pem";
  WriteFileBytes(pin, pem.substr(0, pem.find("-----END CERTIFICATE-----") + 26));
  const auto pinned = BackupWith({"--server-certificate", pin}, kSystemAuthorities);
  EXPECT_EQ(pinned.exitCode, kExitOk) << pinned.err;

  const auto trusted = BackupWith({"--trust-server-certificate"}, kSystemAuthorities);
  EXPECT_EQ(trusted.exitCode, kExitOk) << trusted.err;
}

TEST_F(ConnectionSecurity, SettingsTheDriverCannotHonourAreRefusedByName) {
  const struct {
    std::vector<std::string> args;
    int exit;
    std::vector<std::string> words;
  } cases[] = {
      {{"--encrypt", "strict"}, kExitConnect, {"Encrypt=strict", "FreeTDS"}},
      {{"--host-name-in-certificate", "db.example"},
       kExitConnect,
       {"HostNameInCertificate=db.example", "FreeTDS"}},
      {{"--encrypt", "sometimes"}, kExitUsage, {"--encrypt takes optional, mandatory or strict"}},
      {{"--trust-server-certificate", "--server-certificate", "x.pem"}, kExitUsage, {"not both"}},
  };
  for (const auto& c : cases) {
    const auto r = BackupWith(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[0] << ": " << r.err;
    for (const std::string& word : c.words) EXPECT_TRUE(Has(r.err, word)) << word << ": " << r.err;
  }
}

TEST_F(ConnectionSecurity, ServerRefusingAnIntegratedLoginIsQuoted) {
  // A DOMAIN\user login is an integrated (NTLM) one for FreeTDS; the server refuses it.
  auto args = BackupArgs();
  args.insert(args.end(), {"--login", "KRTDOM\\someone"});
  const auto r = Run(args, {"KRT_DB_PASSWORD=Secret-pw1"});
  EXPECT_EQ(r.exitCode, kExitConnect) << r.err;
  EXPECT_TRUE(Has(r.err, "cannot be used with Integrated authentication")) << r.err;
  EXPECT_FALSE(Has(r.err, "Secret-pw1")) << r.err;
}

TEST_F(ConnectionSecurity, ServerOfferingNoEncryptionIsNamedByTheRunAndByStatus) {
  TStandin clear(root / "clear-server",
                 {"--seed-demo", "--no-encryption", "--login", "sa:standin"});
  const auto r = Run({"backup", "--server", clear.ServerText(), "--database", "vindle", "--login",
                      "sa", "--work-folder", work, "--archive-folder", archive},
                     {"KRT_DB_PASSWORD=standin"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const std::string warning = "is not encrypted: the server offers no encryption";
  EXPECT_TRUE(Has(r.err, warning)) << r.err;

  const auto status = Run({"status", "--archive-folder", archive});
  EXPECT_EQ(status.exitCode, kExitOk) << status.out << status.err;
  EXPECT_TRUE(Has(status.out, "its warning:") && Has(status.out, warning)) << status.out;
  const auto json = Run({"status", "--archive-folder", archive, "--json"});
  EXPECT_TRUE(Has(json.out, warning)) << json.out;

  // The next night over an encrypted connection says nothing of it.
  ASSERT_EQ(BackupWith({}).exitCode, kExitOk);
  EXPECT_FALSE(Has(Run({"status", "--archive-folder", archive}).out, warning));
}

}  // namespace
