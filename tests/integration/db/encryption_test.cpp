// Every client setting against every server certificate, through the real FreeTDS driver
// against the stand-in: which connect, and for each refusal the cause KRT names. The test
// authority and the certificates are made by the stand-in suite's own maker (openssl).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "db/db.h"
#include "process_run.h"
#include "standin.h"

namespace {

// Column order of the table in ClientSettingAgainstCertificate: entry i names the certificate
// whose result is row[i]. Each name picks the pair <name>.pem and <name>-key.pem under the suite's
// ca folder.
const std::vector<std::string> kCertificates = {"signed", "self-signed", "other-host", "expired"};

using P = TCertificateProblem;
// nullopt: connects.
using TRow = std::vector<std::optional<P>>;

class EncryptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TTempDir("krt-tls");
    const std::string maker =
        (std::filesystem::path(TStandin::Executable()).parent_path().parent_path().parent_path() /
         "tests/integration/standin")
            .string();
    // The inline script gets the maker folder as argv[1], which goes onto sys.path so that certs
    // can be imported. It gets the output directory as argv[2].
    const TProcessResult r =
        RunProcess({"python3", "-c",
                    "import sys; sys.path.insert(0, sys.argv[1]); import certs; "
                    "certs.server_certificates(sys.argv[2])",
                    maker, dir_->Path()});
    // A failing maker stops set-up here, with the maker's stderr shown, instead of letting every
    // test fail later on missing certificate files.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Frees the shared directory and clears the pointer, so that a later SetUpTestSuite starts from
  // null.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Names a file in the ca folder of the suite directory: Ca("ca.pem") is the test authority and
  // Ca("expired-key.pem") is the key of the expired certificate.
  static std::string Ca(const std::string& name) { return (*dir_ / "ca/") + name; }

  // Set again before every test, with overwrite on, because
  // PinnedOwnCertificateOfAServerWithItsOwn unsets it part way through.
  void SetUp() override { ::setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1); }

  // nullopt when it connected; the cause KRT named otherwise. Other errors fail the test.
  std::optional<P> Connect(const TStandin& s, const std::string& extra,
                           TServerEncryption* encryption = nullptr) {
    // A fresh connection for every attempt, so that no earlier handshake or refusal carries over
    // into the next result.
    TDbConnection c;
    // Extra settings come after the fixed sa login, separated by ";". An empty extra leaves a
    // trailing ";" and otherwise keeps the client defaults.
    c.SetConnectionString("Provider=SQLOLEDB.1;User ID=sa;Password=standin;Data Source=" +
                          s.ServerText() + ";" + extra);
    try {
      c.Open();
      // A round trip after Open, so a refusal that only shows on first use is caught too.
      c.Run("SELECT 1", 30);
      // The encryption mode is reported only on success; on a refusal *encryption keeps whatever
      // value the caller put in it.
      if (encryption) *encryption = c.Encryption();
      return std::nullopt;
    } catch (const TCertificateRefused& e) {
      const std::string text = e.what();
      // The refusal text must carry the wording for the problem the check named, and it must not
      // carry the password "standin".
      EXPECT_NE(text.find(CertificateProblemText(e.Check().problem)), std::string::npos) << text;
      EXPECT_EQ(text.find("standin"), std::string::npos) << "the password in " << text;
      return e.Check().problem;
    } catch (const std::exception& e) {
      ADD_FAILURE() << extra << ": " << e.what();
      // Any other error has already failed the test. Returning Other also makes the caller's
      // comparison fail, because no table row expects Other.
      return P::Other;
    }
  }

  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and null outside
  // them.
  static TTempDir* dir_;
};

TTempDir* EncryptionTest::dir_ = nullptr;

TEST_F(EncryptionTest, ClientSettingAgainstCertificate) {
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  // The self-signed certificate serves as a pin that is wrong for every other server. It is
  // skipped for the self-signed column, where it would match.
  const std::string pinOther = Ca("self-signed.pem");
  // Columns: signed, self-signed, other-host, expired. "%own%" is the server's own certificate.
  const std::map<std::string, TRow> table = {
      {"", {std::nullopt, P::SelfSigned, P::OtherHost, P::Expired}},
      {"Encrypt=optional", {std::nullopt, P::SelfSigned, P::OtherHost, P::Expired}},
      {"Use Encryption for Data=True", {std::nullopt, P::SelfSigned, P::OtherHost, P::Expired}},
      {"Trust Server Certificate=True", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"Encrypt=mandatory;TrustServerCertificate=yes",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"Server Certificate=%own%", {std::nullopt, std::nullopt, std::nullopt, P::Expired}},
  };
  for (size_t column = 0; column < kCertificates.size(); ++column) {
    const std::string& name = kCertificates[column];
    TTempDir data("krt-tls-server");
    TStandin server(data.Path(),
                    {"--certificate", Ca(name + ".pem"), "--key", Ca(name + "-key.pem")});
    for (const auto& [setting, row] : table) {
      std::string extra = setting;
      // "%own%" (5 characters) becomes the path of the certificate this server presents. For the
      // expired column that gives Server Certificate=<suite>/ca/expired.pem, which is still
      // refused as Expired in the table.
      if (const size_t at = extra.find("%own%"); at != std::string::npos)
        extra.replace(at, 5, Ca(name + ".pem"));
      // Labels each failure with certificate and setting; the empty setting is shown as "default".
      SCOPED_TRACE(name + " / " + (setting.empty() ? "default" : setting));
      EXPECT_EQ(Connect(server, extra), row[column]);
    }
    // Pinned to another certificate: whatever the server presents is not it.
    if (name != "self-signed") {
      SCOPED_TRACE(name + " / pinned to another");
      const auto got = Connect(server, "ServerCertificate=" + pinOther);
      // For the expired server either cause is accepted, because the check may report the expiry
      // before the mismatch with the pin.
      EXPECT_TRUE(got == P::NotThePinned || (name == "expired" && got == P::Expired));
    }
  }
}

TEST_F(EncryptionTest, PinnedOwnCertificateOfAServerWithItsOwn) {
  // The stand-in's own self-signed certificate, pinned: that server passes, another refuses.
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  ::unsetenv("SSL_CERT_FILE");
  TTempDir a("krt-tls-a"), b("krt-tls-b");
  TStandin first(a.Path()), second(b.Path());
  ::setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  const std::string pin = "Server Certificate=" + first.DataDir() + "/standin-certificate.pem";
  // The pin is read from the first server's data directory, so only that server's certificate
  // matches it.
  EXPECT_EQ(Connect(first, pin), std::nullopt);
  EXPECT_EQ(Connect(second, pin), P::NotThePinned);
  // Unpinned and untrusted, the same certificate is refused as self-signed.
  EXPECT_EQ(Connect(first, ""), P::SelfSigned);
}

TEST_F(EncryptionTest, ServerWithoutEncryption) {
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  TTempDir data("krt-tls-none");
  TStandin server(data.Path(), {"--no-encryption"});
  // Starts as Unknown, so a successful Connect that never wrote the mode would show up in the
  // check below.
  TServerEncryption e = TServerEncryption::Unknown;
  // Encrypt when offered: connects in clear, and says so.
  EXPECT_EQ(Connect(server, "", &e), std::nullopt);
  EXPECT_EQ(e, TServerEncryption::NotSupported);
  TDbConnection c;
  // Built here instead of through Connect, because this failure is a plain TDbError and not a
  // certificate refusal.
  c.SetConnectionString("Provider=SQLOLEDB.1;User ID=sa;Password=standin;Data Source=" +
                        server.ServerText() + ";Encrypt=mandatory");
  try {
    c.Open();
    ADD_FAILURE() << "connected in clear although encryption was mandatory";
  } catch (const TDbError& e) {
    EXPECT_NE(std::string(e.what()).find("offers no encryption"), std::string::npos) << e.what();
  }
}

TEST_F(EncryptionTest, LoginOnlyAndWholeConnectionAreTold) {
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  TTempDir data("krt-tls-modes");
  TStandin server(data.Path(), {"--certificate", Ca("signed.pem"), "--key", Ca("signed-key.pem")});
  TServerEncryption e = TServerEncryption::Unknown;
  EXPECT_EQ(Connect(server, "", &e), std::nullopt);
  EXPECT_EQ(e, TServerEncryption::LoginOnly);
  EXPECT_EQ(Connect(server, "Encrypt=yes", &e), std::nullopt);
  EXPECT_EQ(e, TServerEncryption::Whole);
}

// Settings the driver cannot carry out must fail at Open with an error that quotes the setting and
// names FreeTDS, rather than being silently dropped.
TEST_F(EncryptionTest, SettingsFreeTdsCannotHonourAreRefusedByName) {
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  TTempDir data("krt-tls-refuse");
  TStandin server(data.Path());
  // The braced list holds string literals, and each one is turned into a std::string for the loop.
  for (const std::string setting : {"Encrypt=strict", "HostNameInCertificate=db.example"}) {
    TDbConnection c;
    c.SetConnectionString("Provider=SQLOLEDB.1;User ID=sa;Password=standin;Data Source=" +
                          server.ServerText() + ";" + setting);
    try {
      c.Open();
      ADD_FAILURE() << setting << " was dropped";
    } catch (const TDbError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(setting), std::string::npos) << text;
      EXPECT_NE(text.find("FreeTDS"), std::string::npos) << text;
    }
  }
}

// An SSPI login without a Kerberos ticket must fail with a message about the integrated login. The
// server does not encrypt, so no certificate check stands in the way.
TEST_F(EncryptionTest, IntegratedLoginThatCannotWorkSaysSo) {
  UseTestDeployment("127.0.0.1,1", "sa", "standin");
  TTempDir data("krt-tls-sspi");
  TStandin server(data.Path(), {"--no-encryption"});
  TDbConnection c;
  c.SetConnectionString("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=" +
                        server.ServerText());
  try {
    c.Open();
    ADD_FAILURE() << "an integrated login without a Kerberos ticket connected";
  } catch (const TDbError& e) {
    EXPECT_NE(std::string(e.what()).find("integrated login"), std::string::npos) << e.what();
  }
}

}  // namespace
