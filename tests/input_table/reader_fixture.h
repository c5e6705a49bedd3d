#pragma once

// Shared pieces of the reader-table tests: built-in readers made up at test time, a
// settings file, plug-in and registry folders of the test's own, and the plug-in log.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/builtin_reader.h"
#include "input/reader_table.h"
#include "platform/guard.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace zenfir::test {

// A built-in reader whose behaviour the test chooses. Readers are numbered so that each has
// entry points of its own (the table calls them without telling which reader it means).
struct FakeSpec {
  std::string name;
  std::string filter;  // "description\0patterns\0" ... (the final empty string added here)
  uint32_t flag = INPUT_FLAG_VIDEO;
  bool accept = true;
  bool config = false;
  // What func_info_get reports: format sizes (the bytes come from a large buffer) and
  // whether the audio format pointer is left null.
  int32_t video_format_size = 40;
  int32_t audio_format_size = 18;
  bool null_audio_format = false;
};

struct FakeCounters {
  int inits = 0, exits = 0, opens = 0, closes = 0, configs = 0;
  std::size_t last_capacity = 0;
};

inline constexpr int kFakeReaderCount = 40;

const BuiltinReader* fake_reader(int number, FakeSpec spec);
FakeCounters& fake_counters(int number);
void reset_fake_readers();

std::vector<std::string> read_lines(const std::filesystem::path& path);

class ReaderTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration of a table that sees only this test's folders and settings.
  ReaderTableConfig config(std::vector<const BuiltinReader*> builtins = {}) const;
  // Copies a built test plug-in into the plug-in folder under a name of the test's choosing.
  std::filesystem::path install(const char* built, const std::string& file_name) const;
  // A media file for the readers to open.
  std::string media(const std::string& name, const std::string& content = "data") const;
  std::vector<std::string> log() const { return read_lines(log_path_); }
  void clear_log() const;

  TempDir dir_;
  std::filesystem::path plugins_;
  std::filesystem::path log_path_;
  std::filesystem::path vfplugin_file_;
  std::unique_ptr<IniFile> ini_;
  std::vector<std::string> reports_;
};

}  // namespace zenfir::test
