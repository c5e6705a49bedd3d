// "MP4/MKV/MOV出力": writes the edit as H.264, H.265 or FFV1 with AAC, FLAC or PCM audio
// into the container the file name asks for. Built from the SDK headers like any other
// plug-in.

#include <cstdio>
#include <cstring>
#include <string>

#include "mp4_dialog.h"
#include "mp4_settings.h"
#include "mp4_writer.h"
#include "sdk/zenfir_output.h"

namespace {

mp4_output::Settings current;

ZF_BOOL ZF_API output(OUTPUT_JOB_INFO* job) {
  if (!job) return 0;
  std::string problem;
  if (mp4_output::write_job(*job, current, problem)) return 1;
  if (!problem.empty()) std::fprintf(stderr, "MP4/MKV/MOV出力: %s\n", problem.c_str());
  return 0;
}

ZF_BOOL ZF_API config(ZF_HWND owner, ZF_HINSTANCE) { return mp4_output::run_dialog(owner, current) ? 1 : 0; }

int32_t ZF_API config_get(void* data, int32_t size) {
  const std::string text = mp4_output::to_text(current);
  const auto length = static_cast<int32_t>(text.size() + 1);
  if (data && size >= length) std::memcpy(data, text.c_str(), static_cast<std::size_t>(length));
  return length;
}

// The stored settings and the command line's one-run text are the same key=value form.
int32_t ZF_API config_set(void* data, int32_t size) {
  if (!data || size <= 0) return 0;
  const char* text = static_cast<const char*>(data);
  const std::string given(text, strnlen(text, static_cast<std::size_t>(size)));
  std::string problem;
  if (!mp4_output::from_text(given, current, problem)) {
    std::fprintf(stderr, "MP4/MKV/MOV出力: %s\n", problem.c_str());
    return 0;
  }
  return 1;
}

OUTPUT_PLUGIN_TABLE table = {
    0,
    "MP4/MKV/MOV出力",
    "MP4 (*.mp4)\0*.mp4;*.m4v\0Matroska (*.mkv)\0*.mkv\0QuickTime (*.mov)\0*.mov\0\0",
    "MP4/MKV/MOV出力 1.0 (H.264 / H.265 / FFV1, AAC / FLAC / PCM)",
    nullptr,
    nullptr,
    output,
    config,
    config_get,
    config_set,
    {0}};

}  // namespace

extern "C" __attribute__((visibility("default"))) OUTPUT_PLUGIN_TABLE* ZF_API GetOutputPluginTable() {
  return &table;
}
