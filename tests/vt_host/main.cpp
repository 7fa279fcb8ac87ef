// vt-host: the command layer over standard input and output, for integration and page
// tests. One request per line {"id", "cmd", "args"} (or "bytes", an array of byte
// values, in place of "args"); one answer per line {"id", "ok"} or {"id", "err"};
// events as {"event", "payload"}. It exits once input ends and every call is answered.
//
//   vt-host [--windows-host DIR] [--time-limits FILE] [--page-key KEY]
//
// --windows-host runs Apple's-software commands through the Windows host logic over
// the programs under DIR, laid out as on a PC: DIR/Windows/System32/sc.exe,
// DIR/Windows/System32/WindowsPowerShell/v1.0/powershell.exe, DIR/Windows/explorer.exe,
// DIR/Windows/System32/rundll32.exe, and the local application-data folder DIR/Local
// with Microsoft/WindowsApps/winget.exe and the app packages under Packages. A Windows
// exit code has 32 bits and a POSIX one 8, so a program's full code is read from the
// file <program>.exit beside it when there is one (1060 for sc.exe, say).
//
// --time-limits replaces device time limits for the run: FILE is a JSON object of
// limits by name in milliseconds, e.g. {"read_back_pause": 0}.
//
// --page-key stands in for the shell's page bridge, with the bridge's own rules and KEY as
// the launch's key: a line {"id", "page": TEXT} carries the text of one call as the page
// posts it ({"key", "name", "args"}), and {"new_document": true} says that a new document
// has loaded, which starts without subscriptions. Events then go only to subscriptions,
// as {"event", "ids", "payload"}.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/host_software_windows.hpp"
#include "base/json_text.hpp"
#include "device/time_limits.hpp"
#include "shell/page_calls.hpp"

namespace {

using nlohmann::json;

class LineWriter {
 public:
  void write(const nlohmann::ordered_json& line) { write_text(vt::base::json_text(line)); }

  void write_text(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::cout << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

class LineResponder : public vt::app::Responder {
 public:
  LineResponder(json id, LineWriter& out, Outstanding& outstanding)
      : id_(std::move(id)), out_(out), outstanding_(outstanding) {
    outstanding_.add();
  }

 protected:
  // {"id": id, "ok" or "err": the answer}
  void deliver(bool ok, std::string value) override {
    std::string line = R"({"id":)" + vt::base::json_text(id_) + (ok ? R"(,"ok":)" : R"(,"err":)");
    line += value;
    line += '}';
    out_.write_text(line);
    outstanding_.done();
  }

 private:
  json id_;
  LineWriter& out_;
  Outstanding& outstanding_;
};

class LineEvents : public vt::app::EventSink {
 public:
  LineEvents(LineWriter& out, const vt::shell::PageCalls* page) : out_(out), page_(page) {}
  void emit(std::string_view event, json payload) override {
    if (page_ == nullptr) {
      out_.write({{"event", event}, {"payload", std::move(payload)}});
      return;
    }
    const std::vector<std::uint64_t> ids = page_->subscribers(event);
    if (!ids.empty()) out_.write({{"event", event}, {"ids", ids}, {"payload", std::move(payload)}});
  }

 private:
  LineWriter& out_;
  const vt::shell::PageCalls* page_;
};

class WideExitRunner final : public vt::platform::ProcessRunner {
 public:
  std::expected<vt::platform::ExitCode, vt::platform::ProcessError> stream(
      const vt::platform::ProcessSpec& spec, std::chrono::milliseconds limit,
      const vt::platform::OutputSink& on_output) override {
    auto code = ProcessRunner::stream(spec, limit, on_output);
    std::ifstream wide(spec.program.string() + ".exit");
    vt::platform::ExitCode full = 0;
    if (code && wide >> full && (full & 0xFF) == *code) return full;
    return code;
  }
};

std::shared_ptr<vt::app::HostSoftware> windows_host_under(const std::filesystem::path& root) {
  static WideExitRunner runner;
  const auto local = root / "Local";
  return vt::app::make_windows_host_software({
      .programs = vt::app::windows_programs(root / "Windows", local),
      .local_app_data = local,
      .service_answers = vt::app::usbmux_service_probe(),
      .limits = {},
      .runner = &runner,
  });
}

// The limits a --time-limits file names, or none when it cannot be used.
std::optional<vt::device::TimeLimits> read_time_limits(const char* path) {
  std::ifstream in(path);
  const auto limits = vt::device::time_limits_from_json(json::parse(in, nullptr, false));
  if (!limits) {
    std::cerr << "vt-host: " << path << ": " << limits.error().message << "\n";
    return std::nullopt;
  }
  return *limits;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<vt::device::ScopedTimeLimits> time_limits;
  std::shared_ptr<vt::app::HostSoftware> host = vt::app::native_host_software();
  std::optional<vt::shell::PageCalls> page;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--windows-host" && i + 1 < argc) {
      host = windows_host_under(std::filesystem::absolute(argv[++i]));
    } else if (arg == "--time-limits" && i + 1 < argc) {
      const auto limits = read_time_limits(argv[++i]);
      if (!limits) return 2;
      time_limits.emplace(*limits);
    } else if (arg == "--page-key" && i + 1 < argc) {
      page.emplace(argv[++i], std::vector{vt::shell::kListenCommand, vt::shell::kUnlistenCommand});
    } else {
      std::cerr << "usage: vt-host [--windows-host DIR] [--time-limits FILE] [--page-key KEY]\n";
      return 2;
    }
  }
  LineWriter out;
  Outstanding outstanding;
  LineEvents events(out, page ? &*page : nullptr);
  vt::app::AppState state;
  vt::app::Dispatcher dispatcher(vt::app::command_table(host), {state, events},
                                 vt::base::TaskPool::shared());

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const json request = json::parse(line, nullptr, false);
    if (page && request.is_object()) {
      if (const auto text = request.find("page"); text != request.end() && text->is_string()) {
        page->receive(
            text->get<std::string>(),
            std::make_shared<LineResponder>(request.value("id", json()), out, outstanding),
            &dispatcher);
        continue;
      }
      if (request.value("new_document", json()) == true) {
        page->clear_subscriptions();
        continue;
      }
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.write({{"error", "each line must be a JSON object with a string \"cmd\""}});
      continue;
    }
    vt::app::CommandCall call{
        request["cmd"].get<std::string>(), request.value("args", json::object()),
        std::make_shared<LineResponder>(request.value("id", json()), out, outstanding)};
    if (request.contains("bytes") && request["bytes"].is_array()) {
      vt::app::BytesPayload bytes;
      for (const auto& b : request["bytes"])
        bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
      call.payload = std::move(bytes);
    }
    dispatcher.handle(std::move(call));
  }
  outstanding.wait_all();
  return 0;
}
