#pragma once

// Fixtures for the codec tests: generated pictures, running an encoder over them,
// storing the result as an AVI file with libavformat's muxer and reading it back with
// the ffmpeg tools (an independent decoder).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "output/video_encoder.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir::test {

inline constexpr int kTestWidth = 320;
inline constexpr int kTestHeight = 240;

// A top-down picture in BGR byte order with a gradient background and a square that
// moves with the frame number; `t` shifts everything so that frames differ.
std::vector<uint8_t> make_picture(int width, int height, int t);
// The picture as the writer hands it over: 24-bit RGB rows bottom-up, padded to 4 bytes.
std::vector<std::byte> picture_to_dib(std::span<const uint8_t> picture, int width, int height);
// The picture as YUY2 (BT.601, limited range), top-down.
std::vector<std::byte> picture_to_yuy2(std::span<const uint8_t> picture, int width, int height);

BITMAPINFOHEADER rgb_header(int width, int height);
BITMAPINFOHEADER yuy2_header(int width, int height);

struct EncodedFrame {
  std::vector<std::byte> data;
  bool key = false;
};

struct EncodeRun {
  std::vector<EncodedFrame> frames;   // in output order
  std::size_t most_held = 0;          // largest held_frames() seen while encoding
  std::size_t empty_during_encode = 0;  // encode() calls that gave no data
  bool ok = false;
};

// Starts the encoder, encodes every frame, drains it with flush() and ends it.
EncodeRun run_encoder(VideoEncoder& encoder, const BITMAPINFOHEADER& input, std::span<const std::vector<std::byte>> frames,
                      VideoCompressorImage& settings, uint32_t rate = 30, uint32_t scale = 1);

// Muxes encoded frames into an AVI file; the stream format is the record's output format.
bool write_test_avi(const std::filesystem::path& path, const VideoCompressorImage& settings, uint32_t rate,
                    uint32_t scale, std::span<const EncodedFrame> frames, std::string* error);

// ffprobe: the video stream's codec tag text and the key flag of every packet.
std::string probe_codec_tag(const std::filesystem::path& path);
std::vector<bool> probe_key_flags(const std::filesystem::path& path);
// ffmpeg: every frame decoded as top-down `pix_fmt` pixels; empty and *error set when the
// decoder reported anything.
std::vector<uint8_t> decode_all(const std::filesystem::path& path, const std::string& pix_fmt, std::string* error);

double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b);
int max_difference(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace zenfir::test
