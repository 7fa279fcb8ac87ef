// Picks a command by name, decodes its arguments, passes its gate and runs its body:
// synchronous commands on the calling thread, the rest as tasks on the pool.
#pragma once

#include <span>

#include "app/command.hpp"
#include "base/task_pool.hpp"

namespace vt::app {

// The texts with which the shell rejects calls that never reach a body.
std::string command_not_found_text(std::string_view name);

// Decodes a call's arguments, moved out of its payload, or gives the rejection text of the
// first that fails.
std::variant<CommandArgs, std::string> decode_args(
    const Command& command, std::variant<nlohmann::json, BytesPayload>& payload);

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, CommandEnv env, base::TaskPool& pool);

  // True when the name is in the table; the call is then answered, now or by its task.
  // False leaves the call unanswered for the caller to reject.
  bool dispatch_command(CommandCall call);

  // dispatch_command, rejecting an unknown name with its text.
  void handle(CommandCall call);

 private:
  const Command* find(std::string_view name) const;

  std::vector<Command> table_;
  CommandEnv env_;
  base::TaskPool& pool_;
};

}  // namespace vt::app
