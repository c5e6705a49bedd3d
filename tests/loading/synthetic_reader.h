#pragma once

// A built-in reader over media described in memory, one description per file name, so
// that loading can be driven with any frame rate, size, length and audio without files.

#include <cstdint>
#include <map>
#include <string>

#include "input/builtin_reader.h"
#include "input/reader_table.h"

namespace zenfir::test {

struct SyntheticMedia {
  bool video = true;
  int32_t rate = 30;
  int32_t scale = 1;
  int32_t frames = 30;
  int width = 64;
  int height = 48;
  // 16-bit PCM audio; 0 channels: none.
  uint16_t channels = 0;
  uint32_t sample_rate = 44100;
  int32_t samples = 0;
};

// Files the reader knows; any other name is refused.
std::map<std::string, SyntheticMedia>& synthetic_files();

// A reader table holding only the synthetic reader (pattern "*.*").
class SyntheticTable {
 public:
  SyntheticTable();
  ~SyntheticTable();
  ReaderTable& table() { return table_; }

 private:
  ReaderTable table_;
};

}  // namespace zenfir::test
