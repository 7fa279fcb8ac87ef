/*
 * Checks process launching on Windows by running a helper executable found beside the test binary,
 * whose first argument selects its behaviour. Captured runs cover arguments and exit codes,
 * streamed runs cover chunked output, time-outs and start failures, and a detached run is observed
 * through a marker file.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;

std::filesystem::path standin() {
  return running_executable()->parent_path() / "vt_windows_standin.exe";
}

ProcessSpec standin(std::vector<std::string> args) {
  return {standin(), std::move(args)};
}

TEST(WindowsProcess, ArgumentsReachTheProgramExactly) {
  const std::vector<std::string> args = {
      "plain",   "with space", "",          "quote\"inside", "\"",          "trailing\\",
      "two\\\\", "a\\\"b",     "tab\there", "new\nline",     "caf\xc3\xa9", "\\\\server\\share\\",
  };
  std::vector<std::string> call = {"args"};
  call.insert(call.end(), args.begin(), args.end());
  // The helper is expected to print what follows "args" as a JSON array, so empty strings and
  // newlines survive the trip back for comparison.
  const auto result = system_process_runner().capture(standin(call), 20s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0u);
  EXPECT_EQ(nlohmann::json::parse(result->output).get<std::vector<std::string>>(), args);
}

TEST(WindowsProcess, ReportsTheWholeExitCode) {
  // 256 would turn into 0 if just the low eight bits were kept, and 0xC0000005 needs all 32 bits.
  for (const ExitCode code : {0u, 3u, 256u, 0xC0000005u}) {
    const auto result =
        system_process_runner().capture(standin({"exit", std::to_string(code)}), 20s);
    ASSERT_TRUE(result.has_value()) << code;
    EXPECT_EQ(result->exit_code, code);
  }
}

TEST(WindowsProcess, StreamsOutputAsItArrives) {
  std::vector<std::string> pieces;
  const auto code = run_streamed(standin({"pieces", "3"}), 20s,
                                 [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_TRUE(code.has_value());
  EXPECT_GE(pieces.size(), 2u);  // paused between writes, so not one read
  // Where the output splits depends on timing, so the text is compared after joining.
  std::string whole;
  for (const auto& piece : pieces) whole += piece;
  EXPECT_EQ(whole, "piece 0\npiece 1\npiece 2\n");
}

TEST(WindowsProcess, ATimeOutEndsTheProgramAndWhatItStarted) {
  std::string output;
  const auto code =
      run_streamed(standin({"parent"}), 3s, [&](std::string_view piece) { output.append(piece); });
  ASSERT_FALSE(code.has_value());
  EXPECT_EQ(code.error(), ProcessError::TimedOut);
  // The helper's output is its child's process id in decimal; std::stoul throws, failing the test,
  // if nothing arrived before the time-out.
  const DWORD child = std::stoul(output);
  HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, child);
  // A null handle is accepted as the child having gone already. Otherwise the handle becomes
  // signalled once the process ends.
  if (handle != nullptr) {
    EXPECT_EQ(::WaitForSingleObject(handle, 5000), WAIT_OBJECT_0) << "the child is still running";
    ::CloseHandle(handle);
  }
}

TEST(WindowsProcess, RefusesWhatCannotBeStarted) {
  EXPECT_EQ(run_streamed({"relative.exe", {}}, 5s, [](std::string_view) {}).error(),
            ProcessError::StartFailed);
  EXPECT_EQ(run_streamed({"C:\\no\\such.exe", {}}, 5s, [](std::string_view) {}).error(),
            ProcessError::StartFailed);
  EXPECT_FALSE(start_detached({"C:\\no\\such.exe", {}}));
}

TEST(WindowsProcess, DetachedProgramRunsOnItsOwn) {
  const auto marker = std::filesystem::temp_directory_path() / "vt-detached-marker";
  // A marker left by an earlier run would satisfy the wait below before the program had done
  // anything.
  std::filesystem::remove(marker);
  ASSERT_TRUE(start_detached(standin({"touch", marker.string()})));
  // The program runs on its own time, which a loaded machine can make long.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace vt::platform
