/*
 * Decides what follows a finished batch run and starts the system's power action when one is due.
 * The end action is first split into a power action, if it has one, and whether the program quits.
 * A failed job drops the power part; otherwise the countdown runs and can still cancel everything.
 * When quitting, the power action is only handed to the quit hook, and in the other case it runs
 * here through the power hook, by default a busctl child process that is waited for.
 */
#include "output/batch_end.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "resources/resource_ids.h"

extern char** environ;

namespace zenfir {

const std::array<int, 7>& batch_end_action_strings() {
  static constexpr std::array<int, 7> ids{kStrBatchEndNothing, kStrBatchEndShutdown, kStrBatchEndHibernate,
                                          kStrBatchEndSuspend, kStrBatchEndQuit, kStrBatchEndQuitHibernate,
                                          kStrBatchEndQuitSuspend};
  return ids;
}

bool system_power_action(PowerAction action) {
  // Anything that is neither power_off nor hibernate ends up as Suspend, so a new PowerAction
  // value needs its own case here.
  const char* method = action == PowerAction::power_off ? "PowerOff"
                       : action == PowerAction::hibernate ? "Hibernate"
                                                          : "Suspend";
  // busctl talks to logind on the system bus as this user; logind's own policy decides.
  std::vector<const char*> argv{"busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", method, "b", "false", nullptr};
  pid_t child = 0;
  // A nonzero return means the child never started, so there is nothing to wait for.
  if (posix_spawnp(&child, "busctl", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
    return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // A child killed by a signal counts as a refusal, just like a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<PowerAction> power_action_of(BatchEndAction action) {
  switch (action) {
    case BatchEndAction::shut_down: return PowerAction::power_off;
    case BatchEndAction::hibernate:
    case BatchEndAction::quit_hibernate: return PowerAction::hibernate;
    case BatchEndAction::suspend:
    case BatchEndAction::quit_suspend: return PowerAction::suspend;
    default: return std::nullopt;
  }
}

bool run_power_countdown(const BatchEndHooks& hooks) {
  // The hook sees 60 first and 1 last, and does the waiting itself. Without a hook the loop passes
  // at once and the countdown counts as completed.
  for (int remaining = kPowerCountdownSeconds; remaining > 0; --remaining)
    if (hooks.countdown_tick && !hooks.countdown_tick(remaining)) return false;
  return true;
}

BatchEndResult carry_out_end_action(BatchEndAction action, bool any_failed, const BatchEndHooks& hooks) {
  if (action == BatchEndAction::nothing) return BatchEndResult::nothing;
  const std::optional<PowerAction> power = power_action_of(action);
  const bool quits = action == BatchEndAction::quit || action == BatchEndAction::quit_hibernate ||
                     action == BatchEndAction::quit_suspend;
  // Plain quit has no power action, so it passes over both the failure check and the countdown.
  if (power) {
    if (any_failed) {
      // Quitting still happens; the machine stays on so that the failure is seen.
      if (quits && hooks.quit) {
        hooks.quit(std::nullopt);
        return BatchEndResult::quitting;
      }
      return BatchEndResult::skipped_after_failure;
    }
    if (!run_power_countdown(hooks)) return BatchEndResult::cancelled;
  }
  if (quits) {
    // The power action must not be run here as well: the hook receives it for after the shutdown.
    if (hooks.quit) hooks.quit(power);
    return BatchEndResult::quitting;
  }
  // A missing power hook is reported the same way as a system that said no.
  if (!power || !hooks.power || !hooks.power(*power)) return BatchEndResult::refused;
  return BatchEndResult::powered;
}

}  // namespace zenfir
