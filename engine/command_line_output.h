#pragma once

// The command line's output: the settings its long options give for one run, laid over the
// edit's stored ones and taken back afterwards, and the checks that say in words why an
// output cannot start (with the path and the system's reason).

#include <optional>
#include <string>

#include "core/command_line.h"

namespace zenfir {

class EditSession;

// The edit's output settings as they were before a run's choices, put back on destruction.
class OutputChoicesScope {
 public:
  explicit OutputChoicesScope(EditSession& edit);
  ~OutputChoicesScope();
  OutputChoicesScope(const OutputChoicesScope&) = delete;
  OutputChoicesScope& operator=(const OutputChoicesScope&) = delete;

 private:
  EditSession& edit_;
  std::string video_;
  std::string audio_;
};

// Lays the choices over the edit's settings; the reason when one cannot be used.
std::optional<std::string> apply_output_choices(EditSession& edit, const OutputChoices& choices);

// Why an output of `kind` to `path` cannot start, or nullopt: no open edit, a WAV of an
// edit without audio, a file that cannot be created ("cannot create PATH: REASON").
std::optional<std::string> output_start_problem(const EditSession* edit, OutputKind kind, const std::string& path);

// Why a file named as an input cannot be read ("cannot open PATH: REASON"), or nullopt.
std::optional<std::string> input_problem(const std::string& path);

// After a completed output: "N frames in T s, SIZE written to PATH".
std::string output_summary(const std::string& path, int frames, long long elapsed_ms);

}  // namespace zenfir
