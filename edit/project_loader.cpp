/*
 * Brings a stored project back into an edit in two stages. The whole record is first parsed into a
 * scratch ParsedProject, and only when that has succeeded is the open edit closed and the scratch
 * copy moved in. The steps of the second stage build on each other: the session image comes first
 * because the columns, positions, profiles and sources are all applied to it, and the filter
 * blocks are read last from the same file source. Failures travel up as a ProjectResult, with a
 * message only where the user has something left to be told. The two head functions at the end
 * work on the file alone and touch no edit.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "edit/project_file.h"
#include "edit/project_reader.h"
#include "edit/session_ops.h"
#include "input/source_reader.h"
#include "platform/file.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

ProjectResult refused(ProjectFailure failure, int string_id, int first = 0, int second = 0) {
  return {failure, user_message(string_id, MessageStyle::ok | MessageStyle::icon_warning, first, second)};
}
// Carries no message, so tell_project_failure stays silent. A missing source ends here too,
// because its question has already been put to the user.
ProjectResult given_up(ProjectFailure failure = ProjectFailure::cancelled) { return {failure, std::nullopt}; }

// The question of a source that cannot be opened: true to choose a replacement.
bool ask_for_replacement(const ProjectContext& context) {
  if (context.settings.quiet) return false;
  const UserMessages& messages = context.hooks.messages;
  const int answer = messages.ask(user_message(kStrSourceMissing, MessageStyle::ok_cancel | MessageStyle::icon_question));
  // A run without anyone to answer (command line with "-q") cannot choose a file.
  return answer == kIdOk && !messages.unattended();
}

// Rebuilds the open flags from the state the reader had when the project was saved. The video bit
// is turned round: a state with only kReaderDoubleRate set gives kOpenDoubleRate and
// kOpenIgnoreVideo.
uint32_t open_flags_from_state(uint32_t state) {
  uint32_t flags = 0;
  if (state & kReaderDoubleRate) flags |= kOpenDoubleRate;
  if (state & kReaderSequence) flags |= kOpenSequenceReader;
  if (state & kReaderRateFitted) flags |= kOpenFitRateToAudio;
  if (!(state & kReaderVideo)) flags |= kOpenIgnoreVideo;
  return flags;
}

// A source whose picture exceeds the session's limits is handled like one that cannot be opened,
// so the user may pick another. Without video there is no size to compare.
bool fits(const SourceReaderImage& reader, const SessionGeometry& geometry) {
  if (!(reader.state & kReaderVideo)) return true;
  return reader.width <= geometry.max_width && reader.height <= geometry.max_height;
}

// Opens every source file of the taken-in record again, asking for a replacement when
// one is missing. False when the user gave up: the remaining entries are cleared.
bool reopen_sources(EditSession& edit, const ProjectContext& context) {
  const SourceReaderImage& media = edit.image().media;
  // Holds the reader image as the project stored it, since an attempt to open may change the one
  // in the edit. One buffer serves every source in turn.
  auto kept = std::make_unique<SourceReaderImage>();
  for (int index = 0; index < kMaxSourceFiles; ++index) {
    if (!edit.source_in_use(index)) continue;
    SourceReaderImage& stored = edit.source_file(index).reader;
    *kept = stored;
    const uint32_t open_flags = open_flags_from_state(kept->state);
    // Each round tries the path the entry holds now. It ends with a reader that opened and fits,
    // or with the user giving up; a replacement is tried with the same open flags as the first
    // path.
    for (;;) {
      edit.attach_source_reader(index, make_live_source_reader(stored, context.readers));
      SourceReaderHandle& reader = *edit.source_reader(index);
      const std::string path(edit.source_path(index));
      if (source_open(reader, path, open_flags) == 1 && fits(reader.image(), edit.geometry())) break;
      // The failed reader is detached before its image is put back, so the next attempt starts
      // from the stored values again.
      edit.attach_source_reader(index, LiveSourceReader{});
      stored = *kept;
      std::optional<std::string> replacement;
      if (ask_for_replacement(context) && context.hooks.choose_replacement_source)
        replacement = context.hooks.choose_replacement_source(path);
      if (replacement && !replacement->empty() && edit.set_source_path(index, *replacement)) continue;
      // Starts at the failed entry itself, so that one is cleared too. Earlier sources stay
      // attached until take_in closes the edit.
      for (int later = index; later < kMaxSourceFiles; ++later) edit.set_source_path(later, "");
      return false;
    }
    SourceReaderHandle& reader = *edit.source_reader(index);
    SourceReaderImage& file = reader.image();
    if ((media.state & kReaderAudio) && (file.state & kReaderAudio))
      source_set_audio_rate(reader, media.wave, media.wave);
    // Rate and scale form one fraction, such as 30000/1001, so both are taken from the record even
    // when only one is zero.
    if (file.video_stream.dwRate == 0 || file.video_stream.dwScale == 0) {
      file.video_stream.dwRate = media.video_stream.dwRate;
      file.video_stream.dwScale = media.video_stream.dwScale;
    }
  }
  return true;
}

template <typename T>
void fill_column(FrameColumn<T>& column, const std::vector<T>& values) {
  // The values may be fewer than the column holds; zeroing first keeps the entries of the previous
  // edit from showing behind them. They must not be more, as the copy sets no limit itself.
  column.zero();
  std::copy(values.begin(), values.end(), column.data());
}

void take_columns(EditSession& edit, const ParsedProject& p) {
  FrameColumns& c = edit.columns();
  fill_column(c.video_ref, p.video_ref);
  fill_column(c.audio_ref, p.audio_ref);
  fill_column(c.analysis_a, p.analysis_a);
  fill_column(c.analysis_b, p.analysis_b);
  fill_column(c.deinterlace, p.deinterlace);
  fill_column(c.cycle_index, p.cycle_index);
  fill_column(c.flags, p.flags);
  fill_column(c.profile_index, p.profile_index);
  fill_column(c.compression_index, p.compression_index);
  fill_column(c.image_slot, p.image_slot);
}

// Positions that a foreign program may have left outside the table.
void clamp_positions(EditSession& edit) {
  EditSessionImage& image = edit.image();
  // An empty edit gives 0 here, not -1, which keeps the bounds of each clamp in order. The start
  // is settled before the end because it is the end's lower bound: with 100 frames, a start of 150
  // and an end of 20 both become 99.
  const int last = std::max(image.frame_count - 1, 0);
  image.select_start = std::clamp(image.select_start, 0, last);
  image.select_end = std::clamp(image.select_end, image.select_start, last);
  image.current_frame = std::clamp(image.current_frame, 0, last);
  // The anchor may equal the frame count, one past the last frame. Outside that range it goes back
  // to 0 and not to the nearest end.
  if (image.shift_anchor < 0 || image.shift_anchor > image.frame_count) image.shift_anchor = 0;
}

// Stored profiles become temporary profiles of this edit; returns the names written.
std::vector<std::string> take_profiles(EditSession& edit, const ParsedProject& p, uint32_t flags,
                                       const ProjectContext& context) {
  std::vector<std::string> written;
  for (const ParsedProject::Profile& profile : p.profiles) {
    const std::string_view name = edit.profile_name(profile.index);
    // Skipping leaves the name in the edit as it is, so its frames follow the user's own profile.
    // Profiles without a name or with a "#" name have no such counterpart and are always taken
    // from the project.
    if (context.settings.projectonfig && !(flags & kProjectRestoreProfiles) && !name.empty() && name.front() != '#')
      continue;
    // Index 3 becomes "#temp3". The buffer just holds the longest non-negative index: 5
    // characters, 10 digits and the NUL.
    char temporary[16];
    std::snprintf(temporary, sizeof temporary, "#temp%d", profile.index);
    edit.set_profile_name(profile.index, temporary);
    if (context.hooks.write_temporary_profile) context.hooks.write_temporary_profile(temporary, profile.config);
    written.emplace_back(temporary);
  }
  return written;
}

// Replaces the (closed) edit by the parsed project. False when a source could not be
// reopened; the edit is closed again and nothing of the project is left behind.
bool take_in(EditSession& edit, ParsedProject& p, const std::string& path, uint32_t flags, bool from_handle,
             const ProjectContext& context) {
  const auto record = std::as_bytes(std::span<const EditSessionImage, 1>(p.record.get(), 1));
  if (!edit.load_image_from(record)) return false;
  // One shared bit is enough to skip this: kProjectResume (0x10000000) lies within the mask, so a
  // resumed edit keeps the project path that came with its record.
  if (!(flags & kProjectNotRemembered) && !from_handle) edit.set_project_path(path);
  take_columns(edit, p);
  clamp_positions(edit);
  for (ParsedProject::Image& image : p.images) edit.set_pasted_image(image.slot, std::move(image.bytes));
  const std::vector<std::string> temporary = take_profiles(edit, p, flags, context);

  if (!reopen_sources(edit, context)) {
    // The names were kept in a list of their own because the temporary profiles have to be removed
    // one by one before the edit is closed.
    if (edit.hooks().delete_temporary_profile)
      for (const std::string& name : temporary) edit.hooks().delete_temporary_profile(name);
    close_edit(edit);
    return false;
  }

  EditSessionImage& image = edit.image();
  // The stored flags describe the moment of saving, so the busy bit is dropped and the edit marked
  // open. Undo steps and display contents go as well, since they belong to the edit before.
  image.session_flags = (image.session_flags | kSessionOpen | kSessionFitWindow) & ~kSessionBusy;
  edit.undo().discard();
  edit.display().clear();
  if (context.hooks.discard_caches) context.hooks.discard_caches();
  if (context.hooks.loaded) context.hooks.loaded(edit);
  return true;
}

}  // namespace

ProjectResult try_load_project(EditSession& edit, std::string_view path, uint32_t flags,
                               const ProjectContext& context, File* handle) {
  const ProjectHooks& hooks = context.hooks;
  if (edit.is_busy()) return given_up();

  std::string chosen(path);
  if ((chosen.empty() && !handle) || (flags & kProjectShowDialog)) {
    if (!hooks.choose_open_path) return given_up();
    const std::string proposal = chosen.empty() ? std::string(edit.project_path()) : chosen;
    const auto answer = hooks.choose_open_path(string_text(kStrOpenProject), proposal);
    if (!answer || answer->empty()) return given_up();
    chosen = *answer;
    // A path chosen in the dialog overrides the handle. The load then counts as one by path, and
    // take_in sets the project path from it.
    handle = nullptr;
  }

  // Declared at this level so that the file is still open when the filter blocks are read at the
  // end.
  File own;
  File* file = handle;
  if (!file) {
    if (!own.open(chosen, File::Mode::read)) return refused(ProjectFailure::unreadable, kStrReadFailed);
    file = &own;
  }
  FileSource source(*file, 0);
  if (!source.ok()) return refused(ProjectFailure::unreadable, kStrReadFailed);

  // The whole project is read and checked before the open edit is given up.
  ProjectProblem problem;
  std::optional<ParsedProject> parsed = parse_project(source, edit.geometry(), problem);
  if (!parsed) return refused(ProjectFailure::refused, problem.message, problem.first, problem.second);
  // Up to here every return leaves the open edit untouched. close_edit can still decline, which
  // counts as a cancel.
  if (!close_edit(edit)) return given_up();
  if (!take_in(edit, *parsed, chosen, flags, handle != nullptr, context))
    return given_up(ProjectFailure::source_missing);
  parsed.reset();

  // The blocks follow the parsed part in the file, and the filters get them only once the new edit
  // is in place. The first block that cannot be read ends the loop, and the load still counts as
  // done.
  while (std::optional<ProjectFilterBlock> block = read_filter_block(source))
    if (hooks.deliver_filter_block) hooks.deliver_filter_block(edit, *block);

  if (!(flags & kProjectNotRemembered) && hooks.add_to_history && !edit.project_path().empty())
    hooks.add_to_history(std::string(edit.project_path()));
  return {};
}

int load_project(EditSession& edit, std::string_view path, uint32_t flags, const ProjectContext& context,
                 File* handle) {
  const ProjectResult result = try_load_project(edit, path, flags, context, handle);
  tell_project_failure(result, context);
  return result.done() ? 1 : 0;
}

void tell_project_failure(const ProjectResult& result, const ProjectContext& context) {
  if (result.message && !context.settings.quiet) context.hooks.messages.tell(*result.message);
}

std::optional<std::array<std::byte, kProjectHeadSize>> read_project_head(const std::filesystem::path& path) {
  File file;
  if (!file.open(path, File::Mode::read)) return std::nullopt;
  std::array<std::byte, kProjectHeadOffset> start{};
  if (!file.read_exact_at(0, start)) return std::nullopt;
  std::array<std::byte, kProjectHeaderSize> header{};
  std::memcpy(header.data(), kProjectHeader.data(), kProjectHeader.size());
  // The text has 31 characters, so the zero-filled array also compares the closing NUL. A version
  // "0.181" would differ in that last byte.
  if (!std::equal(header.begin(), header.end(), start.begin())) return std::nullopt;
  uint32_t size;
  std::memcpy(&size, start.data() + kProjectHeaderSize, 4);
  // The record must have exactly the size this program uses, otherwise the fields of the head
  // could lie at other offsets.
  if (size != kEditSessionImageSize) return std::nullopt;
  std::array<std::byte, kProjectHeadSize> head{};
  if (!file.read_exact_at(static_cast<int64_t>(kProjectHeadOffset), head)) return std::nullopt;
  return head;
}

// The file must be open for reading and writing. Both checks come before the write, so a refused
// file is unchanged; otherwise only bytes 36 to 559 are replaced and all that follows keeps its
// place.
bool rewrite_project_head(File& file, std::span<const std::byte, kProjectHeadSize> head) {
  std::array<std::byte, kProjectHeadOffset> start{};
  if (!file.read_exact_at(0, start)) return false;
  std::array<std::byte, kProjectHeaderSize> header{};
  std::memcpy(header.data(), kProjectHeader.data(), kProjectHeader.size());
  if (!std::equal(header.begin(), header.end(), start.begin())) return false;
  uint32_t size;
  std::memcpy(&size, start.data() + kProjectHeaderSize, 4);
  if (size != kEditSessionImageSize) return false;
  return file.write_at(static_cast<int64_t>(kProjectHeadOffset), head);
}

}  // namespace zenfir
