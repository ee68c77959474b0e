// No password may outlive the connection set-up in freed heap memory: every block the program
// frees while connecting is scanned for the password before it goes back to the allocator.

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/platform.h"
#include "session/connection.h"
#include "standin.h"

namespace {

// Every test password begins with this; a block holding it, or the first part of a password
// in UTF-16, is a leak. Long enough that the passwords never fit inside a string object.
constexpr char kMarker[] = "Zq7Marker";
constexpr char16_t kMarker16[] = u"Zq7Marker";

std::atomic<bool> gArmed{false};
std::atomic<int> gLeaks{0};
char gFirstLeak[96];

void Scan(void* p) {
  if (!p || !gArmed.load(std::memory_order_relaxed)) return;
  const size_t size = malloc_usable_size(p);
  const char* found = static_cast<const char*>(memmem(p, size, kMarker, sizeof(kMarker) - 1));
  if (!found) found = static_cast<const char*>(memmem(p, size, kMarker16, sizeof(kMarker16) - 2));
  if (!found) return;
  if (gLeaks.fetch_add(1) == 0) {
    const char* begin = static_cast<const char*>(p);
    const size_t n = std::min(size, sizeof(gFirstLeak) - 1);
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(begin[i]);
      gFirstLeak[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
  }
}

}  // namespace

// These are the allocation functions: their delete hands back what their new took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  // Cleared, so that what the driver's own allocations left in reused memory is never blamed on
  // the block's new owner.
  if (void* p = std::malloc(size ? size : 1)) return memset(p, 0, malloc_usable_size(p));
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  Scan(p);
  std::free(p);
}

namespace {

const std::string kUser = "krt";

class PasswordWipeTest : public ::testing::Test {
 protected:
  // Runs the connection set-up of the configuration window with the hook armed; returns the
  // number of freed blocks that still held the password.
  int LeaksWhileConnecting(TWorkingState& w, bool expectOpen) {
    gLeaks = 0;
    gArmed = true;
    std::string error;
    const bool opened = OpenWorkConnection(w, &error);
    DropConnection(w);
    gArmed = false;
    EXPECT_EQ(opened, expectOpen) << error;
    return gLeaks.load();
  }

  TTempDir dir_;
};

TEST_F(PasswordWipeTest, ConnectingLeavesNoPasswordInFreedMemory) {
  const std::string good = std::string(kMarker) + "-pass;wo'rd\"-0123456789";
  const std::string plain = std::string(kMarker) + "plainpassword0123456789";
  TStandin server(dir_ / "data",
                  {"--seed-demo", "--login", kUser + ":" + good, "--login", "p:" + plain});
  UseTestDeployment(server.ServerText(), kUser, good);

  const std::string accessFile = dir_ / "missing.mdb";
  const struct {
    const char* name;
    int dbType;
    bool builtIn;
    uint8_t pwdVer;
    std::string user;
    std::string password;
    bool opens;
  } cases[] = {
      {"own login, quoted password", 1, false, 1, kUser, good, true},
      {"own login, plain password", 1, false, 1, "p", plain, true},
      {"own login, wrong password", 1, false, 1, kUser, plain + "x", false},
      {"built-in string", 1, true, 1, "", "", true},
      {"alternate built-in string", 1, true, 2, "", "", true},
      {"Access with a user", 2, false, 1, "admin", good, false},
  };
  for (const auto& c : cases) {
    TWorkingState w;
    w.dbType = static_cast<TDbKind>(c.dbType);
    w.useBuiltInConnectionStrings = c.builtIn;
    w.connectionStringVersion = c.pwdVer;
    w.serverOrFile = c.dbType == 2 ? accessFile : server.ServerText();
    w.sqlLogin = c.user;
    w.sqlPassword = c.password;
    EXPECT_EQ(LeaksWhileConnecting(w, c.opens), 0) << c.name << ", first: " << gFirstLeak;
    SecureWipe(w.sqlPassword);
  }
}

}  // namespace
