/*
 * Carries out the TCP connection and the UDP question with POSIX sockets. Connect resolves the
 * host, tries each address with a non-blocking socket whose connect is bounded by poll, and keeps
 * the first that succeeds in socket_, which the destructor closes; SendAll and ReceiveAll use it
 * and so need a successful Connect first. Both poll before each send or receive and loop until
 * every byte has moved. AskOverUdp tries each address in turn and returns the first non-empty
 * answer.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/os/file_operations.h"
#include "common/os/network.h"

namespace os {

namespace {

struct TAddresses {
  addrinfo* list = nullptr;
  ~TAddresses() {
    if (list) ::freeaddrinfo(list);
  }
};

// An interrupted poll starts over with the full time-out. False on time-out or error.
bool WaitFor(int socket, short events, int timeoutMs) {
  pollfd p{socket, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// AF_UNSPEC asks for IPv4 and IPv6 addresses alike; the port goes in as its decimal text.
bool Resolve(const std::string& host, int port, int type, TAddresses& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &out.list);
  if (rc != 0) {
    error = "cannot find " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  return true;
}

}  // namespace

TTcpConnection::~TTcpConnection() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool TTcpConnection::Connect(const std::string& host, int port, int timeoutMs, std::string& error) {
  TAddresses addresses;
  if (!Resolve(host, port, SOCK_STREAM, addresses, error)) return false;
  // Preset so each failure after resolving returns a message; each address whose connect reports
  // an error adds its reason, so two refused addresses add two.
  error = "cannot connect to " + host + " port " + std::to_string(port);
  for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
    const int s =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    // A non-blocking connect usually returns EINPROGRESS; writability within timeoutMs ends it and
    // SO_ERROR tells whether it succeeded. Each address waits its own full time-out.
    bool connected = ::connect(s, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS && WaitFor(s, POLLOUT, timeoutMs)) {
      int failure = 0;
      socklen_t size = sizeof failure;
      connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
      if (failure != 0) {
        errno = failure;
        error += ": " + file_system::LastErrorText();
      }
    }
    if (connected) {
      socket_ = s;
      return true;
    }
    ::close(s);
  }
  return false;
}

bool TTcpConnection::SendAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitFor(static_cast<int>(socket_), POLLOUT, 15000)) return false;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE; each part waits
    // at most 15 s to be writable.
    const ssize_t n = ::send(static_cast<int>(socket_), p, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TTcpConnection::ReceiveAll(void* data, size_t size, int timeoutMs) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFor(static_cast<int>(socket_), POLLIN, timeoutMs)) return false;
    const ssize_t n = ::recv(static_cast<int>(socket_), p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed before size bytes came.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> AskOverUdp(const std::string& host, int port, const std::string& request,
                                      int timeoutMs) {
  TAddresses addresses;
  std::string error;
  if (!Resolve(host, port, SOCK_DGRAM, addresses, error)) return std::nullopt;
  for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    // Closes the socket whenever this address is left, by continue or by return.
    std::unique_ptr<int, void (*)(int*)> closer(new int(s), [](int* fd) {
      ::close(*fd);
      delete fd;
    });
    if (::sendto(s, request.data(), request.size(), 0, a->ai_addr, a->ai_addrlen) < 0) continue;
    if (!WaitFor(s, POLLIN, timeoutMs)) continue;
    // 65535 bytes holds any UDP answer; only the first datagram counts, and an empty one moves on
    // to the next address.
    std::string answer(65535, '\0');
    const ssize_t n = ::recv(s, answer.data(), answer.size(), 0);
    if (n <= 0) continue;
    answer.resize(static_cast<size_t>(n));
    return answer;
  }
  return std::nullopt;
}

}  // namespace os
