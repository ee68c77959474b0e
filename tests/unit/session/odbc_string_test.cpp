/*
 * Checks how an OLE DB connection string is turned into an ODBC connection string, either for a
 * SQL Server driver or for an Access file driver. TranslateToOdbc reads the source's attributes
 * and maps Data Source, the login, the catalog and the security settings to the keywords of the
 * chosen driver. It returns a TOdbcTarget that carries the ODBC text plus side values: the
 * password, a database to switch to after login, the Access path and, for FreeTDS with a checked
 * certificate, a configuration section. Failures are raised as TDbError, and every test that
 * builds one checks that the text never contains the password. Further tests check how driver
 * diagnostic records are sorted into connect failures and written to the trace.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "common/trace.h"
#include "db/connection_string.h"
#include "db/db.h"
#include "db/odbc_handle.h"
#include "standin.h"

namespace {

// Translates with FreeTDS as the SQL Server driver and MDBTools for Access files, keeping only the
// ODBC text.
std::string Odbc(const std::string& oleDb, const std::string& defaultDb = {}) {
  return TranslateToOdbc(oleDb, defaultDb, "FreeTDS", "MDBTools").odbc;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OdbcString, DataSourceForms) {
  struct {
    const char* dataSource;
    const char* server;  // what the driver gets
  } cases[] = {
      {"(local)\\KERVOLUNDV", "Server=127.0.0.1\\KERVOLUNDV;"},
      {"(local)", "Server=127.0.0.1,1433;"},
      {".\\SQLEXPRESS", "Server=127.0.0.1\\SQLEXPRESS;"},
      {"srv01\\INST", "Server=srv01\\INST;"},
      {"srv01", "Server=srv01,1433;"},
      {"127.0.0.1,14330", "Server=127.0.0.1,14330;"},
      {"srv01\\INST,2000", "Server=srv01,2000;"},
      {"tcp:srv01, 1500", "Server=srv01,1500;"},
      {"(local),1500", "Server=127.0.0.1,1500;"},
  };
  for (const auto& c : cases) {
    // A trusted server needs no CA file, so the address goes into the string itself.
    const std::string odbc =
        Odbc(std::string("Provider=SQLOLEDB.1;User ID=u;Password=p;Data Source=") + c.dataSource +
             ";Trust Server Certificate=True");
    EXPECT_TRUE(odbc.rfind("Driver={FreeTDS};" + std::string(c.server), 0) == 0)
        << c.dataSource << " -> " << odbc;
    // Microsoft's drivers ignore a Port keyword: a port is only ever written as "host,port".
    EXPECT_FALSE(Contains(odbc, "Port=")) << odbc;
  }
}

TEST(OdbcString, BadPortsAreRejected) {
  // A port must follow the comma and be all digits. An empty, non-numeric or partly numeric port
  // throws, and so do zero and 70000.
  for (const char* ds : {"srv,", "srv,abc", "srv,0", "srv,70000", "srv,12a"}) {
    EXPECT_THROW(Odbc(std::string("Provider=SQLOLEDB.1;Data Source=") + ds), TDbError) << ds;
  }
}

TEST(OdbcString, LoginDatabaseAndProgramName) {
  const std::string odbc = Odbc(
      "Provider=SQLOLEDB.1;Password=Tarnok;User ID=svc;Initial Catalog=vindle;Data Source=h,1");
  // The login, the catalog, the TDS protocol version and the UTF-8 client charset each appear as a
  // keyword of their own.
  EXPECT_TRUE(Contains(odbc, ";UID=svc;")) << odbc;
  EXPECT_TRUE(Contains(odbc, ";PWD=Tarnok;")) << odbc;
  EXPECT_TRUE(Contains(odbc, ";Database=vindle;")) << odbc;
  EXPECT_TRUE(Contains(odbc, ";TDS_Version=7.4;")) << odbc;
  EXPECT_TRUE(Contains(odbc, ";ClientCharset=UTF-8;")) << odbc;
  // The program must never count its own sessions as product users (program_name like
  // 'kervolund%', compared without regard to case by the server).
  const size_t app = odbc.find(";APP=");
  ASSERT_NE(app, std::string::npos);
  // The nine characters after APP= are lowercased and compared with the prefix the server's check
  // uses.
  std::string name = odbc.substr(app + 5, 9);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(name, "kervolund");
  // The default database given to the connection wins over the string's catalog.
  EXPECT_TRUE(Contains(Odbc("Provider=SQLOLEDB.1;Initial Catalog=vindle;Data Source=h", "master"),
                       ";Database=master;"));
  // With neither a catalog nor a default database, no Database keyword is written at all.
  EXPECT_FALSE(Contains(Odbc("Provider=SQLOLEDB.1;Data Source=h"), "Database="));
}

TEST(OdbcString, AwkwardValuesAreBracedOrRefused) {
  // OdbcValue wraps a value in braces when it holds a semicolon, a leading or trailing space, or a
  // brace at either end. Brackets and quotes are left alone. A }; inside would end a braced value
  // early, so it throws.
  EXPECT_EQ(OdbcValue("plain"), "plain");
  EXPECT_EQ(OdbcValue("p;w"), "{p;w}");
  EXPECT_EQ(OdbcValue(" pw "), "{ pw }");
  EXPECT_EQ(OdbcValue("{pw"), "{{pw}");
  EXPECT_EQ(OdbcValue("pw}"), "{pw}}");
  EXPECT_EQ(OdbcValue("db]'x"), "db]'x");
  EXPECT_THROW(OdbcValue("p};w"), TDbError);

  // Quoted OLE DB values are unquoted first and then braced for ODBC. The password is also
  // returned as plain text, with its spaces kept.
  const TOdbcTarget t = TranslateToOdbc(
      "Provider=SQLOLEDB.1;User ID=\"a;b\";Password=' x;y ';Initial Catalog=\"we;ird\";"
      "Data Source=h,1",
      "", "FreeTDS", "MDBTools");
  EXPECT_TRUE(Contains(t.odbc, ";UID={a;b};")) << t.odbc;
  EXPECT_TRUE(Contains(t.odbc, ";PWD={ x;y };")) << t.odbc;
  EXPECT_TRUE(Contains(t.odbc, ";Database={we;ird};")) << t.odbc;
  EXPECT_EQ(t.password, " x;y ");
}

TEST(OdbcString, ValuesWithBraceSemicolon) {
  // A database name the driver cannot take is reached after login instead.
  for (const std::string& viaDefault : {std::string("we};ird"), std::string()}) {
    const TOdbcTarget t = TranslateToOdbc(
        "Provider=SQLOLEDB.1;User ID=u;Password=p;Initial Catalog=\"we};ird\";Data Source=h,1",
        viaDefault, "FreeTDS", "MDBTools");
    // The ODBC text logs into master and leaves the name out entirely. databaseAfterLogin carries
    // the name, whether the default database supplies it or the string's catalog does.
    EXPECT_TRUE(Contains(t.odbc, ";Database=master;")) << t.odbc;
    EXPECT_FALSE(Contains(t.odbc, "ird")) << t.odbc;
    EXPECT_EQ(t.databaseAfterLogin, "we};ird");
  }
  // Without such a name, databaseAfterLogin stays empty even when a default database is given.
  EXPECT_EQ(TranslateToOdbc("Provider=SQLOLEDB.1;Data Source=h", "vindle", "FreeTDS", "MDBTools")
                .databaseAfterLogin,
            "");
  // Login name and password cannot be reached any other way: the message names the limitation.
  const struct {
    const char* oleDb;
    const char* names;
  } refused[] = {
      {"Provider=SQLOLEDB.1;User ID=u;Password=\"sekret};-1\";Data Source=h", "password"},
      {"Provider=SQLOLEDB.1;User ID=\"us};er\";Password=p;Data Source=h", "login name"},
  };
  // The message must name the value that failed and quote the }; sequence, but it must not echo
  // the password.
  for (const auto& r : refused) {
    try {
      TranslateToOdbc(r.oleDb, "", "FreeTDS", "MDBTools");
      ADD_FAILURE() << "accepted: " << r.oleDb;
    } catch (const TDbError& e) {
      const std::string text = e.what();
      EXPECT_TRUE(Contains(text, r.names)) << text;
      EXPECT_TRUE(Contains(text, "\"};\"")) << text;
      EXPECT_FALSE(Contains(text, "sekret")) << text;
    }
  }
}

TEST(OdbcString, ErrorsNeverQuoteThePassword) {
  // Each source fails in a different way: an unclosed quote, a non-numeric port, an unknown
  // provider, and a braced password followed by more text. In every case the error text must leave
  // the password out.
  const char* bad[] = {
      "Provider=SQLOLEDB.1;Password=\"sekret-1;Data Source=h",
      "Provider=SQLOLEDB.1;Password=sekret-1;Data Source=h,port",
      "Provider=Other;Password=sekret-1",
      "Provider=SQLOLEDB.1;Password={sekret-1};x};Data Source=h",
  };
  for (const char* text : bad) {
    try {
      TranslateToOdbc(text, "", "FreeTDS", "MDBTools");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const TDbError& e) {
      EXPECT_EQ(std::string(e.what()).find("sekret"), std::string::npos) << e.what();
    }
  }
}

TEST(OdbcString, AccessFile) {
  // A Jet provider selects the Access kind. Only the file path reaches the MDBTools string;
  // neither the default database nor the Jet password is written into it.
  const TOdbcTarget t = TranslateToOdbc(
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/db.mdb;Persist Security Info=False;"
      "Jet OLEDB:Database Password=ruvinog",
      "ignored", "FreeTDS", "MDBTools");
  EXPECT_EQ(t.kind, TDbKind::Access);
  EXPECT_EQ(t.odbc, "Driver=MDBTools;DBQ=/data/db.mdb;");
  EXPECT_EQ(t.accessPath, "/data/db.mdb");

  // Paths the driver would misread go through a plain link path given by the caller.
  EXPECT_FALSE(AccessPathIsPlain("/data/a;b.mdb"));
  EXPECT_FALSE(AccessPathIsPlain("/data/DSN/db.mdb"));
  EXPECT_FALSE(AccessPathIsPlain("/data/Żółw.mdb"));
  EXPECT_FALSE(AccessPathIsPlain(" /lead.mdb"));
  EXPECT_FALSE(AccessPathIsPlain("/" + std::string(250, 'a')));
  // A space inside the path still counts as plain. The cases above fail on a semicolon, a folder
  // named DSN, non-ASCII letters, a leading space, or a length of 251 characters.
  EXPECT_TRUE(AccessPathIsPlain("/data/firm 1/db.mdb"));
  // Without a link path, a path that is not plain is refused. With one, only the link path appears
  // after DBQ.
  EXPECT_THROW(TranslateToOdbc("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/a;b.mdb\"", "",
                               "FreeTDS", "MDBTools"),
               TDbError);
  EXPECT_EQ(TranslateToOdbc("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/a;b.mdb\"", "",
                            "FreeTDS", "MDBTools", "/tmp/link/database.mdb")
                .odbc,
            "Driver=MDBTools;DBQ=/tmp/link/database.mdb;");
}

TEST(OdbcString, ParsesOleDbSyntax) {
  // The parser trims keys and values, skips empty pairs, and undoes doubled quotes inside double
  // or single quotes. It reads == in a key as a literal equals sign.
  const auto attrs = ParseOleDbConnectionString(
      " Provider = SQLOLEDB.1 ;;Password=\"a\"\"b;c\";User ID='it''s' ; Key==Name=v;"
      "Data Source= x y ");
  ASSERT_EQ(attrs.size(), 5u);
  EXPECT_EQ(attrs[0].key, "Provider");
  EXPECT_EQ(attrs[0].value, "SQLOLEDB.1");
  EXPECT_EQ(attrs[1].value, "a\"b;c");
  EXPECT_EQ(attrs[2].value, "it's");
  EXPECT_EQ(attrs[3].key, "Key=Name");
  EXPECT_EQ(attrs[4].value, "x y");
  // Attribute lookup ignores case and returns nothing for a key that is absent.
  EXPECT_EQ(FindOleDbAttribute(attrs, "data source").value_or(""), "x y");
  EXPECT_FALSE(FindOleDbAttribute(attrs, "Initial Catalog"));
  // An unterminated quote throws, and so does a key with no equals sign.
  EXPECT_THROW(ParseOleDbConnectionString("Password='open"), TDbError);
  EXPECT_THROW(ParseOleDbConnectionString("Provider"), TDbError);
}

}  // namespace

TEST(OdbcString, TraceCarriesStateAndServerTextButNoPassword) {
  TTempDir dir;
  const std::string file = dir / "trace.log";
  // KRT_TRACE points at a temporary file, and the reset makes tracing pick it up. Both are undone
  // before the file is read back, so later tests do not trace.
  setenv("KRT_TRACE", file.c_str(), 1);
  ResetTraceForTests();
  // MakeDbError takes the driver records, a context message and the password to hide. The trace
  // must keep the SQLSTATE, the native code and the server text, yet drop the password even where
  // the server quoted it.
  const TDbError e = MakeDbError(
      {{"28000", 18456, "[unixODBC][FreeTDS][SQL Server]Login failed, password sekret-1 wrong"}},
      "Cannot connect", "sekret-1");
  unsetenv("KRT_TRACE");
  ResetTraceForTests();
  EXPECT_EQ(e.SqlState(), "28000");
  EXPECT_EQ(e.NativeError(), 18456);
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_TRUE(Contains(text, "SQLSTATE 28000 native 18456")) << text;
  EXPECT_TRUE(Contains(text, "Login failed")) << text;
  EXPECT_FALSE(Contains(text, "sekret")) << text;
}

namespace {

// With the certificate checked, FreeTDS is pointed at a section of its own that carries the
// address, the encryption and the CA file.
// The drivers' records as FreeTDS and ODBC Driver 17/18 give them; the cause is often in a
// record after the first.
TEST(OdbcString, ConnectFailuresAreToldApartByTheirRecords) {
  const struct {
    const char* name;
    std::vector<TOdbcDiag> records;
    TConnectFailure cause;
  } cases[] = {
      {"FreeTDS, port closed",
       {{"08S01", 20009, "Unable to connect: Adaptive Server is unavailable or does not exist"},
        {"08001", 0, "Unable to connect to data source"}},
       TConnectFailure::ServerNotAnswering},
      {"FreeTDS, a listener that is no SQL Server",
       {{"08001", 0, "Unable to connect to data source"},
        {"01000", 20002, "Adaptive Server connection failed"}},
       TConnectFailure::ServerNotAnswering},
      {"FreeTDS, unknown host",
       {{"08001", 0, "Unable to connect to data source"},
        {"01000", 20013, "Unknown host machine name."}},
       TConnectFailure::ServerNotFound},
      {"ODBC 18, host not known",
       {{"08001", 11001, "TCP Provider: No such host is known."}},
       TConnectFailure::ServerNotFound},
      {"ODBC 18, login timeout",
       {{"HYT00", 0, "Login timeout expired"}},
       TConnectFailure::ServerNotAnswering},
      {"wrong password",
       {{"28000", 18456, "Login failed for user 'sa'."}},
       TConnectFailure::LoginRefused},
      {"integrated login from an untrusted domain",
       {{"28000", 18452, "Login failed."}},
       TConnectFailure::LoginRefused},
      {"the login's database",
       {{"42000", 4060, "Cannot open database \"x\" requested by the login."},
        {"28000", 18456, "Login failed for user 'sa'."}},
       TConnectFailure::DatabaseRefused},
      {"anything else", {{"42000", 102, "Incorrect syntax near 'x'."}}, TConnectFailure::Other},
  };
  // ConnectFailureOf looks at all records, not only the first. For the unknown host, the 20013
  // record comes second and still decides ServerNotFound, and 4060 wins over the 28000 login
  // record that follows it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConnectFailureOf(MakeDbError(c.records, "Cannot connect", "")), c.cause);
  }
  // An exception with no driver records is classed as Other.
  EXPECT_EQ(ConnectFailureOf(std::runtime_error("no records")), TConnectFailure::Other);
}

TEST(OdbcString, CheckedCertificateGoesThroughAFreeTdsSection) {
  ::setenv("SSL_CERT_FILE", "/authorities.pem", 1);
  // SSL_CERT_FILE is set only around the call, so its path reaches the section while other tests
  // see an unchanged environment.
  const TOdbcTarget t = TranslateToOdbc(
      "Provider=SQLOLEDB.1;User ID=u;Password=Sekret9;Data Source=srv01\\INST", {}, "FreeTDS", "M");
  ::unsetenv("SSL_CERT_FILE");
  // The ODBC text names the section krt instead of giving a Server keyword. Host, instance,
  // protocol version, encryption and CA file go into freeTdsSection instead.
  EXPECT_TRUE(Contains(t.odbc, "Servername=krt;")) << t.odbc;
  EXPECT_FALSE(Contains(t.odbc, "Server=")) << t.odbc;
  const std::vector<std::string> expected = {"host = srv01", "instance = INST", "tds version = 7.4",
                                             "encryption = request", "ca file = /authorities.pem"};
  EXPECT_EQ(t.freeTdsSection, expected);
  // Every section line is checked, because the section is written out separately from the ODBC
  // text.
  for (const std::string& line : t.freeTdsSection) EXPECT_FALSE(Contains(line, "Sekret9")) << line;
  // A value that would start a line of its own in the file is refused.
  EXPECT_THROW(TranslateToOdbc("Provider=SQLOLEDB.1;User ID=u;Password=p;Data Source=srv01;"
                               "Server Certificate='/x\n[other]'",
                               {}, "FreeTDS", "M"),
               TDbError);
}

// Each driver's keywords for each setting; "refused" when the driver cannot honour it.
TEST(OdbcString, SecurityKeywordsOfEachDriver) {
  const char* drivers[] = {"FreeTDS", "ODBC Driver 18 for SQL Server",
                           "ODBC Driver 17 for SQL Server", "SQL Server"};
  // With no setting, encryption is requested. Encrypt=optional or no lowers it, and Use Encryption
  // for Data makes FreeTDS require it. The last driver refuses a trusted certificate while
  // encryption stays on, but accepts the setting once Encrypt=no is given.
  const struct {
    const char* setting;
    const char* keywords[4];
  } cases[] = {
      {"",
       {"Encryption=request;", "Encrypt=Mandatory;TrustServerCertificate=No;",
        "Encrypt=yes;TrustServerCertificate=No;", "Encrypt=yes;"}},
      {"Encrypt=optional",
       {"Encryption=request;", "Encrypt=Optional;TrustServerCertificate=No;",
        "Encrypt=no;TrustServerCertificate=No;", "Encrypt=no;"}},
      {"Use Encryption for Data=True",
       {"Encryption=require;", "Encrypt=Mandatory;TrustServerCertificate=No;",
        "Encrypt=yes;TrustServerCertificate=No;", "Encrypt=yes;"}},
      {"Encrypt=strict",
       {"refused", "Encrypt=Strict;TrustServerCertificate=No;", "refused", "refused"}},
      {"TrustServerCertificate=yes",
       {"Encryption=request;", "Encrypt=Mandatory;TrustServerCertificate=Yes;",
        "Encrypt=yes;TrustServerCertificate=Yes;", "refused"}},
      {"Encrypt=no;Trust Server Certificate=True",
       {"Encryption=request;", "Encrypt=Optional;TrustServerCertificate=Yes;",
        "Encrypt=no;TrustServerCertificate=Yes;", "Encrypt=no;"}},
      {"ServerCertificate=/pin.pem",
       {"Encryption=request;",
        "Encrypt=Mandatory;TrustServerCertificate=No;ServerCertificate=/pin.pem;", "refused",
        "refused"}},
      {"HostNameInCertificate=db.example",
       {"refused", "Encrypt=Mandatory;TrustServerCertificate=No;HostNameInCertificate=db.example;",
        "refused", "refused"}},
      {"Integrated Security=SSPI",
       {"Encryption=request;Trusted_Connection=Yes;",
        "Encrypt=Mandatory;TrustServerCertificate=No;Trusted_Connection=Yes;",
        "Encrypt=yes;TrustServerCertificate=No;Trusted_Connection=Yes;",
        "Encrypt=yes;Trusted_Connection=Yes;"}},
  };
  // Every setting is tried with each of the four drivers. A refused combination must throw a
  // TDbError that names that driver, and every other combination must contain the expected
  // keywords.
  for (const auto& c : cases) {
    for (int d = 0; d < 4; ++d) {
      SCOPED_TRACE(std::string(c.setting) + " / " + drivers[d]);
      const std::string ole =
          std::string("Provider=SQLOLEDB.1;User ID=u;Password=p;Data Source=srv01;") + c.setting;
      if (std::string(c.keywords[d]) == "refused") {
        try {
          TranslateToOdbc(ole, {}, drivers[d], "M");
          ADD_FAILURE() << "not refused";
        } catch (const TDbError& e) {
          EXPECT_TRUE(Contains(e.what(), drivers[d])) << e.what();
        }
        continue;
      }
      const std::string odbc = TranslateToOdbc(ole, {}, drivers[d], "M").odbc;
      EXPECT_TRUE(Contains(odbc, c.keywords[d])) << odbc;
      // An integrated login sends no login name or password.
      EXPECT_EQ(Contains(odbc, "PWD="), !Contains(c.setting, "Integrated")) << odbc;
    }
  }
}

TEST(OdbcString, UnknownSecurityValuesAreRefusedByName) {
  // An unrecognised value throws, and the message names the key, that is, the part before the
  // equals sign.
  for (const char* setting :
       {"Encrypt=maybe", "TrustServerCertificate=perhaps", "Integrated Security=Kerberos"}) {
    try {
      TranslateToOdbc(std::string("Provider=SQLOLEDB.1;Data Source=s;") + setting, {}, "FreeTDS",
                      "M");
      ADD_FAILURE() << setting;
    } catch (const TDbError& e) {
      EXPECT_TRUE(
          Contains(e.what(), std::string(setting).substr(0, std::string(setting).find('='))))
          << e.what();
    }
  }
}

}  // namespace
