/*
 * Runs real system programs through the process layer and checks what comes back: output, exit
 * codes, refusals, time-outs and detachment. Most tests go through the shared runner's capture,
 * which is built on run_streamed; those about piece size and time limits call run_streamed
 * directly. The last test only builds Windows command lines as text, so it needs no Windows.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../../tests/support/temp_dir.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec sh(std::string script) {
  return {"/bin/sh", {"-c", std::move(script)}};
}

TEST(Process, CapturesOutputAndExitCodeWithArgumentsPassedVerbatim) {
  // No shell sits between us and the program: quotes, blanks and $ reach it as given.
  const ProcessSpec spec{"/usr/bin/printf", {"[%s]", "a b", "\"q\"", "$HOME", ""}};
  // printf repeats its format for each argument, so every argument gets its own brackets; the
  // final [] proves that the empty one was passed on and not dropped.
  const auto result = system_process_runner().capture(spec, 10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "[a b][\"q\"][$HOME][]");
  EXPECT_EQ(result->exit_code, 0u);

  const auto code = system_process_runner().capture(sh("echo out; echo err >&2; exit 3"), 10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->output, "out\n");  // standard error is discarded
  EXPECT_EQ(code->exit_code, 3u);
}

// cat ends only when its input does. With an inherited terminal it would wait until the limit, and
// capture would return an error instead of a value.
TEST(Process, StandardInputIsEmpty) {
  const auto result = system_process_runner().capture({"/bin/cat", {}}, 10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "");
}

TEST(Process, RefusesWhatCannotBeStarted) {
  const std::vector<ProcessSpec> specs = {
      {"sh", {"-c", "true"}},  // relative: never looked up on PATH
      {"/nonexistent/program", {}},
      {"/etc/hostname", {}},  // not executable
  };
  for (const ProcessSpec& spec : specs) {
    EXPECT_EQ(system_process_runner().capture(spec, 10s).error(), ProcessError::StartFailed)
        << spec.program;
    EXPECT_FALSE(start_detached(spec)) << spec.program;
  }
}

TEST(Process, AProgramEndedByASignalHasNoExitCode) {
  EXPECT_EQ(system_process_runner().capture(sh("kill -9 $$"), 10s).error(),
            ProcessError::WaitFailed);
}

TEST(Process, StreamsPiecesOfAtMost4096Bytes) {
  std::string joined;
  std::size_t largest = 0;
  const auto code =
      run_streamed(sh("head -c 20000 /dev/zero | tr '\\0' x"), 10s, [&](std::string_view piece) {
        joined.append(piece);
        // 20000 bytes cannot fit in one 4096-byte buffer, so at least five pieces must arrive, and
        // their order is checked by joining them.
        largest = std::max(largest, piece.size());
      });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(joined, std::string(20000, 'x'));
  EXPECT_LE(largest, 4096u);
}

// The state letter follows the program name, which stands in parentheses and may itself hold
// blanks or parentheses, hence the search from the right. In "42 (a) b) Z" the last parenthesis is
// at index 8 and the state at 10. A zombie counts as gone: it is dead and merely waits to be
// reaped.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  const auto close = fields.rfind(')');
  return !stat || close == std::string::npos || fields.substr(close + 2, 1) == "Z";
}

TEST(Process, TimeOutKillsTheProgramAndWhatItStarted) {
  // The program starts a child and prints its pid, then hangs both on reading and on
  // exiting; at the limit the whole group goes.
  std::string output;
  const auto code = run_streamed(sh("sleep 30 & echo $!; wait"), 300ms,
                                 [&](std::string_view piece) { output.append(piece); });
  EXPECT_EQ(code.error(), ProcessError::TimedOut);
  // The output is the pid and a line break, at which stoi stops.
  const pid_t child = std::stoi(output);
  // run_streamed reaps only the shell. The sleep it started is killed with the group but may take
  // a moment to vanish, so it gets up to 100 rounds of 10 ms.
  for (int i = 0; i < 100 && !process_gone(child); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_gone(child));

  // Output closed, but the program does not exit: the wait is under the same limit.
  EXPECT_EQ(run_streamed(sh("exec >&-; sleep 30"), 300ms, [](std::string_view) {}).error(),
            ProcessError::TimedOut);
}

TEST(Process, DetachedProgramRunsOnAsAnOrphan) {
  testing::TempDir dir;
  const auto marker = dir.path() / "parent";
  // The script writes to a temporary name and renames it, so the marker never exists half written
  // and the loop below can take its presence as the end of the write.
  ASSERT_TRUE(start_detached(sh("echo $PPID > '" + marker.string() + ".tmp'; mv '" +
                                marker.string() + ".tmp' '" + marker.string() + "'")));
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(10ms);
  std::ifstream in(marker);
  pid_t parent = 0;
  ASSERT_TRUE(in >> parent);
  // The shell's parent is the short-lived middle process or whoever adopted the shell afterwards,
  // but not this process.
  EXPECT_NE(parent, ::getpid());
}

TEST(Process, WindowsCommandLineQuotesByTheStandardRules) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The fourth case shows the doubling: two backslashes before a quote become 2 * 2 + 1 = 5, the
  // last one escaping the quote. In the fifth, a trailing backslash is doubled only where a blank
  // forces quotes, since only there does it precede the closing quote.
  const std::vector<Case> cases = {
      {{"query", "Apple Mobile Device Service"},
       R"("C:\sc.exe" query "Apple Mobile Device Service")"},
      {{"url.dll,FileProtocolHandler", "https://x/a b"},
       R"("C:\sc.exe" url.dll,FileProtocolHandler "https://x/a b")"},
      {{"say \"hi\""}, R"("C:\sc.exe" "say \"hi\"")"},
      {{"a\\b", "a\\\\\"b", "tail\\ "}, R"("C:\sc.exe" a\b "a\\\\\"b" "tail\ ")"},
      {{"end\\", "end \\"}, R"("C:\sc.exe" end\ "end \\")"},
      {{""}, R"("C:\sc.exe" "")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_command_line({"C:\\sc.exe", c.args}), c.line);
  }
}

}  // namespace
}  // namespace vt::platform
