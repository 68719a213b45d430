// Commands of the shell itself: the version and the update notice.
#include "lib/update/commands.h"
#include "lib/update/update.h"

namespace morv {
namespace {

CommandResult app_version(CommandContext& ctx, Args&) { return CommandResult::success(ctx.app.version); }

CommandResult update_notice_command(CommandContext& ctx, Args& args) {
  if (ctx.http == nullptr) return not_available(ctx, args);
  return update_notice(*ctx.http);
}

}  // namespace

void add_update_commands(std::vector<CommandSpec>& t) {
  t.push_back({"app_version", {}, Input::app, "string", Mode::main, false, &app_version});
  t.push_back({"update_notice", {}, Input::none, "record UpdateNotice", Mode::task, false, &update_notice_command});
}

}  // namespace morv
