// Stand-in programs for tests: links to vt-standin (standin_program.cpp) placed at
// the paths where the code under test expects real programs, told per test what to
// print and how to exit, and recording every argument vector they receive. Tests
// that use them are built with VT_STANDIN, the path of vt-standin.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace vt::testing {

struct StandinAct {
  std::vector<std::string> pieces{};
  double pause_seconds = 0;
  bool hang = false;
  std::uint32_t exit_code = 0;
};

class Standins {
 public:
  // Puts a stand-in at `path` (creating folders), acting as told.
  void install(const std::filesystem::path& path, const StandinAct& act = {}) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    std::filesystem::create_symlink(VT_STANDIN, path);
    set_act(path, act);
  }

  void set_act(const std::filesystem::path& path, const StandinAct& act) {
    // Pieces travel as byte values, so that they can hold invalid UTF-8.
    std::vector<std::vector<std::uint8_t>> pieces;
    for (const std::string& piece : act.pieces) pieces.emplace_back(piece.begin(), piece.end());
    const nlohmann::json config = {{"log", log_path().string()},
                                   {"pieces", pieces},
                                   {"pause", act.pause_seconds},
                                   {"hang", act.hang},
                                   {"exit", act.exit_code}};
    std::ofstream(path.string() + ".json") << config.dump();
  }

  // Each call so far: {"program": file name, "args": [...]}.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  // For programs started without waiting: the calls once there are `count` of them.
  std::vector<nlohmann::json> await_calls(std::size_t count) const {
    for (int i = 0; i < 500 && calls().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls();
  }

  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  std::filesystem::path log_path() const { return dir_.path() / "calls.jsonl"; }
  TempDir dir_;
};

// The system runner, reporting a stand-in's full 32-bit exit code and remembering
// the ProcessSpec of every program it was asked to start.
class StandinRunner : public platform::ProcessRunner {
 public:
  std::expected<platform::ExitCode, platform::ProcessError> stream(
      const platform::ProcessSpec& spec, std::chrono::milliseconds limit,
      const platform::OutputSink& on_output) override {
    remember(spec);
    const std::filesystem::path exit_file = spec.program.string() + ".exit";
    std::filesystem::remove(exit_file);
    auto code = ProcessRunner::stream(spec, limit, on_output);
    std::ifstream wide(exit_file);
    platform::ExitCode full = 0;
    if (code && wide >> full) {
      EXPECT_EQ(full & 0xFF, *code);
      return full;
    }
    return code;
  }

  bool start_detached(const platform::ProcessSpec& spec) override {
    remember(spec);
    return ProcessRunner::start_detached(spec);
  }

  std::vector<platform::ProcessSpec> specs() const {
    std::lock_guard lock(mutex_);
    return specs_;
  }

 private:
  void remember(const platform::ProcessSpec& spec) {
    std::lock_guard lock(mutex_);
    specs_.push_back(spec);
  }

  mutable std::mutex mutex_;
  std::vector<platform::ProcessSpec> specs_;
};

}  // namespace vt::testing
