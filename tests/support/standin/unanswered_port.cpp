/*
 * Binds a loopback TCP socket to a port the system chooses and keeps it open. A Silent port also
 * listens, so clients connect but get no answer; a Refusing port only binds, so connects are
 * refused. Any failed step closes the socket before throwing.
 */
#include "unanswered_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

TUnansweredPort::TUnansweredPort(Kind kind) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (kind == Kind::Silent && ::listen(fd_, 4) != 0)) {
    // errno is saved before Close, since close may overwrite it.
    const int error = errno;
    Close();
    throw std::runtime_error(std::string("holding a loopback port: ") + std::strerror(error));
  }
  // getsockname filled in the port the system chose for the bind to port 0.
  port_ = ntohs(address.sin_port);
}

TUnansweredPort::~TUnansweredPort() { Close(); }

void TUnansweredPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
