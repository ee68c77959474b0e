#pragma once
// Inside the server probe: the TLS handshake carried in PRELOGIN packets and the check of the
// certificate, by the system's TLS library (server_tls_openssl.cpp, or server_tls_none.cpp where
// the build has none).

#include <functional>
#include <string>

#include "db/server_probe.h"

// send: one PRELOGIN packet's payload to the server; receive: the payload of the server's next
// PRELOGIN packet (false at the end).
struct TPreloginChannel {
  std::function<bool(const std::string&)> send;
  std::function<bool(std::string&)> receive;
};

TCertificateCheck HandshakeAndCheck(TPreloginChannel& channel, const std::string& hostName,
                                    const std::string& authorities, bool pinned);
