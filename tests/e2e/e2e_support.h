#pragma once

// Running the built program as a user would, and measuring what it wrote with ffmpeg's
// own decoders (never with our code).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::e2e {

// Seconds one run of the program may take before it counts as hung.
inline constexpr int kRunTimeoutSeconds = 120;

std::string zenfir_program();

// A media file made once per test process with the ffmpeg CLI: `ffmpeg -v error -y ARGS NAME`.
// Cached by name, so the same name must always come with the same arguments.
const std::string& ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args);
// A file of the process-wide media folder, written with these bytes.
std::string bytes_fixture(const std::string& name, std::string_view bytes);

// Runs zenfir -q ARGS with its own settings folder, no display and a time limit.
// exit_code is -1 when the program died from a signal, 124 or 137 when it hung.
test::ToolResult run_zenfir(const std::filesystem::path& home, const std::vector<std::string>& args,
                            const std::string& program = zenfir_program());
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The same within a memory limit: prlimit's address-space limit on a plain build, the
// sanitizer's own allocation and resident limits on a sanitizer build (whose shadow memory
// makes an address-space limit meaningless), and a time limit of its own.
inline constexpr long long kRunMemoryLimitBytes = 1'500'000'000;
test::ToolResult run_zenfir_limited(const std::filesystem::path& home, const std::vector<std::string>& args,
                                    int timeout_seconds = 60);
// True when the run ended by itself (no signal, no time-out).
bool ended_normally(const test::ToolResult& result);

struct StreamInfo {
  int width = 0;
  int height = 0;
  std::string codec_tag;  // as ffprobe spells it, e.g. "H264"
  std::string codec_name;
  int frames = -1;        // counted by decoding
};
StreamInfo probe_video(const std::string& path);
bool has_audio(const std::string& path);

// Every frame of the first video stream as top-down 24-bit B, G, R rows (no padding).
std::string decode_bgr24(const std::string& path, std::string* error = nullptr);
// The first audio stream as signed 16-bit little-endian, in its own rate and channels.
std::string decode_s16(const std::string& path);
// The stored bytes of the first video stream's packets, one after the other.
std::string stored_video(const std::string& path);

// Smallest per-frame PSNR in dB of b against a (same size, frames of frame_bytes);
// 1000 for identical frames; -1 when the sizes differ.
double min_psnr(const std::string& a, const std::string& b, std::size_t frame_bytes);

// Key-frame flags of the first video stream's packets, in file order.
std::vector<bool> packet_keyframes(const std::string& path);

// The output configuration file with this video codec, quality and key-frame interval.
std::string output_config(const std::string& fourcc, int quality, int keyframe);

// Sets every codec's user options (section "codec" of zenfir.ini) to this value. 4 keeps
// the codec state and turns off decoding to and encoding from YUY2, which are on by default.
void write_codec_options(const std::filesystem::path& home, int options);

// A copy of the program in a folder of its own, so that its plugins/ sub-folder is ours.
std::filesystem::path program_copy(const std::filesystem::path& folder);

void put_plugin(const std::filesystem::path& home, const std::string& built_file);

}  // namespace zenfir::e2e
