/*
 * Starts the program with CreateProcessW from a command line quoted so that the argument parsing
 * rebuilds each argument as it was given. Its standard input is on NUL, and its output and error
 * go to two pipes of which it inherits only the write ends. A second thread drains the error pipe
 * while this thread hands the standard output to the sink. When the output ends, this thread waits
 * for the program, joins the reader thread and takes the exit code. A sink that refuses output
 * terminates the program, and its remaining output is then still read and dropped.
 */
#include <windows.h>

#include <thread>

#include "common/os/child_process.h"
#include "common/os/wide_text.h"

namespace os {

namespace {

constexpr size_t kErrorsKept = 64 * 1024;

class THandle {
 public:
  THandle() = default;
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE& Ref() { return handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocates text itself and returns its length in characters; a code with no
  // message reads as "error " followed by the number, and the CRLF that ends system messages is
  // stripped below.
  std::string out = n ? Narrow(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// A pipe whose write end the program inherits.
bool MakePipe(THandle& readEnd, THandle& writeEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&readEnd.Ref(), &writeEnd.Ref(), &inherit, 0)) return false;
  // Both ends start inheritable through the attributes; the read end is then made private, so the
  // program holds only the write end and the pipe breaks when it exits.
  return ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

TChildOutcome RunChild(const std::vector<std::string>& args, const TOutputSink& output) {
  TChildOutcome outcome;
  if (args.empty()) {
    outcome.error = "no program";
    return outcome;
  }
  THandle outRead, outWrite, errRead, errWrite, nul;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opened with inheritable attributes so that the program can use it as its standard input.
  nul.Ref() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) ||
      nul.Get() == INVALID_HANDLE_VALUE) {
    outcome.error = ErrorText(::GetLastError());
    return outcome;
  }
  std::wstring commandLine;
  // With no application name, CreateProcessW takes the first token of this line as the program and
  // searches for it; the line must be writable, which is why data() is passed.
  for (const auto& a : args) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION process{};
  // TRUE lets the program inherit every inheritable handle, here NUL and the two write ends.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    outcome.error = "cannot start " + args[0] + ": " + ErrorText(::GetLastError());
    return outcome;
  }
  THandle processHandle, threadHandle;
  processHandle.Ref() = process.hProcess;
  threadHandle.Ref() = process.hThread;
  // ReadFile reports the end after the program exits only once the parent has closed its own write
  // ends.
  outWrite.Close();
  errWrite.Close();
  nul.Close();
  outcome.started = true;

  // The error output is drained beside the standard output, so neither pipe fills and stalls
  // the program.
  std::string errors;
  std::thread errorReader([&] {
    char buffer[4096];
    DWORD n = 0;
    // ReadFile fails once every write end is closed and the pipe is broken, and that ends the
    // thread.
    while (::ReadFile(errRead.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      errors.append(buffer, n);
      if (errors.size() > kErrorsKept) errors.erase(0, errors.size() - kErrorsKept);
    }
  });
  bool ended = false;
  char buffer[64 * 1024];
  DWORD n = 0;
  // After ended is set, reads go on and are dropped until the pipe breaks.
  while (::ReadFile(outRead.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (!ended && !output(buffer, n)) {
      ended = true;
      ::TerminateProcess(processHandle.Get(), 1);
    }
  }
  ::WaitForSingleObject(processHandle.Get(), INFINITE);
  // The thread is joined before errors is moved, because the thread writes that string until its
  // loop ends and a joinable std::thread must not be destroyed.
  errorReader.join();
  outcome.errors = std::move(errors);
  DWORD code = 0;
  ::GetExitCodeProcess(processHandle.Get(), &code);
  outcome.exitCode = static_cast<int>(code);
  // The exit code 1 passed to TerminateProcess is replaced by -1 here.
  if (ended) {
    outcome.exitCode = -1;
    outcome.error = args[0] + " was ended: its output could not be taken";
  }
  return outcome;
}

}  // namespace os
