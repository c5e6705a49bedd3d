#pragma once

// A tiny AVI writer for tests: small files with known frames and audio, indexed by idx1
// (offsets relative to movi or absolute), by nothing (movi must be scanned) or by OpenDML
// indexes (super index, ix00/ix01 per segment, AVIX segments). It records where the
// interesting header fields lie so that tests can damage them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zenfir::test {

enum class AviIndexKind { idx1_relative, idx1_absolute, none, open_dml };

struct AviSpec {
  AviIndexKind index = AviIndexKind::idx1_relative;
  int frames = 12;
  int keyframe_interval = 4;        // frame i is a keyframe when i % interval == 0
  std::vector<int> dropped;         // frames stored as empty chunks
  bool video = true;
  std::uint32_t video_rate = 25;
  std::uint32_t video_scale = 1;
  std::uint16_t bit_count = 24;
  std::uint32_t handler = 0x30545354;  // "TST0"
  std::uint32_t compression = 0x30545354;
  std::string codec_data;           // bytes appended to the 40-byte BITMAPINFOHEADER
  bool extra_video_first = false;   // another video stream before the real one
  bool audio = true;
  bool vbr_audio = false;           // strh sample size 0, chunk-sized packets
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 8000;
  std::uint16_t bits = 16;
  int open_dml_segments = 3;        // RIFF segments of an OpenDML file (frames spread evenly)
  bool idx1_in_open_dml = true;     // an OpenDML file also has idx1 for its first segment
  bool rec_lists = false;           // interleave steps grouped in LIST "rec "
};

struct AviFixture {
  std::string bytes;
  std::vector<std::string> frames;  // chunk data of every frame ("" = dropped)
  std::vector<bool> keyframes;
  std::vector<std::string> audio_chunks;
  std::string audio;                // all audio bytes in order
  int video_stream = -1;
  int audio_stream = -1;
  std::uint32_t block_align = 0;
  // Byte offsets of fields: "riff.size", "hdrl.size", "movi", "movi.size", "idx1", "idx1.size",
  // "video.strh", "video.strh.size", "video.strf", "video.strf.size", "audio.strh",
  // "audio.strf", "audio.strf.size", "video.indx", "audio.indx", "ix00.0" (first video
  // standard index chunk header), "ix01.0".
  std::map<std::string, std::size_t> at;

  std::size_t field(const std::string& name) const;
  void put32(std::size_t offset, std::uint32_t value);
  void put16(std::size_t offset, std::uint16_t value);
  std::uint32_t get32(std::size_t offset) const;
};

AviFixture build_avi(const AviSpec& spec);

// Content of test frame i (odd and even sizes, recognisable bytes).
std::string test_frame(int i);

// Small RIFF editing for files made by other programs: top-level chunks of the first RIFF.
struct RiffTopChunk {
  std::string id;
  std::string list_type;
  std::size_t header_pos = 0;
  std::uint32_t size = 0;
};
std::vector<RiffTopChunk> riff_top_chunks(const std::string& bytes);
// Renames the first chunk with id from to to (e.g. "idx1" → "JUNK"); false if absent.
bool rename_top_chunk(std::string& bytes, const std::string& from, const std::string& to);
// Rewrites idx1 offsets from relative to movi into absolute file offsets; false if absent.
bool make_idx1_absolute(std::string& bytes);

}  // namespace zenfir::test
