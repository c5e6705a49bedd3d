// "音声の位置調整": no frame function; the audio of a frame is fetched shifted by its track
// (frame_audio.cpp).

#include "audio/audio_filter_decls.h"
#include "filter/builtin_label_ids.h"

namespace zenfir {

BuiltinFilter declare_audio_position(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_AUDIO | FF_WINDOW_SIZE, kNameAudioPosition, "音声の位置調整");
  f.table.window_w = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD;
  f.table.window_h = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD | 18;
  d.tracks(f, {{kLabelPosition, "位置"}}, {0}, {-999}, {999});
  return f;
}

}  // namespace zenfir
