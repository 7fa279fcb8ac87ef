// vt-host: the command layer over standard input and output, for integration and page
// tests. One request per line {"id", "cmd", "args"} (or "bytes", an array of byte
// values, in place of "args"); one answer per line {"id", "ok"} or {"id", "err"};
// events as {"event", "payload"}. It exits once input ends and every call is answered.
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "base/json_text.hpp"

namespace {

using nlohmann::json;

class LineWriter {
 public:
  void write(const nlohmann::ordered_json& line) {
    std::lock_guard lock(mutex_);
    std::cout << vt::base::json_text(line) << '\n' << std::flush;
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
  void deliver(bool ok, nlohmann::ordered_json value) override {
    nlohmann::ordered_json line = {{"id", id_}};
    line[ok ? "ok" : "err"] = std::move(value);
    out_.write(line);
    outstanding_.done();
  }

 private:
  json id_;
  LineWriter& out_;
  Outstanding& outstanding_;
};

class LineEvents : public vt::app::EventSink {
 public:
  explicit LineEvents(LineWriter& out) : out_(out) {}
  void emit(std::string_view event, json payload) override {
    out_.write({{"event", event}, {"payload", std::move(payload)}});
  }

 private:
  LineWriter& out_;
};

}  // namespace

int main() {
  LineWriter out;
  Outstanding outstanding;
  LineEvents events(out);
  vt::app::AppState state;
  vt::app::Dispatcher dispatcher(vt::app::command_table(), {state, events},
                                 vt::base::TaskPool::shared());

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const json request = json::parse(line, nullptr, false);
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
