#pragma once
// A second client that calls itself the product (its program name begins with "kervolund"), as
// a running product client does, over plain ODBC through FreeTDS.

#include <memory>
#include <string>

class TProductSession {
 public:
  // login "user:password"; the password may hold characters that need ODBC quoting.
  explicit TProductSession(int port, const std::string& login = "sa:standin");
  ~TProductSession();
  TProductSession(const TProductSession&) = delete;
  TProductSession& operator=(const TProductSession&) = delete;
  bool Connected() const { return connected_; }

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  bool connected_ = false;
};
