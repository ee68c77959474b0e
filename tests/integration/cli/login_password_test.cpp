// Where the password of an explicit login comes from in a service: the credential systemd
// hands it, held to the same rule as a password file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "cli/server/server_login.h"
#include "standin.h"

namespace {

TEST(LoginPassword, ServiceCredentialComesBeforeTheEnvironment) {
  TTempDir dir("krt-credentials");
  const std::string credential = dir / "db-password";
  std::ofstream(credential) << "from-credential\n";
  setenv("CREDENTIALS_DIRECTORY", dir.Path().c_str(), 1);
  setenv("KRT_DB_PASSWORD", "from-environment", 1);

  chmod(credential.c_str(), 0400);
  EXPECT_EQ(ReadLoginPassword(std::nullopt), "from-credential");
  // A credential others may read is refused as a password file is.
  chmod(credential.c_str(), 0644);
  EXPECT_THROW(ReadLoginPassword(std::nullopt), TPasswordError);
  // Without the credential, the environment.
  std::remove(credential.c_str());
  EXPECT_EQ(ReadLoginPassword(std::nullopt), "from-environment");
  unsetenv("CREDENTIALS_DIRECTORY");
  unsetenv("KRT_DB_PASSWORD");
}

}  // namespace
