#pragma once

// The table of input readers (built-in readers, .zfi input plug-ins and .vfp VFAPI readers)
// and the 128 open-file slots through which the rest of the program reads files.
//
// Every call into reader code runs under the exception guard, labelled with the entry point
// and the reader's name; a fault answered with "continue" gives the entry point's fallback
// (open: the next reader is tried; info: a zeroed record and failure; reads: 0; keyframe
// test: 1; audio position: 0; close, init, exit, config: abandoned).
//
// Threads: start-up, shutdown, open, close and the settings run on the main thread. Reads of
// an open slot (video, audio, keyframe, audio position, info) may come from another thread
// (decoding ahead) while the main thread works on other slots; one slot is never used by two
// threads at once, and never while it is being closed.
//
// The program has one table, used through the input_* functions below; tests may build
// tables of their own from a ReaderTableConfig.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/builtin_reader.h"
#include "input/reader_entry.h"
#include "input/source_audio_converter.h"
#include "resources/resource_ids.h"
#include "sdk/zenfir_input.h"

namespace zenfir {

class IniFile;

using InputHandle = INPUT_HANDLE;

inline constexpr int kMaxInputReaders = 32;
inline constexpr int kMaxInputSlots = 128;
// Priorities searched by input_open: 0 first, up to this one.
inline constexpr int kMaxSearchedPriority = 31;

// Kinds of input_build_open_filter.
inline constexpr int kOpenFilterVideo = 1;
inline constexpr int kOpenFilterAudio = 2;

// The reader settings menu: command kReaderSettingsCommandBase + reader index, inserted
// before the placeholder item, which is then removed.
inline constexpr int kReaderSettingsCommandBase = 5496;
inline constexpr int kReaderSettingsPlaceholder = kCmdReaderSettings;

struct ReaderMenuItem {
  int command_id;
  std::string text;  // the reader's name in string 1766 ("%sの設定")
  bool operator==(const ReaderMenuItem&) const = default;
};

struct ReaderTableConfig {
  // In registration order.
  std::vector<const BuiltinReader*> builtins;
  // Searched for "*.zfi" and then for "*.vfp", folder by folder in this order; the files of
  // one folder in name order, so that the table does not depend on the file system.
  std::vector<std::filesystem::path> plugin_folders;
  // The list of VFAPI readers registered for every program (the registry stand-in).
  std::filesystem::path vfplugin_file;
  // Priorities and the plug-in information cache; nullptr: the program's settings.
  IniFile* settings = nullptr;
  // Whether the cache is used; unset: the "plugincache" setting (section "system", default 1).
  std::optional<bool> use_cache;
};

class ReaderTable {
 public:
  ReaderTable();
  ~ReaderTable();
  ReaderTable(const ReaderTable&) = delete;
  ReaderTable& operator=(const ReaderTable&) = delete;

  // The maker of the converters that turn a source's audio into the PCM it is read as.
  void set_audio_converter_maker(SourceAudioConverterMaker maker) { audio_converter_maker_ = std::move(maker); }
  std::unique_ptr<SourceAudioConverter> make_audio_converter() const {
    return audio_converter_maker_ ? audio_converter_maker_() : nullptr;
  }

  // Registers every reader (a table started before is shut down first).
  void startup(ReaderTableConfig config);
  // Closes every open slot, writes the priorities, ends the built-in readers, unloads.
  void shutdown();
  bool started() const { return started_; }

  // Opens path with the first reader, in search order, that accepts it. continue_after: a
  // reader index whose predecessors in search order and itself are skipped (-1: none).
  // name: only the reader of that name (case-sensitive), which may be a by-name-only one.
  InputHandle* open(std::string_view path, int continue_after = -1, const char* name = nullptr);
  // Closes the slot; a plug-in whose last slot closes is ended and unloaded.
  void close(InputHandle* slot);

  // Fills info. The formats it points to are the host's copies, valid until the next
  // get_info on this slot or its close.
  bool get_info(InputHandle* slot, INPUT_FILE_INFO* info);
  // One frame into buffer (capacity bytes); width, height and bits per pixel are used for
  // VFAPI readers only. Bytes written, 0 on failure or when the frame cannot fit.
  int read_video(InputHandle* slot, int32_t frame, void* buffer, std::size_t capacity, int width, int height,
                 int bits_per_pixel);
  // count sample frames from start; never more than capacity bytes. Sample frames written.
  int read_audio(InputHandle* slot, int32_t start, int32_t count, void* buffer, std::size_t capacity);
  int32_t get_audio_position(InputHandle* slot, int32_t position);
  bool is_keyframe(InputHandle* slot, int32_t frame);

  // Shows the settings dialog of reader index (loading a plug-in just for it if needed).
  void config(ZF_HWND owner, int index);
  // The slot's reader name, kept in one shared buffer; without a slot, the buffer as last
  // filled.
  const std::string& reader_name(const InputHandle* slot);
  int slot_reader_index(const InputHandle* slot) const;

  // The open dialog's filter list: "VideoFile (*.avi;*.mpg)\0*.avi;*.mpg\0AllFile (*.*)\0*.*\0\0"
  // (kind 1; "AudioFile" for kind 2). Built once per kind and kept.
  const std::string& build_open_filter(int kind);
  // One line "information ( file name )" per plug-in reader; "ありません。" when none.
  std::string list_plugins() const;
  // Items of the reader settings menu, one per reader with a settings dialog.
  std::vector<ReaderMenuItem> settings_menu_items() const;
  // Runs the settings of the reader behind a menu command; false for other commands.
  bool run_settings_command(int command_id, ZF_HWND owner);

  int reader_count() const { return static_cast<int>(readers_.size()); }
  const InputReaderEntry& reader(int index) const { return *readers_.at(static_cast<std::size_t>(index)); }
  void set_priority(int index, int priority);
  int open_slot_count() const;

 private:
  struct SlotState;

  InputReaderEntry* entry_of(const InputHandle* slot);
  SlotState* state_of(const InputHandle* slot);
  bool register_reader(std::unique_ptr<InputReaderEntry> entry);
  void register_builtins();
  void register_plugins(ReaderKind kind, std::string_view extension);
  void register_vfapi_path(const std::filesystem::path& path);
  void assign_priorities();
  void save_priorities();
  bool load_for_use(InputReaderEntry& entry);
  void unload(InputReaderEntry& entry);
  bool try_open(InputReaderEntry& entry, int index, InputHandle& slot, const std::string& path);
  IniFile& settings();
  bool remember_formats(SlotState& state, INPUT_FILE_INFO& info);

  ReaderTableConfig config_;
  bool use_cache_ = true;
  bool started_ = false;
  SourceAudioConverterMaker audio_converter_maker_;
  std::vector<std::unique_ptr<InputReaderEntry>> readers_;
  std::array<InputHandle, kMaxInputSlots> slots_{};
  std::unique_ptr<std::array<SlotState, kMaxInputSlots>> states_;
  std::string last_name_;
  std::array<std::optional<std::string>, 2> open_filters_;
};

// The program's table.
ReaderTable& input_reader_table();

// Start-up of the program's table: the built-in readers set by input_set_builtin_readers,
// plug-ins from plugin_folders(), VFAPI readers from vfplugin_registry_path(), priorities and
// cache in the program's settings.
void input_startup();
void input_shutdown();
InputHandle* input_open(std::string_view path, int continue_after = -1, const char* name = nullptr);
void input_close(InputHandle* slot);
bool input_get_info(InputHandle* slot, INPUT_FILE_INFO* info);
int input_read_video(InputHandle* slot, int32_t frame, void* buffer, std::size_t capacity, int width, int height,
                     int bits_per_pixel);
int input_read_audio(InputHandle* slot, int32_t start, int32_t count, void* buffer, std::size_t capacity);
int32_t input_get_audio_position(InputHandle* slot, int32_t position);
bool input_is_keyframe(InputHandle* slot, int32_t frame);
void input_config(ZF_HWND owner, int reader_index);
const std::string& input_reader_name(const InputHandle* slot);
const std::string& input_build_open_filter(int kind);
std::string input_list_plugins();
int input_slot_reader_index(const InputHandle* slot);
std::vector<ReaderMenuItem> input_settings_menu_items();
bool input_run_settings_command(int command_id, ZF_HWND owner);

}  // namespace zenfir
