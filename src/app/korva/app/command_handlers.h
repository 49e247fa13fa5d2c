// The owners of menu commands. A subsystem registers a handler for each command it carries
// out; a command without a handler stays in the menu, disabled.
//
// Two routes reach a handler, and both first end the change-size mode and write the command's
// log text (unless the command table marks it ownerLogs):
//   - MainFrame::onCommand (menu, toolbar, posted commands, scripts) refuses a command whose
//     enable rule does not hold;
//   - MainFrame::keyCommand (F2 to F9 in the workspace view) checks no enable rule: the key
//     calls the operation directly.
// So a handler never relies on its enable rule: it checks its own preconditions and answers
// a failed one as the user expects from the key (its message, or a beep).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace korva::app {

struct AppContext;

using CommandAction = std::function<void()>;

class CommandHandlers {
 public:
  void set(std::uint32_t command, CommandAction action) { actions_[command] = std::move(action); }
  bool has(std::uint32_t command) const { return actions_.count(command) != 0; }
  // The handler registered now (empty when none): a subsystem that takes a command over for
  // one kind of window hands the others on to it.
  CommandAction current(std::uint32_t command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? CommandAction() : it->second;
  }
  // False when no handler is registered.
  bool run(std::uint32_t command) const {
    auto it = actions_.find(command);
    if (it == actions_.end()) return false;
    it->second();
    return true;
  }

 private:
  std::map<std::uint32_t, CommandAction> actions_;
};

// Calls every subsystem's registration (src/app/subsystems.cpp: one line per subsystem).
void registerSubsystemCommands(AppContext& context, CommandHandlers& handlers);

}  // namespace korva::app
