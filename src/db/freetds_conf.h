#pragma once
// A freetds.conf section of one connection: the only way to give the FreeTDS ODBC driver a CA
// file (it ignores one in the connection string). FreeTDS finds the file through the variable
// FREETDSCONF, which it reads at each connect. Changing the environment while another thread
// reads it is undefined, so the variable is set once, before main, to a file in a folder whose
// name is random and private to this process; the folder and the file exist only while a
// connection that needs them is being made, one at a time.

#include <mutex>
#include <string>
#include <vector>

class TFreeTdsSection {
 public:
  // The name the ODBC string gives in Servername=.
  static constexpr const char* kName = "krt";

  // Writes [krt] with lines (owner-only, created exclusively, never through a link) and holds
  // every other such connection back until it goes. Throws TDbError when the file cannot be made.
  explicit TFreeTdsSection(const std::vector<std::string>& lines);
  // Removes the file and its folder.
  ~TFreeTdsSection();
  TFreeTdsSection(const TFreeTdsSection&) = delete;
  TFreeTdsSection& operator=(const TFreeTdsSection&) = delete;

  // The file FREETDSCONF names; empty when it could not be reserved.
  static std::string FilePath();

 private:
  std::unique_lock<std::mutex> lock_;
  std::string folder_, file_;
};
