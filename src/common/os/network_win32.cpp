#include "common/os/network.h"

// The Windows build checks no server certificate itself (it has no TLS library of its own
// here): the connection calls report that they cannot reach the server, and the messages fall
// back to what the driver said.
namespace os {

TTcpConnection::~TTcpConnection() = default;

bool TTcpConnection::Connect(const std::string&, int, int, std::string& error) {
  error = "this build makes no network connections of its own";
  return false;
}

bool TTcpConnection::SendAll(const void*, size_t) { return false; }

bool TTcpConnection::ReceiveAll(void*, size_t, int) { return false; }

std::optional<std::string> AskOverUdp(const std::string&, int, const std::string&, int) {
  return std::nullopt;
}

}  // namespace os
