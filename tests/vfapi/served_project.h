#pragma once

// Projects made by the engine for the frame-server tests, each with the raw RGB AVI the
// program writes for it, and zenfir.vfp loaded into the test process.

#include <string>

#include "sdk/zenfir_vfapi.h"

namespace zenfir::test {

struct MadeProject {
  std::string project;   // the .zfp
  std::string avi;       // the same project written as raw RGB AVI by the save pipeline
  std::string frames;    // the AVI's frames as top-down B, G, R rows (ffmpeg's decoding)
  std::string audio;     // the AVI's audio as s16le; empty without audio
  int width = 0;
  int height = 0;
  int frame_count = 0;
  std::string rate;      // the AVI's frame rate as ffprobe gives it ("8/1")
};

// A clip of 64×48 at 10 fps, 20 frames, with stereo 16-bit 44.1 kHz audio (or none), loaded
// and saved as a project with frames first..last selected, then written as AVI. Made once
// per process and name; on failure `project` is empty and why is in `error`.
// `decimation`: the mode of the frame-rate change ("フレームレートの変更") set before saving.
const MadeProject& made_project(const std::string& name, bool with_audio, int first, int last, std::string& error,
                                int decimation = 0);

// zenfir.vfp's entry points, the library loaded once per process.
struct VfpLibrary {
  VF_GET_PLUGIN_INFO_FUNC get_info = nullptr;
  VF_PluginFunc functions{};
};
const VfpLibrary& vfp_library();

}  // namespace zenfir::test
