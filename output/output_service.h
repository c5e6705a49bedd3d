#pragma once

// The output of the edit as a filter plug-in asks for it (host service slot 71) and what
// an output would do with a frame of the selection (slots 18 and 20).

namespace zenfir {

// Fills host_output, host_frame_written and host_needs_recompress of the program's table.
void install_output_service();

}  // namespace zenfir
