/*
 * Brings a source into the edit: starts a new edit from it, appends it, writes it over the
 * selection, or takes just its sound. load_file tells the message that try_load_file returns.
 * try_load_file settles the kind and the path, by dialog if needed, opens a reader in a place of
 * the file table, settles rate and formats, and then fills the frame columns with references to
 * that place. For an open, a trial reader runs before the old edit is closed. Unset hooks are
 * skipped, or count as a cancelled or failed step.
 */
#include "edit/load.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "edit/frame_ref.h"
#include "edit/limits.h"
#include "edit/session_ops.h"
#include "core/system_settings.h"
#include "input/avi_reader.h"
#include "input/source_reader.h"
#include "platform/path.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "resources/user_messages.h"

namespace zenfir {
namespace {

// Control ids become indexes into the dialog's slot arrays once the base of their group is
// subtracted.
constexpr int kCheckDoubleRate = kCtlLoadOptionDoubleRate - kDialogCheckBase;
constexpr int kCheckSequence = kCtlLoadOptionSequence - kDialogCheckBase;
constexpr int kCheckFitRate = kCtlLoadOptionFitRate - kDialogCheckBase;
constexpr int kCheckSelection = kCtlLoadOptionSelection - kDialogCheckBase;
constexpr int kComboRate = kCtlLoadOptionRate - kDialogComboBase;

constexpr std::size_t kAudioExtensionLimit = 15;
constexpr std::string_view kProjectExtension = ".zfp";
constexpr std::string_view kTemporaryProfileName = "#temp0";
constexpr uint8_t kModeOddField = 2;
constexpr uint8_t kModeEvenField = 3;

// A refusal carries its message in the result and tells nothing here; load_file does the telling.
LoadResult refused(LoadFailure failure, int string_id) {
  return {failure, user_message(string_id, MessageStyle::ok | MessageStyle::icon_warning)};
}
LoadResult refused(const LimitMessage& limit) { return {LoadFailure::source_limit, limit_user_message(limit)}; }
LoadResult given_up() { return {LoadFailure::cancelled, std::nullopt}; }
LoadResult loaded() { return {}; }
// A failed project load has no message, so load_file stays silent about it.
LoadResult project_loaded(bool ok) { return ok ? loaded() : LoadResult{LoadFailure::project, std::nullopt}; }

LoadKind kind_of(uint32_t flags) {
  // Audio is tested first because try_load_file sets kLoadAppend along with it.
  if (flags & kLoadAudio) return LoadKind::audio;
  if (flags & kLoadAppend) return LoadKind::append;
  return LoadKind::open;
}

bool has_rate(const StreamDescription& stream) { return stream.dwRate != 0 && stream.dwScale != 0; }

// Whether the opened file can serve the load.
LoadResult source_fits(const SourceReaderImage& reader, LoadKind kind, const SessionGeometry& geometry) {
  // Sound alone is enough for an audio load, so the frame count and picture size of such a file
  // are not checked.
  const uint32_t needed = kind == LoadKind::audio ? kReaderAudio : kReaderVideo;
  if ((reader.state & needed) == 0) return refused(LoadFailure::not_supported, kStrNotSupported);
  if (kind == LoadKind::audio) return loaded();
  // A video without frames would leave an edit whose last frame is -1.
  if (reader.frame_count <= 0) return refused(LoadFailure::not_supported, kStrNotSupported);
  if (const auto problem = source_size_problem(reader.width, reader.height, geometry)) return refused(*problem);
  return loaded();
}

// Opens the file into a reader; 1038 when no reader takes it.
LoadResult open_source(SourceReaderHandle& reader, const std::string& path, uint32_t open_flags) {
  if (source_open(reader, path, open_flags) == 1) return loaded();
  return refused(LoadFailure::no_reader, kStrNoReader);
}

// An open is tried on a reader of its own first, so that a file that will be refused
// never costs the user the edit that is open now.
LoadResult probe_open(const std::string& path, uint32_t open_flags, const LoadContext& context,
                      const SessionGeometry& geometry, std::span<const FrameRateEntry> rates, int rate_entry) {
  OwnedSourceReader probe(context.readers);
  LoadResult result = open_source(*probe, path, open_flags);
  if (!result.loaded()) return result;
  result = source_fits(probe->image(), LoadKind::open, geometry);
  // choose_edit_rate may rewrite the rate it tests, but here only in the probe's record, which is
  // given up afterwards. The real open chooses again on the edit's own record.
  if (result.loaded() && !choose_edit_rate(probe->image(), rates, rate_entry, context.settings.load30fps))
    result = refused(LoadFailure::not_supported, kStrNotSupported);
  source_close(*probe);
  return result;
}

// The frames of a file as the edit counts them at its own rate.
int32_t frames_at_edit_rate(const SourceReaderImage& file, const SourceReaderImage& media, bool keep_count) {
  const int32_t own = std::max(file.frame_count, 0);
  // Without a rate on both sides there is nothing to map by, so the file's own count stands.
  if (keep_count || !has_rate(file.video_stream) || !has_rate(media.video_stream)) return own;
  // The edit's own record counts no frames; mapping a count must not be clamped by it.
  auto timing = std::make_unique<SourceReaderImage>();
  timing->video_stream = media.video_stream;
  timing->frame_count = std::numeric_limits<int32_t>::max();
  // A file shorter than one frame of the edit still gives that frame.
  return std::max(source_map_frame(*timing, own, file), own > 0 ? 1 : 0);
}

struct Span {
  int first = 0;
  int count = 0;
};

// The selection clamped to the frame table; empty when the edit has no frames.
Span selection_of(const EditSession& edit) {
  const auto& image = edit.image();
  if (image.frame_count <= 0) return {};
  // With 100 frames and a selection of 90 to 200, this gives first 90, last 99 and count 10. An
  // end before the start is raised to the start, so an edit with frames yields at least one.
  const int first = std::clamp(image.select_start, 0, image.frame_count - 1);
  const int last = std::clamp(image.select_end, first, image.frame_count - 1);
  return {first, last - first + 1};
}

// Changes the sound references only; the pictures stay. The sound begins at span.first with the
// file's frame 0, and file 2 at i = 5 is stored as 2 × 2^24 + 5.
void fill_audio(EditSession& edit, int file_index, Span span) {
  auto& audio = edit.columns().audio_ref;
  for (int i = 0; i < span.count; ++i) audio[span.first + i] = encode_frame_ref(file_index, i);
}

void fill_video(EditSession& edit, int file_index, Span span, int32_t mapped_count, int field_order) {
  const SourceReaderImage& file = edit.source_file(file_index).reader;
  const SourceReaderImage& media = edit.image().media;
  // Equal counts are taken to mean that file and edit run frame for frame, which also covers
  // conversion being switched off. Otherwise the picture at i is the one source_map_frame picks
  // for the edit's rate. The sound reference counts in edit frames either way.
  const bool one_by_one = mapped_count == file.frame_count;
  const bool double_rate = (file.state & kReaderDoubleRate) != 0;
  FrameColumns& c = edit.columns();
  for (int i = 0; i < span.count; ++i) {
    const int p = span.first + i;
    const int32_t source = one_by_one ? i : source_map_frame(file, i, media);
    c.video_ref[p] = encode_frame_ref(file_index, source);
    c.audio_ref[p] = encode_frame_ref(file_index, i);
    c.analysis_a[p] = 0;
    c.analysis_b[p] = 0;
    // The two fields of a double-rate file alternate: field order 0 gives 3, 2, 3, 2 from the
    // span's first frame, field order 1 gives 2, 3, 2, 3. Other files get 0.
    c.deinterlace[p] = double_rate ? ((field_order + i) % 2 == 0 ? kModeEvenField : kModeOddField) : 0;
    // Runs 0 to 4 over and over, counted from the start of the span and not of the edit.
    c.cycle_index[p] = static_cast<uint8_t>(i % 5);
    c.flags[p] = 0;
    c.profile_index[p] = 0;
    c.compression_index[p] = 0;
    c.image_slot[p] = 0;
  }
}

void take_audio_format(SourceReaderImage& media, const SourceReaderImage& file) {
  media.state |= kReaderAudio;
  media.wave = file.wave;
  // Capped before it is stored, so the recorded size and the bytes copied below agree.
  const uint32_t size = std::min<uint32_t>(file.source_audio_format_size, kMaxSourceFormatSize);
  media.source_audio_format_size = size;
  std::memcpy(media.source_audio_format, file.source_audio_format, size);
  media.audio_stream = file.audio_stream;
}

void name_first_profile(EditSession& edit, const LoadContext& context) {
  const LoadHooks& hooks = context.hooks;
  const std::string current = hooks.current_profile ? hooks.current_profile() : std::string();
  edit.set_profile_name(0, current);
  // The current profile's name stays in place 0 when temporary profiles are off or when it already
  // begins with '#'. It also stays when the temporary profile cannot be created, as the name is
  // replaced only after success.
  if (!context.settings.tempconfig || (!current.empty() && current.front() == '#')) return;
  if (context.settings.compprofile && hooks.load_compression_settings) hooks.load_compression_settings(edit);
  if (hooks.create_temporary_profile && hooks.create_temporary_profile(std::string(kTemporaryProfileName)))
    edit.set_profile_name(0, kTemporaryProfileName);
}

}  // namespace

DialogSlots load_option_slots(LoadKind kind, std::span<const FrameRateEntry> rates) {
  DialogSlots slots;
  // -1 switches a box off and 0 leaves it unticked. An audio load has no use for the rate boxes,
  // and an open has no selection to fill.
  const bool rate_boxes = kind != LoadKind::audio;
  slots.check[kCheckDoubleRate] = rate_boxes ? 0 : -1;
  slots.check[kCheckSequence] = rate_boxes ? 0 : -1;
  slots.check[kCheckFitRate] = rate_boxes ? 0 : -1;
  slots.check[kCheckSelection] = kind == LoadKind::open ? -1 : 0;
  // Only an open chooses a rate; a combo has no disabled value, so the others get no list.
  if (kind != LoadKind::open) return slots;
  DialogChoice& choice = slots.combo[kComboRate];
  for (const FrameRateEntry& entry : rates) choice.items.push_back(entry.label);
  choice.selected = choice.items.empty() ? -1 : 0;
  return slots;
}

LoadChoice load_choice_from_slots(const DialogSlots& slots, int rate_count) {
  LoadChoice choice;
  // Only values above 0 count as ticked, so the -1 of a box that is switched off reads as
  // unticked.
  if (slots.check[kCheckDoubleRate] > 0) choice.open_flags |= kOpenDoubleRate;
  if (slots.check[kCheckSequence] > 0) choice.open_flags |= kOpenSequenceReader;
  if (slots.check[kCheckFitRate] > 0) choice.open_flags |= kOpenFitRateToAudio;
  choice.into_selection = slots.check[kCheckSelection] > 0;
  const int selected = slots.combo[kComboRate].selected;
  // No selection (-1) or an index past the list falls back to entry 0.
  choice.rate_entry = selected >= 0 && selected < rate_count ? selected : 0;
  return choice;
}

bool choose_edit_rate(SourceReaderImage& media, std::span<const FrameRateEntry> rates, int entry,
                      bool load30fps) {
  StreamDescription& video = media.video_stream;
  if (rates.empty()) return has_rate(video);
  std::size_t k = entry >= 0 && static_cast<std::size_t>(entry) < rates.size() ? static_cast<std::size_t>(entry) : 0;
  // Neither the file nor the entry supplies a rate, so another entry is tried: 1, or 0 when 1 was
  // the choice. If that one does not convert either, has_rate at the end refuses.
  if (!has_rate(video) && !rates[k].converts()) {
    k = k != 1 ? 1 : 0;
    if (k >= rates.size()) return false;
  }
  const FrameRateEntry& chosen = rates[k];
  if (load30fps && !chosen.converts() && video.dwScale != 0) {
    // Whole division groups the near rates: 2997/100 gives 29 and 30/1 gives 30, and both become
    // 30000/1001, while 25/1 stays as it is. Entries that convert skip this and set their own rate
    // below.
    const uint32_t whole = video.dwRate / video.dwScale;
    if (whole == 29 || whole == 30) {
      video.dwRate = 30000;
      video.dwScale = 1001;
    }
  }
  if (chosen.converts()) {
    video.dwRate = static_cast<uint32_t>(chosen.rate);
    video.dwScale = static_cast<uint32_t>(chosen.scale);
  }
  return has_rate(video);
}

LoadResult try_load_file(EditSession& edit, std::string_view name, uint32_t flags, const LoadContext& context) {
  const LoadHooks& hooks = context.hooks;
  // A project goes wholly to the hook, ahead of the busy test; without a hook the load fails.
  if (flags & kLoadProject) return project_loaded(hooks.load_project && hooks.load_project(std::string(name), flags));
  if (edit.is_busy()) return given_up();
  if (flags & kLoadAudio) flags |= kLoadAppend;
  const std::span<const FrameRateEntry> rates =
      context.rates.empty() ? std::span<const FrameRateEntry>(frame_rate_list()) : context.rates;

  LoadKind kind = kind_of(flags);
  if (kind != LoadKind::open && !edit.is_open()) {
    // Nothing to add to: an append starts the edit, an audio file alone cannot.
    if (kind == LoadKind::audio) return refused(LoadFailure::not_supported, kStrNotSupported);
    // The flags are cleared together with the change of kind, so nothing later takes this load for
    // an addition to an existing edit.
    flags &= ~(kLoadAppend | kLoadIntoSelection);
    kind = LoadKind::open;
  }

  std::string path(name);
  uint32_t open_flags = 0;
  int rate_entry = 0;
  if (path.empty() || (flags & kLoadShowDialog)) {
    if (!hooks.choose_file) return given_up();
    LoadDialogRequest request;
    request.kind = kind;
    request.proposal = path.empty() ? std::string(edit.file_path()) : path;
    request.filter_kind = kind == LoadKind::audio ? 2 : 1;
    if (kind == LoadKind::audio) {
      request.title = string_text(kStrAudioLoad);
      const std::string extension = hooks.audio_extension ? hooks.audio_extension() : std::string();
      if (!extension.empty() && !request.proposal.empty())
        request.proposal = path_replace_extension(request.proposal, extension);
    } else if (kind == LoadKind::append) {
      request.title = string_text(kStrAppend);
    }
    // The boxes start from these slots and are read back from request.options after the chooser
    // returns.
    request.options = load_option_slots(kind, rates);
    const auto chosen = hooks.choose_file(request);
    if (!chosen || chosen->empty()) return given_up();
    path = *chosen;
    // A project picked in the open dialog is handed over here, before the box choices are read.
    if (kind == LoadKind::open && context.settings.openprojectzfp &&
        extension_equal(path_extension(path), kProjectExtension))
      return project_loaded(hooks.load_project && hooks.load_project(path, flags));
    const LoadChoice choice = load_choice_from_slots(request.options, static_cast<int>(rates.size()));
    if (kind != LoadKind::audio) open_flags = choice.open_flags;
    if (choice.into_selection && kind != LoadKind::open) flags |= kLoadIntoSelection;
    if (kind == LoadKind::open) rate_entry = choice.rate_entry;
  }
  // Also drops a selection flag that the caller passed in, since an open replaces the whole edit.
  if (kind == LoadKind::open) flags &= ~kLoadIntoSelection;
  if (context.settings.loadfpsadjust) open_flags |= kOpenFitRateIfApart;
  if (kind == LoadKind::audio) open_flags |= kOpenIgnoreVideo;

  // The edit, the history and projects keep full paths: a name typed relative to the
  // working folder would name another file once that changes.
  if (!path.empty() && path.front() != '/') {
    std::error_code ec;
    // The error_code overloads do not throw. A name that is not found on disk, or cannot be made
    // absolute, goes on as it was given.
    if (std::filesystem::exists(path, ec)) {
      const auto full = std::filesystem::absolute(path, ec);
      if (!ec) path = full.lexically_normal().string();
    }
  }
  // Tested before anything is closed or attached, so a path that is too long leaves the present
  // edit alone.
  if (path.size() >= kPathFieldSize) return refused(LoadFailure::path_too_long, kStrReadFailed);

  // The file's place in the edit.
  int index = 0;
  if (kind == LoadKind::open) {
    // A file place in use or holding a reader counts as occupied even when no edit is open. With
    // nothing occupied there is nothing to lose, and the trial open is skipped.
    bool occupied = edit.is_open();
    for (int i = 0; i < kMaxSourceFiles && !occupied; ++i) occupied = edit.source_in_use(i) || edit.source_reader(i);
    if (occupied) {
      const LoadResult probed = probe_open(path, open_flags, context, edit.geometry(), rates, rate_entry);
      if (!probed.loaded()) return probed;
    }
    // Comes after the trial, so a file that will be refused never gets as far as closing the edit.
    // A close that does not go through ends the load as cancelled.
    if (!close_edit(edit)) return given_up();
  } else {
    // Runs before the limit check so that places no longer needed can be handed out again. The
    // overload used next returns its refusal instead of telling it, which leaves the telling to
    // load_file.
    free_unused_files(edit);
    std::optional<LimitMessage> full;
    const auto free_index = check_file_limit(edit, full);
    if (!free_index) return refused(*full);
    index = *free_index;
  }

  // The reader is made on the record in the edit's own file table, the one fill_video later reads
  // its rate and state from.
  edit.attach_source_reader(index, make_live_source_reader(edit.source_file(index).reader, context.readers));
  SourceReaderHandle& reader = *edit.source_reader(index);
  LoadResult opened = open_source(reader, path, open_flags);
  if (opened.loaded()) opened = source_fits(reader.image(), kind, edit.geometry());
  if (!opened.loaded()) {
    // The place was taken before the file was known to fit, so it is given back on failure.
    edit.close_source_file(index);
    return opened;
  }
  // A cut file opens with what was readable; the user learns where it ends.
  if (const std::int64_t cut = avi_cut_frame_of_last_open(path); cut >= 0)
    context.hooks.messages.tell(user_message(kStrFileCut, MessageStyle::ok | MessageStyle::icon_warning, path.c_str(),
                                             displayed_frame(static_cast<int>(std::min<std::int64_t>(cut, 0x3FFFFFFF)))));
  SourceReaderImage& file = reader.image();
  SourceReaderImage& media = edit.image().media;

  if (kind == LoadKind::open) {
    // The first file's record becomes the edit's media record. The rate is then chosen on this
    // copy alone, so the file keeps its own rate and the two can be mapped onto each other.
    std::memcpy(&media, &file, sizeof media);
    media.frame_count = 0;
    if (!choose_edit_rate(media, rates, rate_entry, context.settings.load30fps)) {
      edit.close_source_file(index);
      return refused(LoadFailure::not_supported, kStrNotSupported);
    }
  }
  edit.set_source_path(index, path);
  if (kind == LoadKind::audio) {
    const std::string extension = path_extension(path);
    if (extension.size() < kAudioExtensionLimit && hooks.remember_audio_extension)
      hooks.remember_audio_extension(extension);
    take_audio_format(media, file);
  } else if (kind == LoadKind::append && (media.state & kReaderAudio)) {
    if (file.state & kReaderAudio)
      source_set_audio_rate(reader, media.wave, media.wave);
    else
      media.state &= ~kReaderAudio;
  }
  // A file without a rate takes the edit's, which is settled by now. This has to come before
  // frames_at_edit_rate and fill_video, which map between the two rates.
  if (!has_rate(file.video_stream)) {
    file.video_stream.dwRate = media.video_stream.dwRate;
    file.video_stream.dwScale = media.video_stream.dwScale;
  }

  if (kind == LoadKind::open) {
    reset_for_new_edit(edit, media);
    edit.set_file_path(path);
    edit.set_project_path("");
    edit.set_output_path("");
    name_first_profile(edit, context);
  }

  EditSessionImage& image = edit.image();
  // Without frames there is no selection to fill, and a video is then added at the end instead.
  const bool into_selection = (flags & kLoadIntoSelection) && image.frame_count > 0;
  if (kind == LoadKind::audio) {
    fill_audio(edit, index, into_selection ? selection_of(edit) : Span{0, image.frame_count});
  } else {
    const int32_t n = frames_at_edit_rate(file, media, context.settings.fpsnoconvert);
    const int field_order = hooks.field_order ? hooks.field_order() : 0;
    if (into_selection) {
      // The selection is overwritten in place and the edit keeps its length; n serves only to
      // decide whether frames are mapped.
      const Span span = selection_of(edit);
      fill_video(edit, index, span, n, field_order);
      image.current_frame = span.first;
    } else {
      const int old_count = image.frame_count;
      // Taken before the count changes. An append carries the selection along to the new end only
      // if it covered the whole edit; a partial selection stays where it was.
      const bool whole_selected = image.select_start == 0 && image.select_end == old_count - 1;
      // With 100 frames, a maximum of 120 and n = 50, kept is 20: the user is told, frames 100 to
      // 119 are filled and the count becomes 120. The load still succeeds.
      const int kept = check_frame_limit(edit, old_count, n, hooks.messages);
      fill_video(edit, index, {old_count, kept}, n, field_order);
      edit.set_frame_count(old_count + kept);
      image.current_frame = old_count;
      if (old_count == 0 || whole_selected) {
        image.select_start = 0;
        image.select_end = image.frame_count - 1;
      }
    }
  }
  // When no frame was kept, current_frame equals the old count, one past the last frame, and is
  // brought back here.
  image.current_frame = clamp_frame(edit, image.current_frame);

  // Saved undo entries may name frames and files that have just changed.
  edit.undo().discard();
  if (hooks.discard_caches) hooks.discard_caches();
  if (kind == LoadKind::open) image.session_flags |= kSessionFitWindow;
  if (hooks.loaded) hooks.loaded(edit, kind);
  // The history gets the edit's own path, so appending or loading sound moves the edit's file to
  // the front and not the one just added.
  if (!(flags & kLoadNotRemembered) && hooks.add_to_history) hooks.add_to_history(std::string(edit.file_path()));
  return loaded();
}

int load_file(EditSession& edit, std::string_view name, uint32_t flags, const LoadContext& context) {
  const LoadResult result = try_load_file(edit, name, flags, context);
  // Cancelled loads and failed projects carry no message, so they return 0 without telling the
  // user anything here.
  if (result.message) context.hooks.messages.tell(*result.message);
  return result.loaded() ? 1 : 0;
}

}  // namespace zenfir
