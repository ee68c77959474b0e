#pragma once
// KRT's own look at a SQL Server before or after a driver's connection: what encryption the
// server answers to a PRELOGIN, and the certificate it presents, checked as the driver checks it.
// The drivers report a refused certificate without its cause (FreeTDS: only "connection
// failed"), so KRT fetches the certificate itself to say which check failed and what is known of
// it. Nothing is sent but PRELOGIN and the TLS handshake: no login, no password.

#include <string>

#include "db/connection_string.h"

// What a client that encrypts when offered (FreeTDS "request") gets from the server.
enum class TServerEncryption {
  Unknown,       // the server could not be asked
  NotSupported,  // no encryption at all: the login and everything after it in clear
  LoginOnly,     // the login encrypted, then clear
  Whole,         // the whole connection encrypted
};
std::string ServerEncryptionText(TServerEncryption e);

enum class TCertificateProblem {
  None,
  UntrustedIssuer,  // issued by an authority this computer does not trust
  SelfSigned,
  OtherHost,  // made out to another host name
  Expired,
  NotYetValid,
  NotThePinned,  // another certificate than the pinned one
  Other,
};
// "it is self-signed", "it was issued for another host name", ...
std::string CertificateProblemText(TCertificateProblem p);

struct TServerCertificate {
  std::string subject, issuer;
  std::string validFrom, validUntil;  // "2025-01-31 12:00:00 UTC"
  std::string sha256;                 // "AB:CD:..."
  std::string pem;                    // the certificate, to pin it
};

struct TCertificateCheck {
  bool fetched = false;
  std::string failure;  // why no certificate was fetched
  TServerCertificate certificate;
  TCertificateProblem problem = TCertificateProblem::None;
  std::string detail;  // the verifier's own words
};

// The TCP port of the server: the address's, else the one the SQL Server Browser of the host
// gives for the instance, else 1433. 0 with error when the Browser does not answer.
int ServerPort(const TServerAddress& address, std::string& error);

TServerEncryption AskServerEncryption(const TServerAddress& address);

// Fetches the certificate and checks it against authorities (a file; empty: the system's, as
// $SSL_CERT_FILE or OpenSSL's default names them). pinned: authorities is the pinned certificate,
// whose own host names do not matter. hostName: the name the certificate must carry (the
// address's host when empty).
TCertificateCheck CheckServerCertificate(const TServerAddress& address,
                                         const std::string& authorities, bool pinned,
                                         const std::string& hostName);
