#pragma once

// Frame-rate reduction: which edit frames an output with a reduced rate keeps, the output
// frame count, the mapping of output frame numbers to edit frames and the reduced stream
// rate. Integer arithmetic throughout.

#include <cstdint>
#include <functional>

namespace zenfir {

class EditSession;

inline constexpr int kDecimationModes = 6;  // 0 none, 1 4/5, 2 2/3, 3 1/2, 4 2/5, 5 1/3

struct DecimationRatio {
  int kept = 1;
  int group = 1;
  int target_rate = 30;  // passed to plug-in deinterlace modes
};
// The ratio of a mode (mode 0 and unknown modes keep every frame).
DecimationRatio decimation_ratio(int mode);

// The field measurement of one frame (the automatic 24 fps analysis): A, B and S.
struct FieldMeasure {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t s = 0;
};

struct DecimationSettings {
  int mode = 0;
  bool auto24_toggle = false;    // "24fps<-30fpsの間引きには自動24fpsの処理を使う"
  bool auto24_selected = false;  // the deinterlace mode "自動24fps" is selected
  // The selected plug-in deinterlace mode's func_is_saveframe (n, f, target rate, the
  // frame's flags byte, its deinterlace byte) → keep; empty when the mode is built-in or
  // has none.
  std::function<bool(int n, int f, int target_rate, int flags, int deinterlace)> plugin_keep;
  // The measurement of edit frame f (only frames inside the edit are asked).
  std::function<FieldMeasure(int f)> measure;
};

class Decimation {
 public:
  Decimation(EditSession& edit, DecimationSettings settings);

  int mode() const { return settings_.mode; }
  // n: position of the frame in the output range; f: the edit frame.
  bool keep_frame(int n, int f);
  int output_frame_count(int edit_frames) const;
  int output_to_edit_frame(int n, int start);
  // 0..4; caches the cycle positions of frames b .. b + 4 in the frame table.
  int cycle_phase(int b);

 private:
  bool marked(int frame) const;
  bool builtin_keep(int n, int f);

  EditSession& edit_;
  DecimationSettings settings_;
  bool cached_ = false;
  int cached_start_ = 0;
  int cached_n_ = 0;
  int cached_position_ = 0;
};

// Frames mode `mode` keeps of c edit frames: 4c/5, 2c/3, c/2, 2c/5, c/3, or c.
int output_frame_count_for(int mode, int edit_frames);

// The stream's scale and rate after the reduction.
void adjust_output_rate(int mode, uint32_t& scale, uint32_t& rate);

// The settings of the program's filters: the frame-rate change and setting filters, the
// selected deinterlace mode and the automatic 24 fps measurement.
DecimationSettings program_decimation_settings(EditSession& edit);
int program_decimation_mode();

}  // namespace zenfir
