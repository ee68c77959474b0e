#pragma once
// The few network calls the program makes itself (the drivers make their own): a TCP connection
// to a server and one UDP question and answer. network_posix.cpp and network_win32.cpp, one of
// which the build picks. Every wait is bounded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace os {

class TTcpConnection {
 public:
  TTcpConnection() = default;
  ~TTcpConnection();
  TTcpConnection(const TTcpConnection&) = delete;
  TTcpConnection& operator=(const TTcpConnection&) = delete;

  // Connects to host (a name or an address) at port within timeoutMs; false with the reason in
  // error.
  bool Connect(const std::string& host, int port, int timeoutMs, std::string& error);
  bool SendAll(const void* data, size_t size);
  // Reads exactly size bytes, waiting at most timeoutMs for each part; false on end, error or
  // time-out.
  bool ReceiveAll(void* data, size_t size, int timeoutMs);

 private:
  intptr_t socket_ = -1;
};

// Sends request to host:port over UDP and waits up to timeoutMs for one answer.
std::optional<std::string> AskOverUdp(const std::string& host, int port, const std::string& request,
                                      int timeoutMs);

}  // namespace os
