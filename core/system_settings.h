#pragma once

// The settings of section "system" of the settings file: read once at start-up,
// normalised, and kept for the whole run. Keys marked "restart" in the system
// dialog are written to the file but the running program keeps the value read
// at start-up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zenfir {

class IniFile;
struct CpuFeatures;

inline constexpr std::string_view kSystemSection = "system";

// String settings are held in 260-byte buffers by the plug-in interfaces and the
// session image: at most 259 bytes plus the terminator.
inline constexpr std::size_t kSettingStringMax = 259;

struct SystemSettings {
  int width = 1920;
  int height = 1088;
  int frame = 320000;
  int cache = 8;
  int moveA = 5;
  int moveB = 30;
  int moveC = 899;
  int moveD = 8991;
  int saveunitsize = 4096;
  int multithread = 0;
  int threadcpuseparate = 0;
  int multithreadexcept = 1;
  int compprofile = 1;
  int plugincache = 1;
  int startframe = 1;
  int shiftselect = 1;
  int yuy2mode = 0;
  int sse = 1;
  int sse2 = 1;
  int vfplugin = 1;
  int editresume = 0;
  int fpsnoconvert = 0;
  int tempconfig = 0;
  int load30fps = 0;
  int loadfpsadjust = 0;
  int yuy2limit = 0;
  int overwritecheck = 0;
  int dragdropdialog = 0;
  int openprojectzfp = 1;
  int closedialog = 0;
  int projectonfig = 0;
  int windowsnap = 0;
  int loadhistory = 8;
  std::string defaultsavefile = "%p";
  std::string finishsound;
  std::string resizelist = "1280x720,640x480,352x240,320x240";
  std::string fpslist = "*,30000/1001,24000/1001,60000/1001,60,50,30,25,24,20,15,12,10,8,6,5,4,3,2,1";

  bool operator==(const SystemSettings&) const = default;
};

// Limits applied by normalisation.
inline constexpr int kMinWidth = 320;
inline constexpr int kMinHeight = 240;
// Upper bound of the image size: keeps every frame buffer's byte size and line
// offsets inside a signed 32-bit value, which plug-ins use for pointer arithmetic.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int kMinFrames = 1024;
inline constexpr int kMaxFrames = 8388607;
inline constexpr int kMinCache = 2;
inline constexpr int kMaxCache = 128;
inline constexpr int kMaxThreads = 64;
inline constexpr int kMaxHistory = 10;

// One integer key of the section with its place in SystemSettings.
struct SystemIntKey {
  std::string_view key;
  int SystemSettings::*member;
};
struct SystemStringKey {
  std::string_view key;
  std::string SystemSettings::*member;
};

// Every key in the order of the settings table.
std::span<const SystemIntKey> system_int_keys();
std::span<const SystemStringKey> system_string_keys();

// Rounds up to a multiple of 8 and clamps to min..kMaxImageSide.
int normalise_image_side(int value, int min);
// Cuts a string to at most `max_bytes` bytes without splitting a UTF-8 sequence.
std::string limit_setting_string(std::string_view text, std::size_t max_bytes = kSettingStringMax);

// Brings every value into its range (see the limits above); sse/sse2 are
// turned off when the processor lacks them.
void normalise(SystemSettings& settings, const CpuFeatures& cpu);

// Reads section "system" (defaults for missing keys) and normalises it.
SystemSettings read_system_settings(const IniFile& ini, const CpuFeatures& cpu);
// Writes one integer or string key of section "system".
bool write_system_int(IniFile& ini, std::string_view key, int value);
bool write_system_string(IniFile& ini, std::string_view key, std::string_view value);
// Writes every key; false when any write failed.
bool write_system_settings(IniFile& ini, const SystemSettings& settings);

// Size of the frame buffers derived from the largest image size.
struct FrameGeometry {
  int buffer_width = 0;   // width + 8: also the program-wide line size in pixels
  int buffer_height = 0;  // height + 8
  int pixel_size = 0;     // bytes per pixel: 2 in YUY2 filter mode, else 6

  std::size_t frame_buffer_bytes() const {
    return static_cast<std::size_t>(buffer_width) * static_cast<std::size_t>(buffer_height) *
               static_cast<std::size_t>(pixel_size) + 16;
  }
  bool operator==(const FrameGeometry&) const = default;
};
FrameGeometry frame_geometry(const SystemSettings& settings);

// The settings in effect for this run (filled by start-up, read by every subsystem).
SystemSettings& system_settings();

// The frame number as shown or typed: internal frame + startframe.
inline int displayed_frame(int frame) { return frame + system_settings().startframe; }

}  // namespace zenfir
