/*
 * Finds a command by name, turns its payload into checked arguments, passes its gate and runs its
 * body, then answers through the call's responder. Decoding comes first, so a malformed call is
 * rejected without an account or phone check. run does this for both modes: in place for Sync, on
 * the pool for Task. Argument and unknown-name rejections are plain strings, while gate and body
 * failures are built from an error. The responder's flag lets the first answer through and drops
 * the rest.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "account/session.hpp"
#include "app/app_state.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "planning/write_gate.hpp"

namespace vt::app {

using nlohmann::json;

void Responder::resolve(const nlohmann::ordered_json& value) {
  resolve_text(base::json_text(value));
}

void Responder::resolve_text(std::string text) {
  // The exchange sets the flag and reads its old value in one atomic step, so of two threads
  // answering together only one sees false and delivers.
  if (!answered_.exchange(true)) deliver(true, std::move(text));
}

void Responder::reject(const json& rejection) {
  if (!answered_.exchange(true)) deliver(false, base::json_text(rejection));
}

Answer::Answer(const json& value) : text(base::json_text(value)) {}

Answer::Answer(const nlohmann::ordered_json& value) : text(base::json_text(value)) {}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", base::excerpt(name));
}

namespace {

// How the JSON reader names a value it did not expect.
std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", base::json_text(value));
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", base::json_text(value));
    case json::value_t::string:
      // The text is shortened first and then written as JSON, so quotes inside it come out escaped
      // and the cut cannot split an escape.
      return fmt::format("string {}",
                         base::json_text(json(base::excerpt(value.get_ref<const std::string&>()))));
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string type_mismatch(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

// Empty when the value has the argument's type, else the reader's description.
std::string check_type(const json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
      return value.is_string() ? "" : type_mismatch(value, "a string");
    case ArgType::Boolean:
      return value.is_boolean() ? "" : type_mismatch(value, "a boolean");
    case ArgType::StringArray:
      if (!value.is_array()) return type_mismatch(value, "a sequence");
      for (const auto& item : value) {
        // The message describes the bad item, not the array: for ["a", 1.5] it reports a floating
        // point value where a string was expected.
        if (!item.is_string()) return type_mismatch(item, "a string");
      }
      return "";
    case ArgType::AnyValue:
      return "";
  }
  return "";
}

}  // namespace

std::variant<CommandArgs, std::string> decode_args(
    const Command& command, std::variant<json, BytesPayload>& payload) {
  CommandArgs::Named values;
  values.reserve(command.args.size());
  for (const ArgSpec& arg : command.args) {
    const auto invalid = [&](std::string_view reason) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, command.name, reason);
    };
    // Tested per argument, so a command that declares none accepts a bytes payload and ignores it.
    if (std::holds_alternative<BytesPayload>(payload)) {
      return invalid(fmt::format(
          "command {} expected a value for key {} but the IPC call used a bytes payload",
          command.name, arg.key));
    }
    json& object = std::get<json>(payload);
    const auto member = object.is_object() ? object.find(arg.key) : object.end();
    if (!object.is_object() || member == object.end()) {
      return invalid(fmt::format("command {} missing required key {}", command.name, arg.key));
    }
    if (auto mismatch = check_type(*member, arg.type); !mismatch.empty()) return invalid(mismatch);
    // Moving the value out leaves null in the payload, so a payload can be decoded only once.
    values.emplace_back(arg.key, std::move(*member));
  }
  return CommandArgs(std::move(values));
}

// Self is const for value and mutable for take, so one search serves both.
template <typename Self>
auto& CommandArgs::lookup(Self& self, std::string_view key) {
  for (auto& [name, value] : self.values_) {
    if (name == key) return value;
  }
  throw std::out_of_range(fmt::format("no argument {}", key));
}

const json& CommandArgs::value(std::string_view key) const {
  return lookup(*this, key);
}

json CommandArgs::take(std::string_view key) {
  return std::move(lookup(*this, key));
}

Dispatcher::Dispatcher(std::vector<Command> table, CommandEnv env, base::TaskPool& pool)
    : table_(std::move(table)), env_(env), pool_(pool) {}

const Command* Dispatcher::find(std::string_view name) const {
  // Names match exactly, case included, and the first of two equal names wins.
  for (const Command& command : table_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

namespace {

base::Status pass_gate(Gate gate, AppState& state, const CommandArgs& args) {
  if (gate == Gate::None) return base::ok();
  if (auto session = account::require_session(state.account); !session) return session;
  if (gate == Gate::Session) return base::ok();
  // Throws when the command declares no udid; run calls the gate inside its try, so the call is
  // still answered.
  return planning::require_write_support(state.account, state.compat, args.string("udid"));
}

void run(const Command& command, CommandEnv& env, CommandCall& call) {
  auto decoded = decode_args(command, call.payload);
  if (auto* rejection = std::get_if<std::string>(&decoded)) {
    call.responder->reject(json(std::move(*rejection)));
    return;
  }
  // Stands as the answer if the gate or the body throws, since the assignment below is then never
  // reached.
  base::Result<Answer> result =
      base::fail(base::ErrorCode::Host, "The command failed unexpectedly");
  try {
    auto& args = std::get<CommandArgs>(decoded);
    if (auto gate = pass_gate(command.gate, env.state, args); !gate) {
      call.responder->reject(base::error_to_invoke_error(std::move(gate.error())));
      return;
    }
    result = command.body(env, std::move(args));
  } catch (...) {
    // A body's bug, whatever it throws, must still answer the page and must not end
    // the process.
  }
  if (result) {
    call.responder->resolve_text(std::move(result->text));
  } else {
    call.responder->reject(base::error_to_invoke_error(std::move(result.error())));
  }
}

}  // namespace

bool Dispatcher::dispatch_command(CommandCall call) {
  const Command* command = find(call.name);
  if (command == nullptr) return false;
  if (command->mode == CommandMode::Sync) {
    run(*command, env_, call);
    return true;
  }
  // The task holds its own copies of the command and env, so it does not need the Dispatcher to
  // stay alive. env still refers to the state and the event sink, which must outlive the task.
  pool_.submit([command = *command, env = env_, call = std::move(call)]() mutable {
    run(command, env, call);
  });
  return true;
}

void Dispatcher::handle(CommandCall call) {
  // Copied before the call is moved away, since an unknown name still has to be rejected
  // afterwards.
  auto responder = call.responder;
  const std::string name = call.name;
  if (!dispatch_command(std::move(call))) responder->reject(json(command_not_found_text(name)));
}

}  // namespace vt::app
