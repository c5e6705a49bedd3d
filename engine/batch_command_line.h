#pragma once

// Batch jobs from the command line, for machines nobody watches: "--batch-add PROJECT"
// (repeatable), "--batch-list", "--batch-run" and "--batch-then ACTION". Handled before
// any window exists; a run uses a windowless Engine.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "output/batch_end.h"

namespace zenfir {

struct BatchCommand {
  std::vector<std::string> add;  // project files to add, in order
  bool list = false;
  bool run = false;
  std::optional<PowerAction> then;
  std::vector<std::string> problems;
};

// Nothing when the arguments hold no batch option (the program starts as usual). Batch
// options do not mix with the editor's: anything else is a problem.
std::optional<BatchCommand> parse_batch_command(const std::vector<std::string>& arguments);

// Adds, lists, runs; the exit status: 0 when everything worked and no job failed, 1 when a
// job failed or could not be added, 2 for a usage problem.
int run_batch_command(const BatchCommand& command, std::FILE* out, std::FILE* err,
                      const BatchEndHooks& end_hooks = {});

}  // namespace zenfir
