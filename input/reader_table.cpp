/*
 * Keeps the table of input readers (built in, plug-in libraries and VFAPI libraries) and the fixed
 * set of slots through which files opened with them are read. Startup registers readers from what
 * they or the cache tell about themselves and ranks them; a library is loaded for use when a file
 * is first tried with it and unloaded when its open count returns to 0. An open searches by rank
 * and fills a slot, and later calls go from the slot to its reader entry and to the SlotState of
 * the same index. Shutdown closes the slots before it drops the readers, because closing needs
 * their entry points. The free functions at the end forward to one program-wide table.
 */
#include "input/reader_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/program_instance.h"
#include "core/plugin_cache.h"
#include "core/plugin_loader.h"
#include "input/input_plugin.h"
#include "input/vfapi_reader.h"
#include "input/vfplugin_registry.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/path.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/formatted_string.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr std::string_view kInitLabel = "INPUT_PLUGIN_TABLE::func_init()";
constexpr std::string_view kExitLabel = "INPUT_PLUGIN_TABLE::func_exit()";
constexpr std::string_view kOpenLabel = "INPUT_PLUGIN_TABLE::func_open()";
constexpr std::string_view kCloseLabel = "INPUT_PLUGIN_TABLE::func_close()";
constexpr std::string_view kInfoLabel = "INPUT_PLUGIN_TABLE::func_info_get()";
constexpr std::string_view kReadVideoLabel = "INPUT_PLUGIN_TABLE::func_read_video()";
constexpr std::string_view kReadAudioLabel = "INPUT_PLUGIN_TABLE::func_read_audio()";
constexpr std::string_view kAudioPositionLabel = "INPUT_PLUGIN_TABLE::func_get_audio_position()";
constexpr std::string_view kKeyframeLabel = "INPUT_PLUGIN_TABLE::func_is_keyframe()";
constexpr std::string_view kConfigLabel = "INPUT_PLUGIN_TABLE::func_config()";

constexpr std::string_view kPriorityKey = "priority";
// Bits that the host decides itself: they are cleared from a built-in reader's own flag before the
// host sets those that apply.
constexpr uint32_t kHostBits = INPUT_FLAG_HAS_CONFIG | INPUT_FLAG_BUILTIN | INPUT_FLAG_VFAPI;
constexpr uint32_t kBiBitfields = 3;

// A static inside the function is made on first use, so the list can be set while other statics
// are still being initialised.
std::vector<const BuiltinReader*>& builtin_readers() {
  static std::vector<const BuiltinReader*> readers;
  return readers;
}

// The entry points of a table without its strings: what stays valid while a library is loaded.
INPUT_PLUGIN_TABLE without_strings(const INPUT_PLUGIN_TABLE& table) {
  INPUT_PLUGIN_TABLE copy = table;
  copy.name = nullptr;
  copy.filefilter = nullptr;
  copy.information = nullptr;
  return copy;
}

// Keeps only the flag: the entry points die with the library.
INPUT_PLUGIN_TABLE flag_only(uint32_t flag) {
  INPUT_PLUGIN_TABLE table{};
  table.flag = flag;
  return table;
}

// Passes the joined list through copy_plugin_filter again, offering it at most kReaderFilterMax
// bytes: of a joined text of 300 bytes, the first 256 are looked at.
std::vector<std::string> bounded_filter(const std::vector<std::string>& strings) {
  std::string joined = join_filter(strings);
  joined += '\0';
  return copy_plugin_filter(joined.data(), std::min(joined.size(), kReaderFilterMax));
}

// What a loaded plug-in tells about itself, in the terms of the information cache.
std::optional<PluginCacheEntry> told_by_input_plugin(Library& library) {
  auto copy = read_input_plugin_table(library);
  if (!copy) return std::nullopt;
  return PluginCacheEntry{{}, static_cast<int>(copy->table.flag), std::move(copy->name), join_filter(copy->filter),
                          std::move(copy->information)};
}

std::optional<PluginCacheEntry> told_by_vfapi_reader(Library& library) {
  auto description = describe_vfapi_library(library);
  if (!description) return std::nullopt;
  const auto flag = static_cast<int>(description->flag | INPUT_FLAG_VFAPI);
  // The description's one name serves both as the reader's name and as its information text.
  return PluginCacheEntry{{}, flag, description->name, join_filter(description->filter), description->name};
}

// What the cache kept is bounded as what a loaded plug-in tells: the settings file may have
// been edited since.
void take_information(InputReaderEntry& entry, const PluginInformation& information, uint32_t flag) {
  const PluginCacheEntry& told = information.entry;
  // Entry points are dropped even when the library has just been read, since they are not part of
  // PluginInformation; load_for_use puts them in when a file is opened.
  entry.table = flag_only(flag);
  if (information.from_cache) {
    entry.name = copy_plugin_text(told.name.c_str(), kReaderNameMax);
    entry.filter = bounded_filter(split_filter(told.filefilter));
    entry.information = copy_plugin_text(told.information.c_str(), kReaderInformationMax);
  } else {
    entry.name = told.name;
    entry.filter = split_filter(told.filefilter);
    entry.information = told.information;
  }
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The comparison of the written paths comes first because it also works for files that do not
  // exist. Two different spellings of one file, such as a link and its target, are left to
  // equivalent(); if that fails with an error, the files count as different.
  if (path_equal(a.lexically_normal().string(), b.lexically_normal().string())) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// Bytes of one uncompressed frame of a format, rows padded to 4 bytes; 0 when not known.
std::size_t uncompressed_size(int64_t width, int64_t height, int64_t bits) {
  if (width <= 0 || height <= 0 || bits <= 0 || bits > 64) return 0;
  // Rounds the bits of a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 +
  // 31) / 32 gives 4 words, so the row takes 16 bytes and not 15.
  const uint64_t row = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
  const uint64_t total = row * uint64_t(height);
  return total > SIZE_MAX / 2 ? 0 : static_cast<std::size_t>(total);
}

// Bitmap heights are negative for top-down rows. The value is widened before it is negated,
// because the positive of the smallest int32_t does not fit 32 bits.
int64_t magnitude(int32_t value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

}  // namespace

// Has to come before input_startup, which copies the list into the table's configuration; a later
// call takes effect at the next startup.
void input_set_builtin_readers(std::vector<const BuiltinReader*> readers) { builtin_readers() = std::move(readers); }

// What the host learnt about a slot's file: its own copies of the formats and what the
// capacity checks need.
struct ReaderTable::SlotState {
  // The format pointers that get_info hands out point into these two buffers, so they hold until
  // the next get_info on the same slot or until it is closed.
  std::vector<std::byte> video_format;
  std::vector<std::byte> audio_format;
  VfapiFormats vfapi;
  // Set once the formats have been copied successfully. While it is false, the reads that need
  // sizes ask the reader for its information first.
  bool info_known = false;
  uint32_t stream_flags = 0;
  std::size_t frame_bytes = 0;    // one stored frame when known (uncompressed or stated)
  std::size_t decoded_bytes = 0;  // one frame as a 24-bit bitmap, for readers that decode
  // Bytes of one sample frame, the unit in which audio is requested; 0 while no usable audio
  // format is known.
  uint32_t block_align = 0;
};

ReaderTable::ReaderTable() : states_(std::make_unique<std::array<SlotState, kMaxInputSlots>>()) {
  // A slot is free when it has no handle and a negative index. Index 0 is a real reader, so a slot
  // that was merely zeroed would look taken.
  for (InputHandle& slot : slots_) slot = InputHandle{nullptr, -1};
}

ReaderTable::~ReaderTable() {
  if (started_) shutdown();
}

IniFile& ReaderTable::settings() { return config_.settings ? *config_.settings : program_settings(); }

void ReaderTable::startup(ReaderTableConfig config) {
  // Ends the previous run before config_ is replaced, so that its priorities are written to the
  // settings they were read from.
  if (started_) shutdown();
  config_ = std::move(config);
  use_cache_ = config_.use_cache.value_or(settings().get_int("system", "plugincache", 1) != 0);
  readers_.clear();
  for (InputHandle& slot : slots_) slot = InputHandle{nullptr, -1};
  for (SlotState& state : *states_) state = SlotState{};
  last_name_.clear();
  open_filters_ = {};
  started_ = true;

  // The order matters twice: readers of equal priority are searched by index, and default
  // priorities are given out in index order. Registered VFAPI paths come last, so one already
  // found in a folder is recognised as a duplicate.
  register_builtins();
  register_plugins(ReaderKind::plugin, ".zfi");
  register_plugins(ReaderKind::vfapi, ".vfp");
  for (const VfpluginEntry& registered : vfplugin_entries(config_.vfplugin_file))
    register_vfapi_path(registered.path);
  assign_priorities();
}

void ReaderTable::shutdown() {
  if (!started_) return;
  // A slot with an index but no handle is closed too, which gives back the count that its reader
  // holds for it.
  for (InputHandle& slot : slots_)
    if (slot.reader_handle || slot.reader_index >= 0) close(&slot);
  // Must run while readers_ is still filled, since names and priorities are taken from the
  // entries.
  save_priorities();
  for (auto& entry : readers_) {
    if (entry->is_builtin()) {
      // Built-in readers get their func_exit here because unload returns at once for them: their
      // func_init ran at registration and not at a load.
      if (entry->table.func_exit) guarded_call(kExitLabel, entry->name, [&] { entry->table.func_exit(); });
    } else if (entry->library.is_open()) {
      unload(*entry);
    }
  }
  readers_.clear();
  open_filters_ = {};
  started_ = false;
}

bool ReaderTable::register_reader(std::unique_ptr<InputReaderEntry> entry) {
  // With the table full the entry is not kept; it is destroyed when this call's parameter goes
  // away.
  if (readers_.size() >= kMaxInputReaders) return false;
  readers_.push_back(std::move(entry));
  return true;
}

void ReaderTable::register_builtins() {
  for (const BuiltinReader* builtin : config_.builtins) {
    if (!builtin) continue;
    auto entry = std::make_unique<InputReaderEntry>();
    entry->kind = ReaderKind::builtin;
    entry->builtin = builtin;
    entry->table = without_strings(builtin->table);
    // The flag is put together anew: a built-in table that claims INPUT_FLAG_VFAPI loses that bit,
    // and the settings bit depends on whether func_config is present.
    entry->table.flag = (builtin->table.flag & ~kHostBits) | INPUT_FLAG_BUILTIN;
    if (builtin->table.func_config) entry->table.flag |= INPUT_FLAG_HAS_CONFIG;
    entry->name = copy_plugin_text(builtin->table.name, kReaderNameMax);
    entry->filter = copy_plugin_filter(builtin->table.filefilter, kReaderFilterMax);
    entry->information = copy_plugin_text(builtin->table.information, kReaderInformationMax);
    // The reference stays good after the move below, because the unique_ptr hands over ownership
    // without moving the entry itself; `entry` is null from then on. func_init thus runs just for
    // readers that got a place.
    InputReaderEntry& registered = *entry;
    if (!register_reader(std::move(entry))) return;
    if (registered.table.func_init)
      guarded_call(kInitLabel, registered.name, [&] { registered.table.func_init(); });
  }
}

void ReaderTable::register_plugins(ReaderKind kind, std::string_view extension) {
  const PluginScan scan{extension, plain_plugin_folders(config_.plugin_folders), PluginFileOrder::by_name};
  for (const PluginFile& found : scan_plugin_files(scan)) {
    if (readers_.size() >= kMaxInputReaders) return;
    if (kind == ReaderKind::vfapi) {
      register_vfapi_path(found.path);
      continue;
    }
    PluginCache cache(settings());
    const auto information = library_information(found.path, use_cache_ ? &cache : nullptr, told_by_input_plugin);
    if (!information) continue;
    auto entry = std::make_unique<InputReaderEntry>();
    entry->kind = ReaderKind::plugin;
    entry->path = found.path;
    // A plug-in cannot pass for a built-in or VFAPI reader. The settings bit is kept, since an
    // entry that is not loaded has no func_config to tell by.
    const uint32_t flag = static_cast<uint32_t>(information->entry.flag) & ~(INPUT_FLAG_BUILTIN | INPUT_FLAG_VFAPI);
    take_information(*entry, *information, flag);
    register_reader(std::move(entry));
  }
}

void ReaderTable::register_vfapi_path(const std::filesystem::path& path) {
  if (readers_.size() >= kMaxInputReaders || path.empty() || !path.is_absolute()) return;
  // A library that is found in a plug-in folder and also listed in the registry gets one entry,
  // the one made first.
  for (const auto& entry : readers_)
    if (entry->kind == ReaderKind::vfapi && same_file(entry->path, path)) return;
  PluginCache cache(settings());
  const auto information = library_information(path, use_cache_ ? &cache : nullptr, told_by_vfapi_reader);
  if (!information) return;
  auto entry = std::make_unique<InputReaderEntry>();
  entry->kind = ReaderKind::vfapi;
  entry->path = path;
  // Just the video and audio bits are taken over, so whatever else a cached flag holds cannot make
  // a VFAPI reader by-name-only or give it a settings item.
  const uint32_t flag = static_cast<uint32_t>(information->entry.flag) & (INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO);
  take_information(*entry, *information, flag | INPUT_FLAG_VFAPI);
  register_reader(std::move(entry));
}

void ReaderTable::assign_priorities() {
  // The default follows the highest priority so far. With readers A, B and C, of which B has 10
  // stored, A gets 1 and moves the counter to 2; B gets 10 and lifts the counter to 10; C gets 10
  // as well and is searched after B because its index is higher.
  int counter = 1;
  for (auto& entry : readers_) {
    if (entry->by_name_only()) {
      // Rank 0 is searched first, but open passes over these readers unless it is given their
      // name.
      entry->priority = 0;
      continue;
    }
    entry->priority = entry->name.empty() ? counter : settings().get_int(entry->name, kPriorityKey, counter);
    ++counter;
    counter = std::max(counter, entry->priority);
  }
}

void ReaderTable::save_priorities() {
  IniFile& ini = settings();
  IniFile::Batch batch(ini);
  // The name is the settings section, so a reader without one has nowhere to keep its priority;
  // by-name-only readers have a fixed one.
  for (const auto& entry : readers_)
    if (!entry->by_name_only() && !entry->name.empty()) ini.set_int(entry->name, kPriorityKey, entry->priority);
}

bool ReaderTable::load_for_use(InputReaderEntry& entry) {
  if (entry.loaded()) return true;
  if (!open_plugin(entry.library, entry.path)) return false;
  if (entry.kind == ReaderKind::vfapi) {
    if (!bind_vfapi_library(entry.library, entry.name, entry.vfapi)) {
      // Closing again keeps loaded() truthful: a library left open without bound entry points
      // would pass the test at the top on the next attempt.
      entry.library.close();
      return false;
    }
    return true;
  }
  auto copy = read_input_plugin_table(entry.library);
  if (!copy) {
    entry.library.close();
    return false;
  }
  // The library's own table replaces what the cache said; the strings stay as registered.
  entry.table = copy->table;
  // Runs once per load, not per file; unload makes the matching func_exit call.
  if (entry.table.func_init) guarded_call(kInitLabel, entry.name, [&] { entry.table.func_init(); });
  return true;
}

void ReaderTable::unload(InputReaderEntry& entry) {
  if (entry.is_builtin() || !entry.library.is_open()) return;
  // func_exit has to run before the library is closed, as its code lies in that library.
  // Afterwards the entry keeps just its flag, so no pointer into the unloaded library remains.
  if (entry.kind == ReaderKind::plugin && entry.table.func_exit)
    guarded_call(kExitLabel, entry.name, [&] { entry.table.func_exit(); });
  entry.library.close();
  entry.table = flag_only(entry.table.flag);
  entry.vfapi = VF_PluginFunc{};
}

bool ReaderTable::try_open(InputReaderEntry& entry, int index, InputHandle& slot, const std::string& path) {
  // The count and the index are set before the reader is called, so that a failed open can be
  // undone by close: it finds the entry through the index, lowers the count and unloads the
  // library if no other file uses it.
  ++entry.open_count;
  slot.reader_index = index;
  void* handle = nullptr;
  if (entry.kind == ReaderKind::vfapi) {
    vfapi_open(entry.vfapi, entry.name, path, &handle);
  } else if (entry.table.func_open) {
    guarded_call(kOpenLabel, entry.name, [&] { handle = entry.table.func_open(path.c_str()); });
  }
  if (!handle) {
    close(&slot);
    return false;
  }
  slot.reader_handle = handle;
  (*states_)[static_cast<std::size_t>(&slot - slots_.data())] = SlotState{};
  return true;
}

// Searches rank by rank from 0 to kMaxSearchedPriority, and by index within a rank; the first
// reader that returns a handle wins. Gives nullptr when no slot is free or no reader takes the
// file.
InputHandle* ReaderTable::open(std::string_view path, int continue_after, const char* name) {
  // A NUL inside the path would make the readers open a different file than asked for.
  if (path.find('\0') != std::string_view::npos) return nullptr;
  auto free_slot = std::find_if(slots_.begin(), slots_.end(),
                                [](const InputHandle& slot) { return !slot.reader_handle && slot.reader_index < 0; });
  if (free_slot == slots_.end()) return nullptr;
  const std::string path_text(path);
  // Continues a search after the reader with this index, in search order and not in index order.
  // If reader 4 has rank 1 and reader 2 has rank 3, continuing after 4 still reaches 2. An index
  // that the search does not meet leaves `pending` set, so nothing is opened. A negative value
  // starts from the beginning.
  int pending = continue_after;
  for (int priority = 0; priority <= kMaxSearchedPriority; ++priority) {
    for (int index = 0; index < reader_count(); ++index) {
      InputReaderEntry& entry = *readers_[static_cast<std::size_t>(index)];
      if (entry.priority != priority) continue;
      if (pending >= 0) {
        if (index == pending) pending = -1;
        continue;
      }
      // With a name, just the readers of exactly that name are tried, by-name-only ones included;
      // without a name those are left out.
      if (name ? entry.name != name : entry.by_name_only()) continue;
      if (!entry.accepts_name(path_text)) continue;
      // Comes after the name and pattern tests, so that a library is not loaded for a file it does
      // not claim.
      if (!load_for_use(entry)) continue;
      if (try_open(entry, index, *free_slot, path_text)) return &*free_slot;
    }
  }
  return nullptr;
}

// nullptr for a pointer that is not one of our slots and for a free slot, whose index is -1. A
// non-null result therefore also tells the callers that the slot pointer may be used.
InputReaderEntry* ReaderTable::entry_of(const InputHandle* slot) {
  if (!state_of(slot)) return nullptr;
  if (slot->reader_index < 0 || slot->reader_index >= reader_count()) return nullptr;
  return readers_[static_cast<std::size_t>(slot->reader_index)].get();
}

ReaderTable::SlotState* ReaderTable::state_of(const InputHandle* slot) {
  // Only our own slots: a stray pointer must not become an index into the tables.
  if (!slot || slot < slots_.data() || slot >= slots_.data() + slots_.size()) return nullptr;
  return &(*states_)[static_cast<std::size_t>(slot - slots_.data())];
}

void ReaderTable::close(InputHandle* slot) {
  SlotState* state = state_of(slot);
  if (!state) return;
  // Looked up before the index is cleared below, because the count and the unloading still need
  // the entry. The handle is closed first, while the library's code is still there; a failed open
  // arrives here without a handle and just gives back its count.
  InputReaderEntry* entry = entry_of(slot);
  if (slot->reader_handle && entry) {
    void* handle = slot->reader_handle;
    if (entry->kind == ReaderKind::vfapi) {
      vfapi_close(entry->vfapi, entry->name, handle);
    } else if (entry->table.func_close) {
      guarded_call(kCloseLabel, entry->name, [&] { entry->table.func_close(handle); });
    }
  }
  slot->reader_handle = nullptr;
  slot->reader_index = -1;
  *state = SlotState{};
  if (!entry) return;
  if (entry->open_count > 0) --entry->open_count;
  // The last file of a library takes the library with it; for a built-in reader unload does
  // nothing.
  if (entry->open_count == 0) unload(*entry);
}

// Copies both formats into the slot's state and points `info` at the copies. False when a format
// has a size but no data, or a size that is negative or above INPUT_FORMAT_MAX_SIZE; a size of 0
// means there is no such stream and is accepted.
bool ReaderTable::remember_formats(SlotState& state, INPUT_FILE_INFO& info) {
  const auto copy_format = [](const void* format, int32_t size, std::size_t minimum, std::vector<std::byte>& to) {
    to.clear();
    if (size == 0) return true;
    if (!format || size < 0 || size > INPUT_FORMAT_MAX_SIZE) return false;
    // Padded with zeros to the record's own size, so that a short format can still be
    // read as a header without reading past our copy.
    to.assign(std::max<std::size_t>(std::size_t(size), minimum), std::byte{0});
    std::memcpy(to.data(), format, std::size_t(size));
    return true;
  };
  if (!copy_format(info.video_format, info.video_format_size, sizeof(BITMAPINFOHEADER), state.video_format) ||
      !copy_format(info.audio_format, info.audio_format_size, sizeof(WAVEFORMATEX), state.audio_format))
    return false;
  info.video_format = state.video_format.empty() ? nullptr : reinterpret_cast<BITMAPINFOHEADER*>(state.video_format.data());
  info.audio_format = state.audio_format.empty() ? nullptr : reinterpret_cast<WAVEFORMATEX*>(state.audio_format.data());
  state.info_known = true;
  state.stream_flags = info.stream_flags;
  state.frame_bytes = state.decoded_bytes = 0;
  state.block_align = 0;
  // 40 bytes are the whole BITMAPINFOHEADER. A shorter format is still handed on, but no frame
  // size is worked out from its padded fields.
  if (info.video_format && info.video_format_size >= 40) {
    const BITMAPINFOHEADER& video = *info.video_format;
    const bool uncompressed = video.biCompression == ZF_BI_RGB || video.biCompression == kBiBitfields;
    state.frame_bytes = uncompressed ? uncompressed_size(video.biWidth, magnitude(video.biHeight), video.biBitCount)
                                     : video.biSizeImage;
    // Reckoned from the dimensions whatever the stored format is: 640 x 480 gives rows of 1920
    // bytes and 921600 bytes in all.
    state.decoded_bytes = uncompressed_size(video.biWidth, magnitude(video.biHeight), 24);
  }
  // nBlockAlign ends at byte 14 of the format, so the older, shorter wave headers without the
  // later fields are enough here.
  if (info.audio_format && info.audio_format_size >= 14) state.block_align = info.audio_format->nBlockAlign;
  return true;
}

bool ReaderTable::get_info(InputHandle* slot, INPUT_FILE_INFO* info) {
  if (!info) return false;
  *info = INPUT_FILE_INFO{};
  InputReaderEntry* entry = entry_of(slot);
  SlotState* state = state_of(slot);
  if (!entry || !state || !slot->reader_handle) return false;
  // Cleared before the reader is asked, so that after a failure the next read asks again and does
  // not rely on the earlier answer.
  state->info_known = false;
  // Filled in place of the caller's record, which stays zeroed unless the whole query succeeds.
  INPUT_FILE_INFO answer{};
  bool ok = false;
  if (entry->kind == ReaderKind::vfapi) {
    ok = vfapi_file_info(entry->vfapi, entry->name, slot->reader_handle, state->vfapi, answer);
  } else if (entry->table.func_info_get) {
    void* handle = slot->reader_handle;
    const bool completed =
        guarded_call(kInfoLabel, entry->name, [&] { ok = entry->table.func_info_get(handle, &answer) != 0; });
    if (!completed) return false;
  }
  if (!ok) return false;
  // The reader's formats live in its memory and may move with its next call: take them
  // now. A format the host would refuse makes the information unusable as a whole.
  bool copied = false;
  // Runs under the guard as well, because the copying follows pointers that the reader supplied.
  guarded_call(kInfoLabel, entry->name, [&] { copied = remember_formats(*state, answer); });
  if (!copied) {
    *state = SlotState{};
    return false;
  }
  *info = answer;
  return true;
}

int ReaderTable::read_video(InputHandle* slot, int32_t frame, void* buffer, std::size_t capacity, int width,
                            int height, int bits_per_pixel) {
  InputReaderEntry* entry = entry_of(slot);
  SlotState* state = state_of(slot);
  if (!entry || !state || !slot->reader_handle || !buffer || capacity == 0) return 0;
  void* handle = slot->reader_handle;
  if (entry->kind == ReaderKind::vfapi)
    return vfapi_read_video(entry->vfapi, entry->name, handle, frame, buffer, capacity, width, height, bits_per_pixel);
  int written = 0;
  // This entry point is told the capacity, so it needs neither the file information nor the size
  // check of the other branch.
  if (entry->is_builtin() && entry->builtin->read_video_capped) {
    const auto* builtin = entry->builtin;
    if (!guarded_call(kReadVideoLabel, entry->name,
                      [&] { written = builtin->read_video_capped(handle, frame, buffer, capacity); }))
      return 0;
  } else {
    if (!entry->table.func_read_video) return 0;
    if (!state->info_known) {
      INPUT_FILE_INFO info{};
      get_info(slot, &info);
    }
    // A plug-in is not told the capacity: refuse a frame known to be larger than the buffer.
    const bool decoded = (state->stream_flags & INPUT_INFO_DECODES_RGB24) && (frame & INPUT_READ_DECODED);
    // A reader that can decode has two frame sizes, and the bit in `frame` says which one is
    // wanted. With stored frames stated as 614400 bytes and decoded ones of 921600, a buffer of
    // 700000 bytes is enough for the first and refused for the second.
    const std::size_t expected = decoded ? state->decoded_bytes : state->frame_bytes;
    if (expected > capacity) return 0;
    if (!guarded_call(kReadVideoLabel, entry->name,
                      [&] { written = entry->table.func_read_video(handle, frame, buffer); }))
      return 0;
  }
  // A count that is negative or larger than the buffer cannot be a true length and is reported as
  // nothing read.
  return written < 0 || std::size_t(written) > capacity ? 0 : written;
}

int ReaderTable::read_audio(InputHandle* slot, int32_t start, int32_t count, void* buffer, std::size_t capacity) {
  InputReaderEntry* entry = entry_of(slot);
  SlotState* state = state_of(slot);
  if (!entry || !state || !slot->reader_handle || !buffer || count <= 0) return 0;
  void* handle = slot->reader_handle;
  int delivered = 0;
  if (entry->is_builtin() && entry->builtin->read_audio_capped) {
    const auto* builtin = entry->builtin;
    if (!guarded_call(kReadAudioLabel, entry->name,
                      [&] { delivered = builtin->read_audio_capped(handle, start, count, buffer, capacity); }))
      return 0;
    // The reader got the full count together with the capacity, so the answer is limited to that
    // count.
    return std::clamp(delivered, 0, count);
  }
  if (!state->info_known) {
    INPUT_FILE_INFO info{};
    get_info(slot, &info);
  }
  // Sample frames are counted in the delivered format's blocks; without one the byte count
  // of a request is unknown and nothing can be read safely.
  if (state->block_align == 0) return 0;
  // Cuts the request to the whole blocks that fit: 4096 bytes at 4 bytes per block hold 1024
  // sample frames, so a request for 1500 becomes 1024. The limit of INT32_MAX keeps the cast from
  // overflowing for very large buffers.
  const int32_t fits = static_cast<int32_t>(std::min<std::size_t>(capacity / state->block_align, INT32_MAX));
  const int32_t wanted = std::min(count, fits);
  // A buffer smaller than one block holds no sample frame, so the reader is not called.
  if (wanted <= 0) return 0;
  if (entry->kind == ReaderKind::vfapi)
    return vfapi_read_audio(entry->vfapi, entry->name, handle, start, wanted, buffer, capacity, state->block_align);
  if (!entry->table.func_read_audio) return 0;
  if (!guarded_call(kReadAudioLabel, entry->name,
                    [&] { delivered = entry->table.func_read_audio(handle, start, wanted, buffer); }))
    return 0;
  return std::clamp(delivered, 0, wanted);
}

int32_t ReaderTable::get_audio_position(InputHandle* slot, int32_t position) {
  InputReaderEntry* entry = entry_of(slot);
  if (!entry || !slot->reader_handle) return 0;
  // A reader without its own mapping has audio positions that need no adjusting, so the position
  // comes back unchanged; a call that does not complete gives 0.
  if (entry->kind == ReaderKind::vfapi || !entry->table.func_get_audio_position) return position;
  void* handle = slot->reader_handle;
  int32_t answer = 0;
  if (!guarded_call(kAudioPositionLabel, entry->name,
                    [&] { answer = entry->table.func_get_audio_position(handle, position); }))
    return 0;
  return answer;
}

bool ReaderTable::is_keyframe(InputHandle* slot, int32_t frame) {
  InputReaderEntry* entry = entry_of(slot);
  // True is the answer whenever the reader cannot say: for a free slot, a VFAPI reader, a table
  // without the function or a call that did not complete.
  if (!entry || !slot->reader_handle) return true;
  if (entry->kind == ReaderKind::vfapi || !entry->table.func_is_keyframe) return true;
  void* handle = slot->reader_handle;
  bool key = true;
  if (!guarded_call(kKeyframeLabel, entry->name, [&] { key = entry->table.func_is_keyframe(handle, frame) != 0; }))
    return true;
  return key;
}

void ReaderTable::config(ZF_HWND owner, int index) {
  if (index < 0 || index >= reader_count()) return;
  InputReaderEntry& entry = *readers_[static_cast<std::size_t>(index)];
  if (!entry.has_config() || entry.kind == ReaderKind::vfapi) return;
  // Remembers who loaded the library: one that open files already use must stay loaded after the
  // settings call.
  const bool loaded_here = !entry.loaded();
  if (loaded_here && !load_for_use(entry)) return;
  if (entry.table.func_config) {
    void* module = entry.is_builtin() ? nullptr : library_module_handle(entry.library);
    guarded_call(kConfigLabel, entry.name, [&] { entry.table.func_config(owner, module); });
  }
  // The count is tested too, because a file opened with this reader while func_config ran still
  // needs the library.
  if (loaded_here && entry.open_count == 0) unload(entry);
}

const std::string& ReaderTable::reader_name(const InputHandle* slot) {
  // The name is copied so that the reference outlives the reader entry; its text changes with the
  // next call for another reader. A free slot leaves the previous name in place.
  if (const InputReaderEntry* entry = entry_of(slot)) last_name_ = entry->name;
  return last_name_;
}

// -1 both for a free slot and for a pointer that is not one of our slots.
int ReaderTable::slot_reader_index(const InputHandle* slot) const {
  if (!slot || slot < slots_.data() || slot >= slots_.data() + slots_.size()) return -1;
  return slot->reader_index;
}

const std::string& ReaderTable::build_open_filter(int kind) {
  static const std::string none;
  if (kind != kOpenFilterVideo && kind != kOpenFilterAudio) return none;
  // One finished text is kept per kind, the kinds being counted from 1. Startup and shutdown drop
  // them, since the set of readers changes there.
  std::optional<std::string>& kept = open_filters_[static_cast<std::size_t>(kind - 1)];
  if (kept) return *kept;
  const uint32_t bit = kind == kOpenFilterVideo ? INPUT_FLAG_VIDEO : INPUT_FLAG_AUDIO;
  std::string items;
  for (const auto& entry : readers_) {
    if (!(entry->table.flag & bit)) continue;
    for (std::string_view patterns : entry->pattern_lists()) {
      while (!patterns.empty()) {
        const std::size_t semicolon = patterns.find(';');
        std::string_view item = patterns.substr(0, semicolon);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // Takes just patterns of the form *.ext: "*.bmp; *.png;clip*.tga;*.*" adds ";*.bmp;*.png".
        // The .avi pattern is left out because it already heads the list, and .* because it would
        // match any file and has its own entry below.
        if (item.size() > 2 && item.substr(0, 2) == "*.") {
          const std::string_view extension = item.substr(1);
          if (!ascii_iequal(extension, ".avi") && extension != ".*") {
            items += ";*";
            items += extension;
          }
        }
        if (semicolon == std::string_view::npos) break;
        patterns.remove_prefix(semicolon + 1);
      }
    }
  }
  std::string text = kind == kOpenFilterVideo ? "VideoFile (*.avi" : "AudioFile (*.avi";
  text += items;
  text += ")";
  // The NULs are appended as single characters, since a string literal would end at its first one.
  // With .bmp as the one added extension the strings are "VideoFile (*.avi;*.bmp)", "*.avi;*.bmp",
  // "AllFile (*.*)" and "*.*", and a second NUL at the end closes the list.
  text += '\0';
  text += "*.avi";
  text += items;
  text += '\0';
  text += "AllFile (*.*)";
  text += '\0';
  text += "*.*";
  text += '\0';
  text += '\0';
  kept = std::move(text);
  return *kept;
}

std::string ReaderTable::list_plugins() const {
  std::string text;
  for (const auto& entry : readers_) {
    // Built-in readers have no file to show; when nothing else is registered, a placeholder text
    // is returned.
    if (entry->is_builtin()) continue;
    text += entry->information + " ( " + entry->path.filename().string() + " )\n";
  }
  return text.empty() ? string_text(kStrNothing) : text;
}

// The command number carries the reader's index, which run_settings_command subtracts out again.
// Readers 0 and 3 having settings gives base + 0 and base + 3, so the numbers may have gaps, and a
// menu built before a new startup may no longer match.
std::vector<ReaderMenuItem> ReaderTable::settings_menu_items() const {
  std::vector<ReaderMenuItem> items;
  for (int index = 0; index < reader_count(); ++index) {
    const InputReaderEntry& entry = *readers_[static_cast<std::size_t>(index)];
    if (entry.has_config())
      items.push_back({kReaderSettingsCommandBase + index, format_string(kStrReaderSettings, entry.name.c_str())});
  }
  return items;
}

bool ReaderTable::run_settings_command(int command_id, ZF_HWND owner) {
  const int index = command_id - kReaderSettingsCommandBase;
  // False tells the caller that the number is not one of these commands. True means that the
  // command was recognised, even if the library could not be loaded.
  if (index < 0 || index >= reader_count() || !reader(index).has_config()) return false;
  config(owner, index);
  return true;
}

void ReaderTable::set_priority(int index, int priority) {
  // Takes effect at the next open and is written to the settings at shutdown. The value is not
  // limited: one above kMaxSearchedPriority takes the reader out of the search.
  if (index >= 0 && index < reader_count()) readers_[static_cast<std::size_t>(index)]->priority = priority;
}

int ReaderTable::open_slot_count() const {
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                        [](const InputHandle& slot) { return slot.reader_handle != nullptr; }));
}

ReaderTable& input_reader_table() {
  // A table left open at exit is shut down by its destructor, which writes the priorities:
  // the settings must be made first so that they are destroyed after the table.
  program_settings();
  return ProgramInstance<ReaderTable>::get();
}

// Gathers the configuration from the program's own places; on a table that is already running,
// startup shuts it down first, which closes its open slots.
void input_startup() {
  ReaderTableConfig config;
  config.builtins = builtin_readers();
  config.plugin_folders = plugin_folders();
  config.vfplugin_file = vfplugin_registry_path();
  input_reader_table().startup(std::move(config));
}

void input_shutdown() { input_reader_table().shutdown(); }

// The pointer leads into the table's own slot array: it is given back through input_close and not
// deleted.
InputHandle* input_open(std::string_view path, int continue_after, const char* name) {
  return input_reader_table().open(path, continue_after, name);
}
void input_close(InputHandle* slot) { input_reader_table().close(slot); }
bool input_get_info(InputHandle* slot, INPUT_FILE_INFO* info) { return input_reader_table().get_info(slot, info); }
int input_read_video(InputHandle* slot, int32_t frame, void* buffer, std::size_t capacity, int width, int height,
                     int bits_per_pixel) {
  return input_reader_table().read_video(slot, frame, buffer, capacity, width, height, bits_per_pixel);
}
int input_read_audio(InputHandle* slot, int32_t start, int32_t count, void* buffer, std::size_t capacity) {
  return input_reader_table().read_audio(slot, start, count, buffer, capacity);
}
int32_t input_get_audio_position(InputHandle* slot, int32_t position) {
  return input_reader_table().get_audio_position(slot, position);
}
bool input_is_keyframe(InputHandle* slot, int32_t frame) { return input_reader_table().is_keyframe(slot, frame); }
void input_config(ZF_HWND owner, int reader_index) { input_reader_table().config(owner, reader_index); }
const std::string& input_reader_name(const InputHandle* slot) { return input_reader_table().reader_name(slot); }
const std::string& input_build_open_filter(int kind) { return input_reader_table().build_open_filter(kind); }
std::string input_list_plugins() { return input_reader_table().list_plugins(); }
int input_slot_reader_index(const InputHandle* slot) { return input_reader_table().slot_reader_index(slot); }
std::vector<ReaderMenuItem> input_settings_menu_items() { return input_reader_table().settings_menu_items(); }
bool input_run_settings_command(int command_id, ZF_HWND owner) {
  return input_reader_table().run_settings_command(command_id, owner);
}

}  // namespace zenfir
