#pragma once

// The built-in "AVI/AVI2 File Reader": AVI files (classic idx1 or OpenDML indexes, or a
// scan of the movi list) parsed by our own code. It hands stored video chunks and raw
// audio bytes to the host, which decodes them.

#include <cstdint>
#include <string>
#include <string_view>

#include "input/builtin_reader.h"

namespace zenfir {

// The reader's table ("AVI/AVI2 File Reader", flag 3, "AviFile (*.avi)" / "*.avi") with
// its capacity-checked entry points. The handle its func_open returns is an AviFile*.
const BuiltinReader& avi_file_reader();

// Why the last func_open of this thread refused its file ("" after a success), for a
// caller that wants to say more than that no reader accepted it.
const std::string& avi_last_open_error();

// The first frame that the end of a cut file took away (its frames end before it) when the
// last func_open of this thread opened `path` and found it cut; −1 otherwise. The loader
// tells the user once per load.
std::int64_t avi_cut_frame_of_last_open(std::string_view path);

}  // namespace zenfir
