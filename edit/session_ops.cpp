/*
 * Carries out the basic steps on an edit session: starting and closing it, finding the source
 * frame behind an edit frame, copying table entries, testing for edit points and releasing unused
 * files. The functions keep no state of their own; they work on the record, frame columns and undo
 * record of the session passed in. Effects outside the session go through its hooks, each tested
 * for presence before it is called.
 */
#include "edit/session_ops.h"

#include <bitset>
#include <cstring>

#include "edit/frame_flags.h"

namespace zenfir {
namespace {

// Stricter than the in_range test in copy_entry: only counted frames pass, so an empty edit has
// none.
bool frame_in_table(const EditSession& edit, int frame) {
  return frame >= 0 && frame < edit.frame_count();
}

// The first and the last frame are edit points whatever the table says.
bool at_edit_edge(const EditSession& edit, int frame) {
  // With 10 frames, 0 and 9 are edges and 1 to 8 are not; with two or fewer, all are. A frame that
  // is no edge thus has a neighbour on both sides, which is_setting_change relies on.
  return frame < 1 || frame >= edit.frame_count() - 1;
}

}  // namespace

// The size and image header are taken from `media`, so the reader has to be copied first. The
// source file table and the output settings are left alone, and the frame count stays 0 until
// frames are added.
void reset_for_new_edit(EditSession& edit, const SourceReaderImage& first_reader) {
  EditSessionImage& image = edit.image();
  // The loader may hand us `media` itself after adjusting its frame rate.
  if (&first_reader != &image.media) std::memcpy(&image.media, &first_reader, sizeof image.media);
  image.media.frame_count = 0;

  image.session_flags |= kSessionOpen;
  image.width = image.media.width;
  image.height = image.media.height;
  image.display_format = image.media.bitmap;
  // Set to fixed values whatever the source's header holds.
  image.display_format.biSize = sizeof(BITMAPINFOHEADER);
  image.display_format.biPlanes = 1;
  image.frame_count = 0;

  edit.columns().zero();
  edit.undo().discard();
  std::memset(image.profile_names, 0, sizeof image.profile_names);
  std::memset(image.compression_slots, 0, sizeof image.compression_slots);
  edit.free_pasted_images();
  std::memset(image.info_title, 0, sizeof image.info_title);
  std::memset(image.info_comment, 0, sizeof image.info_comment);
  std::memset(image.info_rights, 0, sizeof image.info_rights);
  image.render_image = 0;
  image.display_image = 0;
  image.waveform = 0;
  image.waveform_samples = 0;
  edit.display().clear();
}

// Also cleans up a record that never became an open edit: names, files and images are released
// then too, but the hooks are not called.
bool close_edit(EditSession& edit) {
  if (edit.is_busy()) return false;
  EditSessionImage& image = edit.image();
  const bool was_open = edit.is_open();
  EditHooks& hooks = edit.hooks();

  // Called first, while the names, files and frame count are still in place.
  if (was_open && hooks.file_closed) hooks.file_closed(edit);
  edit.free_pasted_images();
  for (int index = 0; index < kMaxProfiles; ++index) {
    const std::string_view name = edit.profile_name(index);
    // Names in a record that never became an open edit (a failed project load) may
    // come from another run: their files are not ours to delete.
    if (was_open && !name.empty() && name.front() == '#' && hooks.delete_temporary_profile)
      hooks.delete_temporary_profile(name);
  }
  std::memset(image.profile_names, 0, sizeof image.profile_names);
  // The files are closed before the memset wipes their entries.
  for (int index = 0; index < kMaxSourceFiles; ++index) edit.close_source_file(index);
  std::memset(image.files, 0, sizeof image.files);
  image.frame_count = 0;
  image.render_image = 0;
  image.session_flags &= ~kSessionOpen;
  image.display_image = 0;
  image.waveform = 0;
  image.waveform_samples = 0;
  edit.display().clear();
  edit.undo().discard();
  if (was_open && hooks.reset_frame_bar) hooks.reset_frame_bar(edit);
  return true;
}

// The lower bound is tested last so that an empty edit works: 5 becomes -1, then 0. With 10
// frames, 12 gives 9.
int clamp_frame(const EditSession& edit, int frame) {
  if (frame >= edit.frame_count()) frame = edit.frame_count() - 1;
  if (frame < 0) frame = 0;
  return frame;
}

std::optional<SourceFrame> video_source(const EditSession& edit, int frame) {
  if (!frame_in_table(edit, frame)) return std::nullopt;
  return decode_frame_ref(edit.columns().video_ref[frame]);
}

std::optional<SourceFrame> audio_source(const EditSession& edit, int frame) {
  if (!frame_in_table(edit, frame)) return std::nullopt;
  return decode_frame_ref(edit.columns().audio_ref[frame]);
}

// The flags column's range test stands for all the columns, which must therefore be equally long.
bool copy_entry(EditSession& edit, int destination, int source) {
  FrameColumns& c = edit.columns();
  if (!c.flags.in_range(destination) || !c.flags.in_range(source)) return false;
  c.video_ref[destination] = c.video_ref[source];
  c.audio_ref[destination] = c.audio_ref[source];
  c.deinterlace[destination] = c.deinterlace[source];
  c.cycle_index[destination] = c.cycle_index[source];
  // The analysis words are not copied, so the source's cached analysis bits would not match the
  // destination; 0x93 arrives as 0x03.
  c.flags[destination] = c.flags[source] & kFrameEditBits;
  c.profile_index[destination] = c.profile_index[source];
  c.compression_index[destination] = c.compression_index[source];
  c.image_slot[destination] = c.image_slot[source];
  return true;
}

// Without a hook to ask, a frame of a file in use counts as a keyframe.
bool is_source_keyframe(EditSession& edit, int frame) {
  if (edit.frame_count() < 1) return false;
  const auto source = video_source(edit, clamp_frame(edit, frame));
  if (!source || !edit.source_in_use(source->file_index)) return false;
  if (!edit.hooks().is_source_keyframe) return true;
  return edit.hooks().is_source_keyframe(edit, source->file_index, source->source_frame);
}

bool is_marked(const EditSession& edit, int frame) {
  if (at_edit_edge(edit, frame)) return true;
  return (edit.columns().flags[frame] & FRAME_MARK) != 0;
}

// With profile indexes 0 0 1 1 0 and equal compression, frame 2 is a change and 1 and 3 are not; 0
// and 4 count as edges.
bool is_setting_change(const EditSession& edit, int frame) {
  if (at_edit_edge(edit, frame)) return true;
  const FrameColumns& c = edit.columns();
  return c.profile_index[frame] != c.profile_index[frame - 1] ||
         c.compression_index[frame] != c.compression_index[frame - 1];
}

// Only counted frames are searched. Undo entries are not, so the undo record is dropped even when
// no file was closed.
int free_unused_files(EditSession& edit) {
  std::bitset<kMaxSourceFiles> used;
  const FrameColumns& c = edit.columns();
  for (int frame = 0; frame < edit.frame_count(); ++frame) {
    if (auto video = decode_frame_ref(c.video_ref[frame])) used.set(video->file_index);
    if (auto audio = decode_frame_ref(c.audio_ref[frame])) used.set(audio->file_index);
  }
  int closed = 0;
  for (int index = 0; index < kMaxSourceFiles; ++index) {
    if (used.test(index) || !edit.source_in_use(index)) continue;
    edit.close_source_file(index);
    ++closed;
  }
  edit.undo().discard();
  return closed;
}

void clear_analysis_cache(EditSession& edit) {
  FrameColumns& c = edit.columns();
  // The guard entries are cleared too, as copy_entry and others may address them.
  for (auto& flags : c.flags.with_guards()) flags &= kFrameEditBits;
}

}  // namespace zenfir
