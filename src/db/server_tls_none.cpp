#include "db/server_tls.h"

// A build without a TLS library of its own cannot fetch the certificate; the messages then give
// what the driver said.
TCertificateCheck HandshakeAndCheck(TPreloginChannel&, const std::string&, const std::string&,
                                    bool) {
  TCertificateCheck check;
  check.failure = "this build cannot fetch the server's certificate";
  return check;
}
