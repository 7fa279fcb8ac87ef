#include "platform/process.hpp"

#include "base/error.hpp"

namespace vt::platform {

std::string windows_command_line(const ProcessSpec& spec) {
  // Windows paths cannot hold quotes, and the parser reads the program name up to the
  // closing quote without escapes.
  const std::u8string program = spec.program.u8string();
  std::string line(1, '"');
  line.append(program.begin(), program.end());
  line += '"';
  for (const std::string& arg : spec.args) {
    line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal unless they precede a quote: then each is doubled,
      // and the quote itself is escaped.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');  // they precede the closing quote
    line += '"';
  }
  return line;
}

std::expected<ExitCode, ProcessError> ProcessRunner::stream(const ProcessSpec& spec,
                                                            std::chrono::milliseconds limit,
                                                            const OutputSink& on_output) {
  return run_streamed(spec, limit, on_output);
}

bool ProcessRunner::start_detached(const ProcessSpec& spec) {
  return platform::start_detached(spec);
}

std::expected<CapturedOutput, ProcessError> ProcessRunner::capture(
    const ProcessSpec& spec, std::chrono::milliseconds limit) {
  std::string output;
  auto code = stream(spec, limit, [&](std::string_view piece) { output.append(piece); });
  if (!code) return base::fail(std::move(code.error()));
  return CapturedOutput{*code, std::move(output)};
}

ProcessRunner& system_process_runner() {
  static ProcessRunner runner;
  return runner;
}

}  // namespace vt::platform
