#pragma once

// The command line's output options ("-o", "-oa", "-ow", "-op"): the output runs at once,
// without the save dialog, with the stored output settings, to exactly the file named.

#include <functional>
#include <string>

#include "core/command_line.h"

namespace zenfir {

class EditSession;

// The action for CommandLineActions::output; `edit` gives the program's edit (may be null).
std::function<bool(OutputKind kind, const std::string& path)> command_line_output_action(
    std::function<EditSession*()> edit);

}  // namespace zenfir
