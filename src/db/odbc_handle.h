#pragma once
// One ODBC handle (environment, connection or statement), freed on destruction, and the
// diagnostics that the driver attached to it.

#include <odbc_api.h>

#include <string>
#include <vector>

class TDbError;

struct TOdbcDiag {
  std::string sqlState;
  int nativeError = 0;
  std::string message;  // UTF-8
};

class TOdbcHandle {
 public:
  TOdbcHandle() = default;
  // Allocates a handle of type under parent; throws TDbError on failure.
  TOdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
  ~TOdbcHandle() { Reset(); }
  TOdbcHandle(TOdbcHandle&& other) noexcept;
  TOdbcHandle& operator=(TOdbcHandle&& other) noexcept;
  TOdbcHandle(const TOdbcHandle&) = delete;
  TOdbcHandle& operator=(const TOdbcHandle&) = delete;

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  void Reset();

  // Every diagnostic record now attached to the handle.
  std::vector<TOdbcDiag> Diagnostics() const;

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

inline bool OdbcOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A driver's message without the driver-manager and driver prefixes such as
// "[unixODBC][FreeTDS][SQL Server]", which say nothing to the user: the server's own text.
std::string StripVendorPrefixes(std::string text);

// An error made of the records (the first one's SQLSTATE and number, every message), with
// secret removed from the texts; fallback when there are no records.
TDbError MakeDbError(const std::vector<TOdbcDiag>& records, const std::string& fallback,
                     const std::string& secret = {});
