#pragma once
// A stand-in server with company databases made to measure, for the configuration flow and its
// window, and the working state put back as a fresh process has it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin.h"
#include "temp_folder.h"

// One company database to create on the stand-in.
struct SeedDatabase {
  std::string name;
  std::map<std::string, std::string> settings;  // rows of the settings table; none: no table
  std::optional<std::vector<std::pair<int, std::string>>> versions;  // nullopt: no table
};

// A stand-in of its own with the given databases; the built-in connection strings point at it.
class ConfigServer {
 public:
  explicit ConfigServer(const std::vector<SeedDatabase>& databases);
  TStandin& Standin() { return *standin_; }
  std::string ServerText() const { return standin_->ServerText(); }
  void Run(const std::string& sql);
  static constexpr const char* kUser = "sa";
  static constexpr const char* kPassword = "standin";

 private:
  TTempDir dir_;
  std::unique_ptr<TStandin> standin_;
};

// Arms the stand-in's failure injection for the next `times` logins (standin-faults.json).
void RefuseNextLogins(ConfigServer& server, int times);

// The working state back to what a fresh process has.
void ResetWorkingState();
