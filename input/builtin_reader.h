#pragma once

// Readers compiled into the program. Each is an ordinary INPUT_PLUGIN_TABLE plus entry
// points that are told the capacity of the caller's buffer, so that a frame or an audio
// request larger than the buffer is refused instead of overrunning it. The host always
// calls the capacity-checked entry points of a built-in reader (with the handle its
// func_open returned); the table's own func_read_video / func_read_audio are used only
// when a capacity-checked one is missing. The reader table copies the table and its
// strings at start-up, but keeps the pointer to this record: it must live until shutdown.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/zenfir_input.h"

namespace zenfir {

struct BuiltinReader {
  INPUT_PLUGIN_TABLE table;
  // Bytes written (at most capacity), 0 on failure or when the frame does not fit.
  int (*read_video_capped)(void* handle, int32_t frame, void* buf, size_t capacity);
  // Sample frames written (never more bytes than capacity), 0 on failure.
  int (*read_audio_capped)(void* handle, int32_t start, int32_t count, void* buf, size_t capacity);
};

// Called by start-up before input_startup(), in registration order.
void input_set_builtin_readers(std::vector<const BuiltinReader*> readers);

}  // namespace zenfir
