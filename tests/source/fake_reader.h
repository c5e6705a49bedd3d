#pragma once

// A built-in reader over frames and audio held in memory, for driving the source reader
// without files: it counts and records every call so tests can check what was read.

#include <cstdint>
#include <vector>

#include "input/builtin_reader.h"
#include "input/reader_table.h"

namespace zenfir::test {

struct FakeMedia {
  uint32_t stream_flags = INPUT_INFO_VIDEO;
  int32_t rate = 30;
  int32_t scale = 1;
  int32_t frames = 24;
  int width = 8;
  int height = 4;
  uint16_t bits = 24;
  uint32_t compression = 0;  // biCompression
  uint32_t handler = 0;
  std::vector<int32_t> keyframes = {0};  // empty: every frame
  int32_t format_size = 40;              // reported video format size
  // Audio.
  std::vector<std::byte> wave;  // WAVEFORMATEX bytes; empty: none
  int32_t audio_samples = 0;
  // Frames as stored (empty: each frame filled with its number's low byte).
  std::vector<std::vector<std::byte>> stored;
  // Reading this frame throws (a reader fault), -1: none.
  int32_t throw_on_frame = -1;
  // The audio position answered for an ideal position p: p + 1 when 0, else the start of the
  // chunk of this many sample frames that holds p, as a reader of chunked audio answers.
  int32_t position_chunk = 0;

  // Calls seen.
  std::vector<int32_t> video_reads;
  std::vector<std::pair<int32_t, int32_t>> audio_reads;  // start, count
  std::vector<int32_t> position_queries;
};

// The media the fake reader serves (one at a time).
FakeMedia& fake_media();
const BuiltinReader& fake_reader();

// A reader table holding only the fake reader (name "Fake Reader", pattern "*.*").
class FakeTable {
 public:
  FakeTable();
  ~FakeTable();
  ReaderTable& table() { return table_; }

 private:
  ReaderTable table_;
};

std::vector<std::byte> pcm_format(uint16_t channels, uint32_t rate, uint16_t bits);

}  // namespace zenfir::test
