// vt-windows-standin: a small Windows program that the Windows tests start. Its first
// argument says what to do:
//   args          print the arguments after "args", as the standard parser reads
//                 them from the command line, as a JSON array
//   exit <n>      exit with code n (all 32 bits)
//   pieces <n>    print "piece <i>\n" n times, pausing between them
//   parent        start "sleep" as a child, print the child's process id, then sleep
//   sleep         sleep until killed
//   touch <path>  create the file: written aside and renamed into place, so that it
//                 never shows while this program still has it open
//   lock <path> <end>  take the file lock on path, print "locked", and once the file
//                 end exists, terminate itself (exit code 9) without letting go
//   instance <name> <end>  claim the instance mutex: print "taken" and exit when another
//                 holds it, else print "claimed" and go on as lock does
// Copied under another name (sc.exe, winget.exe, msiexec.exe, ...) it stands in for
// that program: it appends {"program", "args"} as one JSON line to the file that
// VT_STANDIN_LOG names, prints VT_STANDIN_OUTPUT and exits with VT_STANDIN_EXIT
// (default 0).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/file_lock.hpp"
#include "platform/instance_mutex_windows.hpp"
#include "platform/wide_text.hpp"

namespace {

void print(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::wstring env(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// Waits for the file `end`, then ends at once with exit code 9, letting go of nothing
// itself, as a crash would.
[[noreturn]] void terminate_once_there(const std::filesystem::path& end) {
  while (!std::filesystem::exists(end)) ::Sleep(10);
  ::TerminateProcess(::GetCurrentProcess(), 9);
  ::ExitProcess(9);
}

// Acts as the program whose name it was started under.
int stand_in(const std::filesystem::path& me, int argc, wchar_t** argv) {
  using vt::platform::utf8_from_wide;
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(utf8_from_wide(argv[i]));
  const nlohmann::json call = {{"program", utf8_from_wide(me.filename().native())}, {"args", args}};
  std::ofstream(std::filesystem::path(env(L"VT_STANDIN_LOG")), std::ios::app)
      << call.dump() << '\n';
  print(utf8_from_wide(env(L"VT_STANDIN_OUTPUT")));
  const std::wstring code = env(L"VT_STANDIN_EXIT");
  ::ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::stoul(code)));
}

}  // namespace

int main() {
  using vt::platform::utf8_from_wide;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 125;
  wchar_t own[MAX_PATH];
  const std::filesystem::path me(std::wstring(own, ::GetModuleFileNameW(nullptr, own, MAX_PATH)));
  if (me.filename() != L"vt_windows_standin.exe") return stand_in(me, argc, argv);
  if (argc < 2) return 125;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    nlohmann::json args = nlohmann::json::array();
    for (int i = 2; i < argc; ++i) args.push_back(utf8_from_wide(argv[i]));
    print(args.dump());
  } else if (mode == L"exit" && argc > 2) {
    ::ExitProcess(static_cast<UINT>(std::stoul(argv[2])));
  } else if (mode == L"pieces" && argc > 2) {
    for (int i = 0, n = std::stoi(argv[2]); i < n; ++i) {
      print("piece " + std::to_string(i) + "\n");
      ::Sleep(50);
    }
  } else if (mode == L"parent") {
    std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(argv[0], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
      return 124;
    print(std::to_string(info.dwProcessId) + "\n");
    ::Sleep(INFINITE);
  } else if (mode == L"sleep") {
    ::Sleep(INFINITE);
  } else if (mode == L"lock" && argc > 3) {
    const auto lock = vt::platform::FileLock::take(argv[2], vt::base::Deadline::after({}));
    if (!lock) return 123;
    print("locked\n");
    terminate_once_there(argv[3]);
  } else if (mode == L"instance" && argc > 3) {
    const auto instance = vt::platform::InstanceMutex::claim(argv[2]);
    print(instance ? "claimed\n" : "taken\n");
    if (instance) terminate_once_there(argv[3]);
  } else if (mode == L"touch" && argc > 2) {
    const std::filesystem::path path(argv[2]);
    std::filesystem::path part = path;
    part += L".part";
    std::ofstream(part) << "started";
    std::error_code failed;
    std::filesystem::rename(part, path, failed);
    if (failed) return 122;
  } else {
    return 126;
  }
  return 0;
}
