// Child processes. A program is started by its absolute path with an argument vector,
// never through a shell, so no argument can change what runs. Three ways to run one:
// capture its output, stream its output under a time limit, or start it and let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

// The Windows creation flag that keeps a console program from flashing up a console
// window. The Windows implementation hands it to process creation; POSIX has no
// console windows and ignores it.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

struct ProcessSpec {
  std::filesystem::path program;  // absolute; a relative path is refused
  std::vector<std::string> args;  // after the program's own name
  std::uint32_t windows_creation_flags = kCreateNoWindow;
};

enum class ProcessError {
  StartFailed,  // not absolute, not there, not executable, or no resources
  WaitFailed,   // the end could not be observed, or the program ended by a signal
  TimedOut,     // still running at the limit; it has been killed with its group
};

// An exit code as Windows reports it: the full 32 bits (POSIX delivers the low 8).
using ExitCode = std::uint32_t;

struct CapturedOutput {
  ExitCode exit_code;
  std::string output;  // standard output, raw bytes
};

// Called with each piece of standard output as it arrives, at most 4096 bytes each.
using OutputSink = std::function<void(std::string_view piece)>;

// Runs the program with standard input and standard error discarded, hands its
// standard output to `on_output` and waits for it to exit, all within `limit`
// counted from the start. A read that fails ends the reading; the wait goes on.
std::expected<ExitCode, ProcessError> run_streamed(const ProcessSpec& spec,
                                                   std::chrono::milliseconds limit,
                                                   const OutputSink& on_output);

// Starts the program with the standard streams inherited and does not wait for it;
// it outlives this process and is never left behind as a zombie. True once it runs.
bool start_detached(const ProcessSpec& spec);

// The path of this process's own executable file.
std::optional<std::filesystem::path> running_executable();

// The command line the Windows implementation passes to process creation: the
// program quoted, each argument quoted and escaped where needed so that the
// standard Windows argument parser gives back exactly the same vector.
std::string windows_command_line(const ProcessSpec& spec);

// The three operations as an interface, so that callers can be given a runner that
// observes or adapts them (tests); the defaults are the functions above.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual std::expected<ExitCode, ProcessError> stream(const ProcessSpec& spec,
                                                       std::chrono::milliseconds limit,
                                                       const OutputSink& on_output);
  virtual bool start_detached(const ProcessSpec& spec);

  // stream, collecting the whole output.
  std::expected<CapturedOutput, ProcessError> capture(const ProcessSpec& spec,
                                                      std::chrono::milliseconds limit);
};

// The runner that starts real processes.
ProcessRunner& system_process_runner();

}  // namespace vt::platform
