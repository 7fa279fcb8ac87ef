// The command layer between the page and the backend: a call names a command and
// carries JSON arguments (or, from a misbehaving page, raw bytes) and a responder
// that is answered exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json_writer.hpp"

namespace vt::app {

struct AppState;

// Answers one call. The first answer wins; any later one is dropped, so a call can
// never be answered twice whatever a body does. Results are ordered JSON: dynamic
// objects come out with sorted keys, and typed records keep their declared order.
class Responder {
 public:
  virtual ~Responder() = default;
  void resolve(const nlohmann::ordered_json& value);
  // A result already written as compact JSON text.
  void resolve_text(std::string text);
  void reject(const nlohmann::json& rejection);
  bool answered() const { return answered_.load(); }

 protected:
  // The result or the rejection as compact JSON text.
  virtual void deliver(bool ok, std::string text) = 0;

 private:
  std::atomic<bool> answered_ = false;
};

// Where commands send events to the page ("apple-install-progress").
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

using BytesPayload = std::vector<std::uint8_t>;

struct CommandCall {
  std::string name;
  std::variant<nlohmann::json, BytesPayload> payload;
  std::shared_ptr<Responder> responder;
};

// What a command body may reach besides its arguments.
struct CommandEnv {
  AppState& state;
  EventSink& events;
};

enum class CommandMode { Sync, Task };

// What the dispatcher checks after decoding the arguments and before the body runs, a
// refusal answering the call: Session is the signed-in account's session gate; Write is
// the session gate and then the write gate on the phone the call's "udid" names, probed
// afresh before the body reads a snapshot or touches the phone.
enum class Gate { None, Session, Write };
enum class ArgType { String, Boolean, StringArray, AnyValue };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The decoded arguments, read by their keys, so the table's order binds nothing. Each
// has been checked against its ArgType; reading a key the command does not declare is
// a bug and throws, which the dispatcher answers as a failed command.
class CommandArgs {
 public:
  using Named = std::vector<std::pair<std::string_view, nlohmann::json>>;
  explicit CommandArgs(Named values) : values_(std::move(values)) {}

  const std::string& string(std::string_view key) const {
    return value(key).get_ref<const std::string&>();
  }
  bool boolean(std::string_view key) const { return value(key).get<bool>(); }
  std::vector<std::string> strings(std::string_view key) const {
    return value(key).get<std::vector<std::string>>();
  }
  const nlohmann::json& value(std::string_view key) const;
  // The value moved out, for a body that keeps it; the key reads as null afterwards.
  nlohmann::json take(std::string_view key);

 private:
  template <typename Self>
  static auto& lookup(Self& self, std::string_view key);

  Named values_;
};

// What a body answers: a JSON value, or for a large reply the text it has already written.
struct Answer {
  Answer(const nlohmann::json& value);
  Answer(const nlohmann::ordered_json& value);
  Answer(base::JsonText written) : text(std::move(written.text)) {}

  std::string text;
};

// A body owns the call's arguments and may take what it keeps.
using CommandBody = std::function<base::Result<Answer>(CommandEnv&, CommandArgs&&)>;

struct Command {
  std::string_view name;
  CommandMode mode;
  std::vector<ArgSpec> args;
  CommandBody body;
  Gate gate = Gate::None;
};

}  // namespace vt::app
