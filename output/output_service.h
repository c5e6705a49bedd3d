#pragma once

// The output of the edit as a filter plug-in asks for it (host service slot 71).

namespace zenfir {

// Fills host_output of the program's service table.
void install_output_service();

}  // namespace zenfir
