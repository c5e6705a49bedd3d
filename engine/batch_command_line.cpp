/*
 * Parses the batch options into a BatchCommand and carries it out, reporting to the two streams it
 * is given. The parser gathers problems instead of stopping at the first, and run_batch_command
 * does no work while there is one. The work has a fixed order whatever the order of the options:
 * add, run, power action, list. One exit status is carried through these steps, so a failure in an
 * early step still counts in the later ones.
 */
#include "engine/batch_command_line.h"

#include <chrono>
#include <thread>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "output/batch_jobs.h"
#include "output/batch_notify.h"
#include "output/batch_run.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "resources/message_box.h"

namespace zenfir {
namespace {

std::optional<PowerAction> power_action_named(const std::string& name) {
  if (name == "poweroff") return PowerAction::power_off;
  if (name == "hibernate") return PowerAction::hibernate;
  if (name == "suspend") return PowerAction::suspend;
  return std::nullopt;
}

const char* power_action_text(PowerAction action) {
  return action == PowerAction::power_off ? "powering off" : action == PowerAction::hibernate ? "hibernating" : "suspending";
}

void print_list(const BatchList& list, std::FILE* out) {
  for (int position = 0; position < list.listed_count(); ++position) {
    const BatchEntry& e = list.at(position);
    // The finished bit is tested first, so an entry that has both bits is listed as finished.
    std::fprintf(out, "%d\t%s\t%s\n", e.number,
                 e.status & kBatchFinished ? "finished" : e.status & kBatchFailed ? "failed" : "pending",
                 e.line.c_str());
  }
}

}  // namespace

std::optional<BatchCommand> parse_batch_command(const std::vector<std::string>& arguments) {
  BatchCommand command;
  bool any = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const bool takes_value = a == "--batch-add" || a == "--batch-then";
    // A missing value still counts as a batch option. Otherwise a lone "--batch-add" would give
    // nullopt and the program would start as usual instead of reporting the problem.
    if (takes_value && i + 1 >= arguments.size()) {
      command.problems.push_back(a + " needs an argument");
      any = true;
      continue;
    }
    if (a == "--batch-add") {
      command.add.push_back(arguments[++i]);
    } else if (a == "--batch-then") {
      const std::string& name = arguments[++i];
      command.then = power_action_named(name);
      if (!command.then) command.problems.push_back("unknown --batch-then action: " + name);
    } else if (a == "--batch-list") {
      command.list = true;
    } else if (a == "--batch-run") {
      command.run = true;
    } else {
      // This leaves `any` alone: arguments without a single batch option give nullopt and these
      // problems are dropped, while next to a batch option they are reported.
      command.problems.push_back("not a batch option: " + a);
      continue;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  // Checked after the loop, so "--batch-then" may come before "--batch-run".
  if (command.then && !command.run) command.problems.push_back("--batch-then needs --batch-run");
  return command;
}

int run_batch_command(const BatchCommand& command, std::FILE* out, std::FILE* err, const BatchEndHooks& end_hooks) {
  for (const std::string& problem : command.problems) std::fprintf(err, "zenfir: %s\n", problem.c_str());
  if (!command.problems.empty()) return 2;
  int status = 0;
  const std::filesystem::path folder = batch_jobs_folder();
  BatchList list(folder);
  list.load(batch_order_setting());
  BatchNotifier notifier(folder);
  BatchHooks plain;
  plain.tell = [err](std::string_view text) { std::fprintf(err, "zenfir: %.*s\n", static_cast<int>(text.size()), text.data()); };
  for (const std::string& project : command.add) {
    // Asked for before the add, to be printed if the add succeeds.
    const int number = list.free_number();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(project, error);
    // A project that cannot be added does not stop the others, nor the run that may follow; it
    // only sets the status to 1.
    if (batch_add(list, notifier, plain, absolute) != 1) {
      std::fprintf(err, "zenfir: %s cannot be added as a batch job\n", project.c_str());
      status = 1;
    } else {
      std::fprintf(out, "batch job %d: %s\n", number, project.c_str());
    }
  }
  if (!command.add.empty()) store_batch_order(list);
  if (command.run) {
    // No windows, no questions: every message goes to standard error.
    set_message_box_unattended(true);
    EngineOptions options;
    options.user_interface = false;
    EngineRefusal refusal{};
    auto engine = Engine::create(std::move(options), &refusal);
    // An engine that was made but did not start is destroyed by this return, and its destructor
    // runs the shutdown.
    if (!engine || !engine->start()) {
      std::fprintf(err, "zenfir: the program cannot start\n");
      return 1;
    }
    BatchHooks hooks = engine->batch_hooks();
    hooks.tell = plain.tell;
    // Ctrl+C and kill are only noted (platform/interrupt.h): they also end a wait for
    // another instance, which no output's abort check sees.
    hooks.abort_requested = [output = hooks.abort_requested] {
      return interrupt_signal() != 0 || (output && output());
    };
    hooks.status = [err](std::string_view text) {
      std::fprintf(err, "zenfir: %.*s\n", static_cast<int>(text.size()), text.data());
    };
    store_batch_order(list);
    const BatchRunResult result = batch_run(list, notifier, hooks, batch_delete_finished());
    // The engine is shut down and destroyed before any power action, so the settings it writes at
    // its end are not cut off by the machine going down.
    engine->stop();
    engine.reset();
    if (result.failed > 0 || result.pending_left || result.aborted) status = 1;
    // An interrupt outranks the result of the jobs in the exit status.
    if (const int signal_number = interrupt_signal()) status = interrupt_exit_status(signal_number);
    if (command.then) {
      BatchEndHooks hooks_then = end_hooks;
      // A caller's own countdown is kept. The default one prints, waits a second and returns false
      // once a signal has been noted.
      if (!hooks_then.countdown_tick) {
        hooks_then.countdown_tick = [err, action = *command.then](int remaining) {
          std::fprintf(err, "zenfir: %s in %d s (interrupt to cancel)\n", power_action_text(action), remaining);
          std::this_thread::sleep_for(std::chrono::seconds(1));
          // SIGINT and SIGTERM are only noted (platform/interrupt.h): they cancel here.
          return interrupt_signal() == 0;
        };
      }
      const BatchEndAction action = *command.then == PowerAction::power_off ? BatchEndAction::shut_down
                                    : *command.then == PowerAction::hibernate ? BatchEndAction::hibernate
                                                                             : BatchEndAction::suspend;
      // The status covers the adds too: a project that could not be added left it at 1, and a run
      // without failures does not reset it.
      const BatchEndResult end = carry_out_end_action(action, status != 0, hooks_then);
      if (end == BatchEndResult::skipped_after_failure)
        std::fprintf(err, "zenfir: a job failed: the machine stays on\n");
      else if (end == BatchEndResult::refused)
        std::fprintf(err, "zenfir: the system refused the power action\n");
    }
  }
  if (command.list) {
    // Loaded again, so that the listing shows the jobs as they stand after the adds and the run.
    list.load(batch_order_setting());
    print_list(list, out);
  }
  return status;
}

}  // namespace zenfir
