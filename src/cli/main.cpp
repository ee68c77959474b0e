// krt-archive: inspect, verify, extract and pack archives without the desktop program; back up,
// restore and test-restore company databases for scheduled and scripted runs.

#include <cstring>
#include <exception>
#include <iostream>

#include "cli/files/file_commands.h"
#include "cli/report/status_command.h"
#include "cli/server/server_commands.h"
#include "common/os/process.h"
#include "common/os/stop_requests.h"
#include "session/version_text.h"

namespace {

// "krt-archive --quiet backup ..." names its command after an option: the command goes first,
// the rest keeps its order. Only flags may come before it (a word after an option that takes a
// value could be that value); the file commands take their options anywhere already.
void PutCommandFirst(int argc, char** argv) {
  int first = 1;
  while (first < argc && argv[first][0] == '-' && std::strcmp(argv[first], "--") != 0) ++first;
  if (first == 1 || first == argc) return;
  if (!IsServerCommand(argv[first]) && std::strcmp(argv[first], "status") != 0) return;
  char* command = argv[first];
  for (int j = first; j > 1; --j) argv[j] = argv[j - 1];
  argv[1] = command;
}

}  // namespace

int main(int argc, char** argv) {
  os::DisableCoreDumps();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // krt-archive keeps no settings file of its own.
    std::cout << VersionText("krt-archive", {});
    return std::cout.flush() ? 0 : 1;
  }
  // Before the first thread: a stop request only sets a flag that the commands poll.
  stop_requests::StartWatching(
      "krt-archive: stopping at the next safe point; nothing unfinished will be left\n");
  PutCommandFirst(argc, argv);
  const bool server = argc > 1 && IsServerCommand(argv[1]);
  const bool status = argc > 1 && std::strcmp(argv[1], "status") == 0;
  int rc = 1;
  bool stopped = false;
  try {
    const TCliOutput io{std::cout, std::cerr};
    rc = server   ? RunServerCommand(argc, argv, io)
         : status ? RunStatusCommand(argc, argv, io)
                  : RunCli(argc, argv, io);
  } catch (const TStoppedOnRequest&) {
    // The run recorded and said what the stop changed; what it made went as it unwound.
    stopped = true;
  } catch (const std::exception& e) {
    // Outputs are removed by their own guards while this unwinds.
    std::cerr << "krt-archive: " << e.what() << '\n';
  }
  // A server run that ended before it saw the stop keeps its outcome; the other commands have
  // no outcome worth keeping once stopped, and have left no unfinished file when they return.
  if (!server && stop_requests::Requested()) {
    std::cerr << "krt-archive: stopped on request by " << stop_requests::RequestName()
              << "; no unfinished file was left\n";
    stopped = true;
  }
  std::cout.flush();
  if (stopped) stop_requests::EndAsRequested();
  return rc;
}
