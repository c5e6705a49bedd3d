/*
 * Implements the functions a filter calls back into the host with and gathers them in one
 * HOST_SERVICES table. A call may bring an edit handle, a FILTER pointer or both; these are turned
 * into an EditSession and a FilterRecord, a null or unknown one usually ends the call early, and
 * the work goes on to the chain, the session, the filter table or the settings. HostServiceTable
 * builds the slots when it is constructed and also holds the load and window callbacks, which the
 * setters below install. Until then the services that use them give an answer of their own.
 */
#include "filter/host_services.h"
#include "platform/program_instance.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "edit/profile_name.h"
#include "edit/profiles.h"
#include "edit/session_ops.h"
#include "edit/shared_buffers.h"
#include "edit/undo.h"
#include "filter/chain.h"
#include "input/source_reader.h"
#include "filter/filter_table.h"
#include "filter/host_window_calls.h"
#include "filter/host_ui_font.h"
#include "filter/multi_thread_func.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

// Replaced as a whole by configure_host_services and read at the time of each call, so new options
// hold from the next service call on without rebuilding the table.
HostServiceOptions g_options;

IniFile& ini() { return g_options.settings ? *g_options.settings : program_settings(); }

EditSession* session(ZF_EDIT edit) { return static_cast<EditSession*>(edit); }
EditSession* open_session(ZF_EDIT edit) {
  EditSession* s = session(edit);
  return s && s->is_open() ? s : nullptr;
}

// Services that write or read a frame stay inside the edit: the columns beyond it hold
// the undo record.
bool frame_in_edit(const EditSession& s, int32_t n) { return n >= 0 && n < s.frame_count(); }

// Null for a pointer that is not the table of a registered filter, which is how the services below
// turn away a foreign fp.
FilterRecord* record(FILTER* fp) { return filter_table().record_of(fp); }

// --- images ---

YC48_PIXEL* ZF_API image_at_offset(ZF_EDIT edit, int32_t n, int32_t offset) {
  EditSession* s = open_session(edit);
  if (!s) return nullptr;
  FilterChain& chain = filter_chain();
  FILTER_FRAME_INFO fi{};
  // The sum is formed in 64 bits so that a large offset cannot overflow, then held inside the
  // edit: with 100 frames, 98 + 5 gives 99 and 5 - 10 gives 0. An empty edit has the range 0..0,
  // as std::clamp needs an upper bound not below the lower.
  const int frame = static_cast<int>(std::clamp<int64_t>(int64_t{n} + offset, 0, std::max(0, s->frame_count() - 1)));
  chain.fill_record(*s, frame, fi, chain.service_buffer(0), chain.service_buffer(1));
  if (!fi.image) return nullptr;
  return static_cast<YC48_PIXEL*>(chain.fetch_deinterlaced_source(*s, frame, fi));
}

YC48_PIXEL* ZF_API image_before_filters(ZF_EDIT edit, int32_t n) { return image_at_offset(edit, n, 0); }

YC48_PIXEL* ZF_API image_up_to(FILTER* fp, ZF_EDIT edit, int32_t n, FILTER_FRAME_INFO* fpip) {
  EditSession* s = open_session(edit);
  FilterRecord* r = record(fp);
  if (!s || !r) return nullptr;
  FILTER_FRAME_INFO local{};
  FILTER_FRAME_INFO& fi = fpip ? *fpip : local;
  // Cleared before the chain runs, so nothing the caller left in *fpip reaches it. A caller that
  // passes null gets the image alone; the record is then local and lost on return.
  fi = FILTER_FRAME_INFO{};
  return static_cast<YC48_PIXEL*>(filter_chain().run_chain(*s, n, fi, r));
}

ZF_BOOL ZF_API cache_size(FILTER* fp, int32_t width, int32_t height, int32_t count, int32_t flags) {
  FilterRecord* r = record(fp);
  return r && filter_chain().set_cache_size(*r, width, height, count, flags) ? ZF_TRUE : ZF_FALSE;
}

// Width and height are written only when there is an image, so on failure the caller's variables
// keep their values; either pointer may be null, which is how cached_image uses it.
YC48_PIXEL* ZF_API cached_image_sized(FILTER* fp, ZF_EDIT edit, int32_t n, int32_t* width, int32_t* height) {
  EditSession* s = open_session(edit);
  FilterRecord* r = record(fp);
  if (!s || !r) return nullptr;
  int w = 0, h = 0;
  void* image = filter_chain().frame_in_front_of(*r, *s, n, &w, &h);
  if (image && width) *width = w;
  if (image && height) *height = h;
  return static_cast<YC48_PIXEL*>(image);
}

YC48_PIXEL* ZF_API cached_image(FILTER* fp, ZF_EDIT edit, int32_t n) { return cached_image_sized(fp, edit, n, nullptr, nullptr); }

YC48_PIXEL* ZF_API source_image(ZF_EDIT edit, int32_t n, int32_t offset) {
  EditSession* s = open_session(edit);
  auto& hook = filter_chain().hooks().source_image;
  if (!s || !hook) return nullptr;
  return static_cast<YC48_PIXEL*>(const_cast<void*>(hook(*s, std::clamp(n, 0, std::max(0, s->frame_count() - 1)), offset)));
}

// Owns the images given out by image_alloc. The key is the origin pointer the filter holds, not
// the start of the block, so image_free can look up exactly what it is handed.
std::map<const void*, AlignedBuffer>& allocated_images() {
  static std::map<const void*, AlignedBuffer> images;
  return images;
}

YC48_PIXEL* ZF_API image_alloc() {
  const ChainGeometry& g = filter_chain().geometry();
  auto block = AlignedBuffer::allocate(g.buffer_bytes());
  if (!block) {
    message_box(kStrOutOfMemory, MessageStyle::ok);
    return nullptr;
  }
  // The filter gets the image origin, which lies origin_offset bytes into the block and so cannot
  // be used to free it directly. It is computed before block is moved into the map, and stays
  // right because the move must pass on the same memory.
  auto* origin = reinterpret_cast<YC48_PIXEL*>(block->data() + g.origin_offset());
  allocated_images().emplace(origin, std::move(*block));
  return origin;
}

// Erasing the entry destroys its AlignedBuffer. A second call with the same pointer, or one with
// null, finds no entry and returns ZF_FALSE.
ZF_BOOL ZF_API image_free(YC48_PIXEL* image) {
  // Only images of image_alloc: anything else is not ours to free.
  return allocated_images().erase(image) ? ZF_TRUE : ZF_FALSE;
}

// --- filters ---

ZF_BOOL ZF_API filter_active(FILTER* fp) { return fp && (fp->flags & FF_ACTIVE) ? ZF_TRUE : ZF_FALSE; }
ZF_BOOL ZF_API filter_window_shown(FILTER* fp) {
  if (!fp) return ZF_FALSE;
  const auto& shown = ProgramInstance<HostServiceTable>::get().window_shown;
  if (shown) return shown(*fp) ? ZF_TRUE : ZF_FALSE;
  return (fp->flags & FF_WINDOW_SHOWN) ? ZF_TRUE : ZF_FALSE;
}
ZF_BOOL ZF_API filter_refresh(FILTER* fp) {
  if (!fp) return ZF_FALSE;
  const auto& refresh = ProgramInstance<HostServiceTable>::get().refresh_window;
  return !refresh || refresh(*fp) ? ZF_TRUE : ZF_FALSE;
}
FILTER* ZF_API filter_at(int32_t index) {
  FilterRecord* r = filter_table().at(index);
  // The address of table inside the list's own record is the form index_of recognises, so the
  // result can be passed back as fp to other services. Counting up from 0 until null visits every
  // filter.
  return r ? &r->table : nullptr;
}

// --- the edit ---

ZF_BOOL ZF_API output_running(ZF_EDIT edit) {
  EditSession* s = session(edit);
  return s && s->is_busy() ? ZF_TRUE : ZF_FALSE;
}
int32_t ZF_API current_frame(ZF_EDIT edit) { return session(edit) ? session(edit)->image().current_frame : 0; }
int32_t ZF_API frame_count(ZF_EDIT edit) { return session(edit) ? session(edit)->frame_count() : 0; }
ZF_BOOL ZF_API frame_size(ZF_EDIT edit, int32_t* width, int32_t* height) {
  EditSession* s = session(edit);
  if (!s) return ZF_FALSE;
  if (width) *width = s->image().width;
  if (height) *height = s->image().height;
  return ZF_TRUE;
}
int32_t ZF_API set_current_frame(ZF_EDIT edit, int32_t n) {
  EditSession* s = open_session(edit);
  // Nothing moves while the edit is not open; the answer is then the frame already stored, or 0
  // for a null handle.
  if (!s) return session(edit) ? session(edit)->image().current_frame : 0;
  s->image().current_frame = clamp_frame(*s, n);
  return s->image().current_frame;
}
// 10: the count is kept within 0 .. the maximum number of frames; an undo record that no
// longer fits the table is discarded.
int32_t ZF_API set_frame_count(ZF_EDIT edit, int32_t n) {
  EditSession* s = session(edit);
  if (!s) return 0;
  const int count = std::clamp(n, 0, s->max_frames());
  // Runs while the session still has the old frame count and is given the new one; after the next
  // line the old count would be gone.
  undo_follow_frame_count(*s, count);
  s->set_frame_count(count);
  return count;
}
ZF_BOOL ZF_API copy_entry_service(ZF_EDIT edit, int32_t to, int32_t from) {
  EditSession* s = session(edit);
  return s && frame_in_edit(*s, to) && frame_in_edit(*s, from) && copy_entry(*s, to, from) ? ZF_TRUE : ZF_FALSE;
}
ZF_BOOL ZF_API copy_picture(ZF_EDIT edit, int32_t to, int32_t from) {
  EditSession* s = session(edit);
  if (!s || !frame_in_edit(*s, to) || !frame_in_edit(*s, from)) return ZF_FALSE;
  FrameColumns& c = s->columns();
  c.video_ref[to] = c.video_ref[from];
  c.image_slot[to] = c.image_slot[from];
  // The target keeps its own edit bits and loses all others; no flag of the source is copied.
  c.flags[to] = static_cast<uint8_t>(c.flags[to] & FRAME_EDIT_BITS);
  return ZF_TRUE;
}
ZF_BOOL ZF_API copy_sound(ZF_EDIT edit, int32_t to, int32_t from) {
  EditSession* s = session(edit);
  if (!s || !frame_in_edit(*s, to) || !frame_in_edit(*s, from)) return ZF_FALSE;
  s->columns().audio_ref[to] = s->columns().audio_ref[from];
  return ZF_TRUE;
}
ZF_BOOL ZF_API entry_get(ZF_EDIT edit, int32_t n, FRAME_RECORD* out) {
  EditSession* s = session(edit);
  if (!s || !out || !frame_in_edit(*s, n)) return ZF_FALSE;
  const FrameColumns& c = s->columns();
  out->video_ref = c.video_ref[n];
  out->audio_ref = c.audio_ref[n];
  out->deinterlace = c.deinterlace[n];
  out->cycle_index = c.cycle_index[n];
  out->profile_index = c.profile_index[n];
  out->compression_index = c.compression_index[n];
  // Only the edit bits go out; entry_set likewise leaves the other bits alone, so reading a record
  // and writing it back changes no flag.
  out->flags = c.flags[n] & FRAME_EDIT_BITS;
  return ZF_TRUE;
}
ZF_BOOL ZF_API entry_set(ZF_EDIT edit, int32_t n, const FRAME_RECORD* in) {
  EditSession* s = session(edit);
  if (!s || !in || !frame_in_edit(*s, n)) return ZF_FALSE;
  FrameColumns& c = s->columns();
  c.video_ref[n] = in->video_ref;
  c.audio_ref[n] = in->audio_ref;
  c.deinterlace[n] = static_cast<uint8_t>(in->deinterlace);
  c.cycle_index[n] = static_cast<uint8_t>(in->cycle_index);
  c.profile_index[n] = static_cast<uint8_t>(in->profile_index);
  c.compression_index[n] = static_cast<uint8_t>(in->compression_index);
  // Bits outside the mask come from the column, bits inside it from the caller. If the mask were
  // 0x0F, for example, a stored 0x35 and an incoming 0xFA would give 0x3A.
  c.flags[n] = static_cast<uint8_t>((c.flags[n] & ~FRAME_EDIT_BITS) | (in->flags & FRAME_EDIT_BITS));
  return ZF_TRUE;
}
ZF_BOOL ZF_API source_keyframe(ZF_EDIT edit, int32_t n) {
  EditSession* s = open_session(edit);
  return s && is_source_keyframe(*s, n) ? ZF_TRUE : ZF_FALSE;
}
ZF_BOOL ZF_API edit_info(ZF_EDIT edit, MEDIA_INFO* info) {
  if (!info) return ZF_FALSE;
  *info = MEDIA_INFO{};
  // info is already cleared, so with no open edit the call succeeds with media_flags 0; a filter
  // has to look at the flags, not at the return value, to learn whether there is video.
  EditSession* s = open_session(edit);
  if (!s) return ZF_TRUE;
  const EditSessionImage& image = s->image();
  info->media_flags = MEDIA_INFO_VIDEO;
  info->file_name = image.file_path;
  info->width = image.width;
  info->height = image.height;
  info->rate = static_cast<int32_t>(image.media.video_stream.dwRate);
  info->scale = static_cast<int32_t>(image.media.video_stream.dwScale);
  info->frame_count = image.frame_count;
  info->codec = image.media.bitmap.biCompression;
  info->bit_count = image.media.bitmap.biBitCount;
  if (image.media.wave.nChannels > 0) {
    info->media_flags |= MEDIA_INFO_AUDIO;
    info->sample_rate = static_cast<int32_t>(image.media.wave.nSamplesPerSec);
    info->channels = image.media.wave.nChannels;
  }
  return ZF_TRUE;
}
// 38: as edit_info, from the source file of that index (FALSE for an index outside
// 0..63 or a slot without a file); which parts are filled follows the edit, not the file.
ZF_BOOL ZF_API source_info(ZF_EDIT edit, MEDIA_INFO* info, int32_t file_index) {
  if (!info) return ZF_FALSE;
  EditSession* s = open_session(edit);
  // These tests come before info is cleared, so a failing call leaves the caller's record
  // untouched, unlike edit_info.
  if (!s || file_index < 0 || file_index >= kMaxSourceFiles || !s->source_in_use(file_index)) return ZF_FALSE;
  SourceReaderHandle* reader = s->source_reader(file_index);
  if (!reader) return ZF_FALSE;
  const SourceReaderImage& file = reader->image();
  const SourceReaderImage& media = s->image().media;
  *info = MEDIA_INFO{};
  info->file_name = s->source_path(file_index).data();
  // The flag is the edit's and the numbers are the file's: when the edit has video but no audio,
  // the sound of the file is left out even if it has some.
  if (media.state & kReaderVideo) {
    info->media_flags |= MEDIA_INFO_VIDEO;
    info->width = file.width;
    info->height = file.height;
    info->rate = static_cast<int32_t>(file.video_stream.dwRate);
    info->scale = static_cast<int32_t>(file.video_stream.dwScale);
    info->frame_count = file.frame_count;
    info->codec = file.bitmap.biCompression;
    info->bit_count = file.bitmap.biBitCount;
  }
  if (media.state & kReaderAudio) {
    info->media_flags |= MEDIA_INFO_AUDIO;
    info->sample_rate = static_cast<int32_t>(file.wave.nSamplesPerSec);
    info->channels = file.wave.nChannels;
  }
  return ZF_TRUE;
}
const char* ZF_API profile_name(ZF_EDIT edit, int32_t index) {
  EditSession* s = session(edit);
  if (!s || index < 0 || index >= kMaxProfiles) return nullptr;
  return s->image().profile_names[index];
}
ZF_BOOL ZF_API selection(ZF_EDIT edit, int32_t* start, int32_t* end) {
  EditSession* s = session(edit);
  if (!s) return ZF_FALSE;
  if (start) *start = s->image().select_start;
  if (end) *end = s->image().select_end;
  return ZF_TRUE;
}
// 29: both ends inside the edit, else nothing is stored.
ZF_BOOL ZF_API set_selection(ZF_EDIT edit, int32_t start, int32_t end) {
  EditSession* s = session(edit);
  if (!s || !frame_in_edit(*s, start) || !frame_in_edit(*s, end)) return ZF_FALSE;
  s->image().select_start = start;
  s->image().select_end = end;
  return ZF_TRUE;
}
ZF_BOOL ZF_API decode_ref(ZF_EDIT, uint32_t ref, int32_t* file_index, int32_t* frame) {
  if (file_index) *file_index = ZF_FRAME_REF_FILE(ref);
  if (frame) *frame = ZF_FRAME_REF_FRAME(ref);
  return ZF_TRUE;
}
// Hands out the column itself, one byte per frame, so a filter's writes take effect in the edit at
// once and without the masking that entry_set does for flags. Kinds other than these two give
// null.
uint8_t* ZF_API column(ZF_EDIT edit, int32_t kind) {
  EditSession* s = session(edit);
  if (!s) return nullptr;
  if (kind == HOST_COLUMN_FLAGS) return s->columns().flags.data();
  if (kind == HOST_COLUMN_DEINTERLACE) return s->columns().deinterlace.data();
  return nullptr;
}

ZF_BOOL ZF_API system_info(ZF_EDIT edit, HOST_SYSTEM_INFO* info) {
  if (!info) return ZF_FALSE;
  *info = HOST_SYSTEM_INFO{};
  const ChainGeometry& g = filter_chain().geometry();
  if (!g_options.with_ui) info->info_flags |= SYSTEM_INFO_NO_UI;
  if (g_options.sse) info->info_flags |= SYSTEM_INFO_SSE;
  if (g_options.sse2) info->info_flags |= SYSTEM_INFO_SSE2;
  info->version = kHostVersionText;
  info->filter_count = filter_table().count();
  info->min_width = 32;
  info->min_height = 32;
  info->max_width = g.max_width;
  info->max_height = g.max_height;
  info->max_frames = g_options.max_frames;
  // With a null handle the path fields stay empty and the rest is still filled. With a session
  // they are set even if it is not open, so SYSTEM_INFO_EDIT_OPEN is what tells whether an edit is
  // loaded.
  if (EditSession* s = session(edit)) {
    if (s->is_open()) info->info_flags |= SYSTEM_INFO_EDIT_OPEN;
    info->edit_path = s->image().file_path;
    info->project_file = s->image().project_path;
    info->output_file = s->image().output_path;
  }
  info->buffer_width = g.buffer_width();
  info->buffer_height = g.max_height;
  info->pixel_bytes = g.pixel_size;
  info->line_bytes = g.line_bytes();
  info->ui_font = const_cast<ZF_FONT*>(&host_ui_font());
  info->build_number = kHostBuildNumber;
  return ZF_TRUE;
}

// --- settings under the filter's key ---

std::string key_of(FILTER* fp) {
  // The section is the filter's key, so a built-in keeps its settings when the shown name changes
  // with the language. An fp outside the list gives an empty string, which the four functions
  // below treat as no section.
  FilterRecord* r = record(fp);
  return r ? filter_table().key(*r) : std::string();
}
int32_t ZF_API ini_get_int(FILTER* fp, const char* key, int32_t def) {
  const std::string section = key_of(fp);
  if (section.empty() || !key) return def;
  return ini().get_int(section, key, def);
}
int32_t ZF_API ini_set_int(FILTER* fp, const char* key, int32_t value) {
  const std::string section = key_of(fp);
  if (!section.empty() && key) ini().set_int(section, key, value);
  // Returns value whether or not it was stored, so the result does not tell a filter that its fp
  // or key was refused.
  return value;
}
ZF_BOOL ZF_API ini_get_text(FILTER* fp, const char* key, char* buffer, const char* def) {
  if (!buffer) return ZF_FALSE;
  const std::string section = key_of(fp);
  const std::string value = section.empty() || !key ? std::string(def ? def : "")
                                                    : ini().get_string(section, key, def ? def : "");
  // The interface passes no buffer size: the caller's buffer must hold 260 bytes. At most 259 are
  // copied and the zero follows, so a text of 300 bytes is cut to 259 and the zero goes to
  // buffer[259].
  const std::size_t n = std::min<std::size_t>(value.size(), 259);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return ZF_TRUE;
}
ZF_BOOL ZF_API ini_set_text(FILTER* fp, const char* key, const char* text) {
  const std::string section = key_of(fp);
  if (section.empty() || !key || !text) return ZF_FALSE;
  return ini().set_string(section, key, text) ? ZF_TRUE : ZF_FALSE;
}

ZF_BOOL ZF_API multi_thread(MULTI_THREAD_FUNC func, void* param1, void* param2) {
  return host_exec_multi_thread_func(func, param1, param2);
}

// Slots whose subsystems complete them later answer failure.
template <class R, class... A>
R ZF_API not_available(A...) {
  // The value-initialised result is the failure answer: ZF_FALSE, a null pointer or a count of 0,
  // depending on R. The argument types serve only to give the function the exact signature of its
  // slot.
  return R{};
}

// 69: loads as the program does; FALSE while output runs or without the engine's loading.
// Only the flags of the interface are passed on.
ZF_BOOL ZF_API load_service(ZF_EDIT edit, const char* path, int32_t flags) {
  constexpr uint32_t kKnown = HOST_LOAD_APPEND | HOST_LOAD_AUDIO | HOST_LOAD_INTO_SELECTION | HOST_LOAD_PROJECT |
                              HOST_LOAD_DIALOG | HOST_LOAD_PROJECT_MARK_1 | HOST_LOAD_PROJECT_MARK_2;
  EditSession* s = session(edit);
  const auto& load = ProgramInstance<HostServiceTable>::get().load;
  if (!s || s->is_busy() || !load) return 0;
  return load(*s, path ? std::string_view(path) : std::string_view(), static_cast<uint32_t>(flags) & kKnown) ? 1 : 0;
}

// 70: closes the edit; FALSE (nothing done) while output runs.
ZF_BOOL ZF_API close_service(ZF_EDIT edit) {
  EditSession* s = session(edit);
  return s && close_edit(*s) ? 1 : 0;
}

// 72: FALSE for an index outside 0..95 or a name that cannot be a profile file. A changed
// name is stored; when the current frame uses that profile, the current settings are
// saved and the profile of the new name becomes current.
ZF_BOOL ZF_API set_profile_name_service(ZF_EDIT edit, int32_t index, const char* name) {
  EditSession* s = session(edit);
  if (!s || !name || index < 0 || index >= kMaxProfiles) return 0;
  const std::string_view wanted(name);
  if (!profile_name_valid(wanted)) return 0;
  if (s->profile_name(index) == wanted) return 1;
  if (!s->set_profile_name(index, wanted)) return 0;
  const int frame = s->image().current_frame;
  // frame is tested before it indexes the column, since entries past frame_count are not frames of
  // the edit. If the current frame uses another profile, the new name is all that changes.
  if (!s->is_open() || frame < 0 || frame >= s->frame_count() || s->columns().profile_index[frame] != index) return 1;
  if (ProfileManager* profiles = program_profiles()) {
    // The order matters: the settings in use are saved first, as after switch_to those of the
    // other profile are current.
    profiles->save_current();
    profiles->switch_to(wanted);
  }
  return 1;
}

HOST_SERVICES build_table() {
  // Starts zeroed, so a slot that is not assigned below is a null pointer. The not_available slots
  // hold a callable function instead, so a filter that calls one gets a failure rather than a jump
  // through null.
  HOST_SERVICES t{};
  t.host_image_at_offset = image_at_offset;
  t.host_image_before_filters = image_before_filters;
  t.host_source_rgb = not_available<void*, ZF_EDIT, int32_t>;
  t.host_output_image = not_available<ZF_BOOL, ZF_EDIT, int32_t, void*, int32_t*, int32_t*>;
  t.host_rgb_to_yc48 = not_available<ZF_BOOL, YC48_PIXEL*, const uint8_t*, int32_t>;
  t.host_yc48_to_rgb = not_available<ZF_BOOL, uint8_t*, const YC48_PIXEL*, int32_t>;
  t.host_audio_raw = not_available<int32_t, ZF_EDIT, int32_t, int16_t*>;
  t.host_filter_active = filter_active;
  t.host_output_running = output_running;
  t.host_current_frame = current_frame;
  t.host_frame_count = frame_count;
  t.host_frame_size = frame_size;
  t.host_set_current_frame = set_current_frame;
  t.host_set_frame_count = set_frame_count;
  t.host_copy_entry = copy_entry_service;
  t.host_copy_picture = copy_picture;
  t.host_copy_sound = copy_sound;
  t.host_entry_get = entry_get;
  t.host_entry_set = entry_set;
  t.host_frame_written = not_available<ZF_BOOL, ZF_EDIT, int32_t>;
  t.host_source_keyframe = source_keyframe;
  t.host_needs_recompress = not_available<ZF_BOOL, ZF_EDIT, int32_t>;
  t.host_filter_refresh = filter_refresh;
  t.host_filter_window_shown = filter_window_shown;
  t.host_edit_info = edit_info;
  t.host_profile_name = profile_name;
  t.host_filter_active_too = filter_active;
  t.host_audio_filtered = not_available<int32_t, ZF_EDIT, int32_t, int16_t*>;
  t.host_selection = selection;
  t.host_set_selection = set_selection;
  t.host_ini_get_int = ini_get_int;
  t.host_ini_set_int = ini_set_int;
  t.host_ini_get_text = ini_get_text;
  t.host_ini_set_text = ini_set_text;
  t.host_source_info = source_info;
  t.host_decode_ref = decode_ref;
  t.host_system_info = system_info;
  t.host_filter_at = filter_at;
  t.host_image_up_to = image_up_to;
  t.host_audio_up_to = not_available<int32_t, FILTER*, ZF_EDIT, int32_t, int16_t*>;
  t.host_cache_size = cache_size;
  t.host_cached_image = cached_image;
  t.host_source_image = source_image;
  t.host_display_image = not_available<void*, ZF_EDIT, uint32_t>;
  t.host_source_in_format = not_available<ZF_BOOL, ZF_EDIT, int32_t, void*, uint32_t>;
  t.host_output_image_in_format = not_available<ZF_BOOL, ZF_EDIT, int32_t, void*, int32_t*, int32_t*, uint32_t>;
  t.host_cached_image_sized = cached_image_sized;
  t.exec_multi_thread_func = multi_thread;
  t.host_image_alloc = image_alloc;
  t.host_image_free = image_free;
  t.host_bmp_load = not_available<ZF_BOOL, YC48_PIXEL*, const char*, int32_t*, int32_t*>;
  t.host_image_resize = not_available<ZF_BOOL, YC48_PIXEL*, int32_t, int32_t, YC48_PIXEL*, int32_t, int32_t, int32_t, int32_t>;
  t.host_image_blend =
      not_available<ZF_BOOL, YC48_PIXEL*, int32_t, int32_t, YC48_PIXEL*, int32_t, int32_t, int32_t, int32_t, int32_t>;
  t.host_text_draw = not_available<ZF_BOOL, YC48_PIXEL*, int32_t, int32_t, const char*, int32_t, int32_t, int32_t,
                                   int32_t, ZF_HFONT, int32_t*, int32_t*>;
  t.host_media_open = not_available<ZF_MEDIA_HANDLE, const char*, MEDIA_INFO*, int32_t>;
  t.host_media_close = not_available<ZF_BOOL, ZF_MEDIA_HANDLE>;
  t.host_media_video = not_available<ZF_BOOL, ZF_MEDIA_HANDLE, YC48_PIXEL*, int32_t>;
  t.host_media_audio = not_available<int32_t, ZF_MEDIA_HANDLE, void*, int32_t>;
  t.host_media_frame = not_available<void*, ZF_MEDIA_HANDLE, int32_t>;
  t.host_media_filter = not_available<const char*, int32_t>;
  t.host_media_samples = not_available<int32_t, ZF_MEDIA_HANDLE, int32_t, int32_t, void*>;
  t.host_media_rate = not_available<int32_t, ZF_MEDIA_HANDLE, int32_t, int32_t>;
  t.host_column = column;
  t.host_load = load_service;
  t.host_close = close_service;
  t.host_output = not_available<ZF_BOOL, ZF_EDIT, const char*, int32_t, const char*>;
  t.host_set_profile_name = set_profile_name_service;
  t.host_window_calls = host_window_calls_service;
  // Comes after the assignments above, so whatever it puts into a slot replaces the answer set
  // there.
  install_host_ui_services(t);
  return t;
}

// Every access goes to this one table in ProgramInstance, so a change through
// host_services_for_update is seen by filters that already hold the pointer from host_services.
HOST_SERVICES& table() { return ProgramInstance<HostServiceTable>::get().slots; }

}  // namespace

void configure_host_services(const HostServiceOptions& options) { g_options = options; }

// Only the slots are filled here. While the callbacks are empty, load_service refuses,
// filter_refresh reports success and filter_window_shown reads the flag in the filter.
HostServiceTable::HostServiceTable() : slots(build_table()) {}

HOST_SERVICES* host_services() { return &table(); }

HOST_SERVICES& host_services_for_update() { return table(); }

void set_host_load(std::function<bool(EditSession&, std::string_view path, uint32_t flags)> load) {
  ProgramInstance<HostServiceTable>::get().load = std::move(load);
}

// Both are replaced together, so a caller that wants to change one must pass the other again.
// Passing empty functions restores the behaviour without callbacks.
void set_filter_window_services(std::function<bool(FILTER&)> refresh_window,
                                std::function<bool(const FILTER&)> window_shown) {
  HostServiceTable& services = ProgramInstance<HostServiceTable>::get();
  services.refresh_window = std::move(refresh_window);
  services.window_shown = std::move(window_shown);
}

}  // namespace zenfir
