// vt-standin: stands in for a system program (sc.exe, winget, xdg-open, ...) in tests.
// Tests link it under the program's name; it reads what to do from the JSON file
// beside that name plus ".json":
//   {"log": path, "pieces": [[byte, ...], ...], "pause": seconds, "hang": bool, "exit": code}
// It appends one JSON line {"program", "args"} to the log, writes each piece to
// standard output (pausing after each), hangs when told to, and exits with the code.
// A Windows exit code is 32 bits and a POSIX one 8, so the full code is also left in
// "<name>.exit" for the test's process runner to report.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

int main(int argc, char** argv) {
  using nlohmann::json;
  const std::string me = argv[0];
  std::ifstream config(me + ".json");
  const json act = json::parse(config, nullptr, false);
  if (act.is_discarded()) return 125;

  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  const json call = {{"program", std::filesystem::path(me).filename().string()}, {"args", args}};
  std::ofstream(act["log"].get<std::string>(), std::ios::app) << call.dump() << '\n';

  const auto pause = std::chrono::duration<double>(act.value("pause", 0.0));
  for (const auto& piece : act.value("pieces", json::array())) {
    const auto bytes = piece.get<std::vector<unsigned char>>();
    if (::write(1, bytes.data(), bytes.size()) < 0) return 124;
    std::this_thread::sleep_for(pause);
  }
  if (act.value("hang", false)) std::this_thread::sleep_for(std::chrono::hours(1));

  const auto code = act.value("exit", std::uint32_t{0});
  std::ofstream(me + ".exit") << code;
  return static_cast<int>(code & 0xFF);
}
