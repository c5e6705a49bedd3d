#pragma once

// What happens when a batch run ends: nothing, a power action of the system, or quitting
// the program (and then a power action). Power actions go through logind as the user asks
// for them, with no privileges of our own, after a countdown the user can cancel; they are
// skipped when any job failed, so that the failure is seen.

#include <array>
#include <functional>
#include <optional>

namespace zenfir {

enum class BatchEndAction { nothing, shut_down, hibernate, suspend, quit, quit_hibernate, quit_suspend };

// The combo box's items in order, as string ids.
const std::array<int, 7>& batch_end_action_strings();

enum class PowerAction { power_off = 0, hibernate = 1, suspend = 2 };

// Asks logind for the action (as `busctl` would: org.freedesktop.login1.Manager, not
// interactive); false when it refused or could not be reached.
bool system_power_action(PowerAction action);

inline constexpr int kPowerCountdownSeconds = 60;

struct BatchEndHooks {
  // Runs the power action; the tests put a fake here.
  std::function<bool(PowerAction)> power = system_power_action;
  // One second of the countdown: `remaining` seconds are left; false cancels. Waits the
  // second itself.
  std::function<bool(int remaining)> countdown_tick;
  // Quits the program without asking about the edit; `then` is the power action to run
  // after its shutdown, if any.
  std::function<void(std::optional<PowerAction> then)> quit;
};

// The power action of an end action, if it has one.
std::optional<PowerAction> power_action_of(BatchEndAction action);

enum class BatchEndResult { nothing, powered, quitting, cancelled, skipped_after_failure, refused };

// Carries out the end action of a run; `any_failed`: a job failed in it.
BatchEndResult carry_out_end_action(BatchEndAction action, bool any_failed, const BatchEndHooks& hooks);

// The countdown alone: true when it ran to its end, false when cancelled.
bool run_power_countdown(const BatchEndHooks& hooks);

}  // namespace zenfir
