#pragma once
// A loopback port the system chose that no server answers on, held for the life of the object:
// either nobody listens (a connection is refused at once) or the port listens but never takes
// the connection (a client waits, as for a server that does not answer, until Close()).

#include <string>

class TUnansweredPort {
 public:
  enum class Kind { Refusing, Silent };
  explicit TUnansweredPort(Kind kind);
  ~TUnansweredPort();
  TUnansweredPort(const TUnansweredPort&) = delete;
  TUnansweredPort& operator=(const TUnansweredPort&) = delete;

  int Port() const { return port_; }
  // Data Source text for connection strings: "127.0.0.1,PORT".
  std::string ServerText() const { return "127.0.0.1," + std::to_string(port_); }
  // Lets the port go: a client still waiting on a silent port is reset.
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};
