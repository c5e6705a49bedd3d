/*
 * Supplies in-process fake readers and the fixture that gives a reader-table test its own folders,
 * settings file and plug-in log. A fake is a slot in a static array: fake_reader stores the spec
 * there and returns a pointer to a table whose callbacks read that same slot and count their
 * calls. Tests pass those pointers through config() to a ReaderTable and then look at
 * fake_counters. SetUp empties the slots first, so pointers and counts do not carry over between
 * tests.
 */
#include "reader_fixture.h"

#include <array>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zenfir::test {

namespace {

// The reader's table points into the strings of spec and filter, so a slot must stay where it is
// while a table uses it.
struct FakeState {
  FakeSpec spec;
  std::string filter;  // with the final empty string
  FakeCounters counters;
  BuiltinReader reader{};
  std::uintptr_t next_handle = 1;
};

std::array<FakeState, kFakeReaderCount>& states() {
  static std::array<FakeState, kFakeReaderCount> all;
  return all;
}

// The callbacks get no argument that says which reader is meant, so each number has its own set of
// functions and N selects the slot.
template <int N>
struct Fake {
  static FakeState& state() { return states()[N]; }
  static ZF_BOOL ZF_API init() { return ++state().counters.inits, ZF_TRUE; }
  static ZF_BOOL ZF_API exit() { return ++state().counters.exits, ZF_TRUE; }
  static INPUT_FILE_HANDLE ZF_API open(const char*) {
    // A refused open is not counted.
    if (!state().spec.accept) return nullptr;
    ++state().counters.opens;
    // Handles are plain numbers, 16, 32, 48 and so on: never null, distinct within a reader, and
    // not to be dereferenced or freed.
    return reinterpret_cast<INPUT_FILE_HANDLE>(state().next_handle++ * 16);
  }
  static ZF_BOOL ZF_API close(INPUT_FILE_HANDLE) { return ++state().counters.closes, ZF_TRUE; }
  static ZF_BOOL ZF_API config(ZF_HWND, ZF_HINSTANCE) { return ++state().counters.configs, ZF_TRUE; }
  static ZF_BOOL ZF_API info_get(INPUT_FILE_HANDLE, INPUT_FILE_INFO* info) {
    // Large and zeroed so that a spec can announce format sizes well beyond the real headers, up
    // to 10000 bytes, and still have readable memory behind them.
    static std::array<std::byte, 10000> formats{};
    auto* video = reinterpret_cast<BITMAPINFOHEADER*>(formats.data());
    *video = BITMAPINFOHEADER{40, 8, 2, 1, 24, ZF_BI_RGB, 0, 0, 0, 0, 0};
    info->stream_flags = INPUT_INFO_VIDEO | INPUT_INFO_AUDIO;
    info->video_format = video;
    info->video_format_size = state().spec.video_format_size;
    // Shares the bytes of the video header, so the wave fields hold no meaningful format.
    info->audio_format = state().spec.null_audio_format ? nullptr : reinterpret_cast<WAVEFORMATEX*>(formats.data());
    info->audio_format_size = state().spec.audio_format_size;
    return ZF_TRUE;
  }
  static int read_video(void*, int32_t frame, void* buffer, std::size_t capacity) {
    state().counters.last_capacity = capacity;
    // Too small a buffer gives 0 bytes and is left alone; otherwise frame 258 writes four bytes of
    // 2.
    if (capacity < 4) return 0;
    std::memset(buffer, frame & 0xFF, 4);
    return 4;
  }
  static int read_audio(void*, int32_t, int32_t count, void*, std::size_t capacity) {
    state().counters.last_capacity = capacity;
    // Reports the full count without writing to the buffer.
    return count;
  }
  static void fill(BuiltinReader& reader) {
    reader.table.func_init = init;
    reader.table.func_exit = exit;
    reader.table.func_open = open;
    reader.table.func_close = close;
    reader.table.func_info_get = info_get;
    reader.table.func_config = state().spec.config ? config : nullptr;
    reader.read_video_capped = read_video;
    reader.read_audio_capped = read_audio;
  }
};

// Turns the run-time number into a template argument: for 2, the fold calls Fake<2>::fill and does
// nothing for the rest.
template <std::size_t... N>
void fill_reader(int number, BuiltinReader& reader, std::index_sequence<N...>) {
  ((number == int(N) ? Fake<int(N)>::fill(reader) : void()), ...);
}

}  // namespace

const BuiltinReader* fake_reader(int number, FakeSpec spec) {
  FakeState& state = states().at(std::size_t(number));
  // The spec comes first, since the name pointer, the filter and the config callback below are
  // taken from it. Calling again with the same number rewrites the reader returned earlier but
  // keeps its counters.
  state.spec = std::move(spec);
  state.filter = state.spec.filter + std::string(1, '\0');
  state.reader = BuiltinReader{};
  state.reader.table.flag = state.spec.flag;
  state.reader.table.name = state.spec.name.c_str();
  state.reader.table.filefilter = state.filter.c_str();
  state.reader.table.information = "fake";
  fill_reader(number, state.reader, std::make_index_sequence<kFakeReaderCount>());
  return &state.reader;
}

FakeCounters& fake_counters(int number) { return states().at(std::size_t(number)).counters; }

void reset_fake_readers() {
  for (FakeState& state : states()) state = FakeState{};
}

// A file that does not exist gives an empty list.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ReaderTableTest::SetUp() {
  reset_fake_readers();
  plugins_ = dir_.path() / "plugins";
  std::filesystem::create_directories(plugins_);
  log_path_ = dir_.path() / "plugin.log";
  vfplugin_file_ = dir_.path() / "xdg" / "VFPlugin.ini";
  // Must be set before a test plug-in is loaded, because loading already logs an event.
  setenv("ZENFIR_TEST_READER_LOG", log_path_.c_str(), 1);
  ini_ = std::make_unique<IniFile>(dir_.path() / "zenfir.ini");
  // Captures this, so TearDown has to clear the hook.
  set_fault_report_hook([this](const std::string& text) {
    reports_.push_back(text);
    return true;
  });
}

void ReaderTableTest::TearDown() {
  set_fault_report_hook({});
  unsetenv("ZENFIR_TEST_READER_LOG");
}

ReaderTableConfig ReaderTableTest::config(std::vector<const BuiltinReader*> builtins) const {
  ReaderTableConfig result;
  result.builtins = std::move(builtins);
  result.plugin_folders = {plugins_};
  result.vfplugin_file = vfplugin_file_;
  // Borrowed from the fixture, which must outlive the table using it.
  result.settings = ini_.get();
  return result;
}

std::filesystem::path ReaderTableTest::install(const char* built, const std::string& file_name) const {
  const std::filesystem::path target = plugins_ / file_name;
  std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

std::string ReaderTableTest::media(const std::string& name, const std::string& content) const {
  const std::filesystem::path path = dir_.path() / name;
  write_file(path, content);
  return path.string();
}

// Removing a missing log is no error, and the plug-in creates the file again at its next event.
void ReaderTableTest::clear_log() const { std::filesystem::remove(log_path_); }

}  // namespace zenfir::test
