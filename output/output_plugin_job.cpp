/*
 * Serves an output plug-in's requests for frames, audio, flags and progress during one output. The
 * constructor fixes which edit frames go out and how many audio samples each selected frame adds,
 * so later requests are table lookups. The record from info() carries plain functions that find
 * the active job through the plug-in table and forward to its methods. A frame comes straight from
 * the source where possible, else it is rendered and converted; audio is read frame by frame, and
 * surplus bytes wait for the next request. Returned pointers refer to buffers the job owns and
 * uses again.
 */
#include "output/output_plugin_job.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "audio/frame_audio.h"
#include "color/color_convert.h"
#include "color/color_selection.h"
#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "filter/chain.h"
#include "output/output_plugins.h"
#include "output/output_progress.h"
#include "output/output_frame.h"
#include "output/source_pass_through.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// The renderer used when the services bring none; a failed chain run or a missing image both give
// nothing.
std::optional<ConstYc48Image> chain_render(EditSession& edit, int frame) {
  FILTER_FRAME_INFO record{};
  if (!filter_chain().run_chain(edit, frame, record) || !record.image) return std::nullopt;
  return ConstYc48Image(record.image, record.line_bytes, record.width, record.height);
}

// Four-character codes compare without regard to case.
uint32_t upper_code(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
    out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
  }
  return out;
}

// The format a request names: YUY2, YC48 or (anything else) 24-bit RGB.
uint32_t delivered_format(uint32_t asked) {
  const uint32_t code = upper_code(asked);
  // An unknown code is not an error: the plug-in gets 24-bit RGB.
  return code == ZF_FORMAT_YUY2 || code == ZF_FORMAT_YC48 ? code : uint32_t{ZF_FORMAT_RGB24};
}

std::size_t frame_bytes(uint32_t format, int width, int height) {
  const auto h = static_cast<std::size_t>(height);
  if (format == ZF_FORMAT_YUY2) return yuy2_row_bytes(width) * h;
  if (format == ZF_FORMAT_YC48) return yc48_file_row_bytes(width) * h;
  // RGB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4 * h;
}

// The request's format as the writer formats are described.
BITMAPINFOHEADER format_header(uint32_t format, int width, int height, std::size_t bytes) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = format == ZF_FORMAT_YUY2 ? 16 : format == ZF_FORMAT_YC48 ? 48 : 24;
  header.biCompression = format;
  header.biSizeImage = static_cast<uint32_t>(bytes);
  return header;
}

// The callbacks have no context argument, so the table's running job is their only way to the
// object. It is null outside OutputPluginTable::run, and each callback then answers with null or
// 0.
OutputJob* running() { return output_plugin_table().running_job(); }

void* ZF_API job_get_frame(int32_t n) {
  OutputJob* job = running();
  return job ? job->frame(n, ZF_FORMAT_RGB24) : nullptr;
}
void* ZF_API job_get_frame_as(int32_t n, uint32_t format) {
  OutputJob* job = running();
  return job ? job->frame(n, format) : nullptr;
}
void* ZF_API job_get_audio(int32_t start, int32_t count, int32_t* delivered) {
  OutputJob* job = running();
  if (!job) {
    if (delivered) *delivered = 0;
    return nullptr;
  }
  return job->audio(start, count, delivered);
}
ZF_BOOL ZF_API job_check_abort() {
  OutputJob* job = running();
  return job && job->abort_requested() ? 1 : 0;
}
ZF_BOOL ZF_API job_show_progress(int32_t done, int32_t total) {
  OutputJob* job = running();
  if (!job) return 0;
  job->show_progress(done, total);
  return 1;
}
int32_t ZF_API job_get_frame_flags(int32_t n) {
  OutputJob* job = running();
  return job ? job->frame_flags(n) : 0;
}
ZF_BOOL ZF_API job_refresh_preview() {
  OutputJob* job = running();
  if (!job) return 0;
  job->refresh_preview();
  return 1;
}

// Tells the plug-in which matrix its YUY2 frames use; 0 when there is no built-in output form to
// name.
int32_t yuv_matrix_of(int height) {
  const auto form = builtin_output_form(ZF_FORMAT_YUY2, height);
  if (!form) return 0;
  return *form == YuvForm::bt709 ? OUTPUT_YUV_BT709 : OUTPUT_YUV_BT601;
}

}  // namespace

OutputJob::OutputJob(EditSession& edit, const SaveServices& services, DecimationSettings decimation,
                     const OutputJobSettings& settings)
    : edit_(edit),
      services_(services),
      settings_(settings),
      render_(services.render ? services.render : FrameRenderer(chain_render)) {
  Decimation rule(edit, std::move(decimation));
  // The rule is asked in order for each selected frame, by its position and its edit number. If it
  // drops the second frame of the selection 100 to 103, kept_ is {100, 102, 103} and output frame
  // 1 is edit frame 102.
  for (int f = settings.first; f <= settings.last; ++f)
    if (rule.keep_frame(f - settings.first, f)) kept_.push_back(f);
  if (settings.audio) {
    const auto& wave = edit.image().media.wave;
    // Two bytes per channel, so stereo has 4 bytes per sample frame. The minimum of one channel
    // keeps the divisor below from being 0.
    sample_bytes_ = static_cast<std::size_t>(std::max<int>(1, wave.nChannels)) * 2;
    int64_t total = 0;
    for (int f = settings.first; f <= settings.last; ++f) {
      FrameAudioRequest request;
      request.frame = f;
      request.mode = FrameAudioMode::filtered;
      // Running totals over the whole selection, dropped video frames included, because the
      // frame-rate change does not shorten the sound. Three frames of 1600 sample frames give
      // 1600, 3200, 4800.
      total += std::max<int64_t>(0, frame_audio_bytes(edit, request)) / static_cast<int64_t>(sample_bytes_);
      sample_ends_.push_back(total);
    }
    FrameAudioRequest reset;
    reset.frame = settings.first;
    reset.mode = FrameAudioMode::reset;
    // Puts the audio reading at the start of the selection. With next_start_ at 0, a first request
    // from 0 then counts as sequential and needs no second reset.
    frame_audio_read(edit, reset, {});
    next_start_ = 0;
    next_frame_ = 0;
  }
  if (services.console_progress) console_ = std::make_unique<ConsoleProgress>(ConsoleProgress::stderr_is_terminal());
}

OutputJob::~OutputJob() {
  if (!console_) return;
  const OutputProgress& progress = output_progress();
  console_->update(output_progress(), true);
  // The plug-in asked for every frame when the count reached the total.
  console_->finish(progress, progress.total() > 0 && progress.done() >= progress.total());
}

OUTPUT_JOB_INFO OutputJob::info() const {
  OUTPUT_JOB_INFO info{};
  info.job_flags = OUTPUT_INFO_VIDEO;
  if (settings_.audio) info.job_flags |= OUTPUT_INFO_AUDIO;
  if (settings_.batch) info.job_flags |= OUTPUT_INFO_BATCH;
  info.frame_width = settings_.width;
  info.frame_height = settings_.height;
  info.frame_rate = static_cast<int32_t>(settings_.rate);
  info.frame_scale = static_cast<int32_t>(settings_.scale);
  info.frame_total = frame_total();
  // The size of an RGB24 frame, the format get_frame delivers; get_frame_as may return frames of
  // another size.
  info.frame_bytes = static_cast<int32_t>(frame_bytes(ZF_FORMAT_RGB24, settings_.width, settings_.height));
  if (settings_.audio) {
    const auto& wave = edit_.image().media.wave;
    info.sample_rate = static_cast<int32_t>(wave.nSamplesPerSec);
    info.channel_count = wave.nChannels;
    // The 32-bit count stops at INT32_MAX for a very long selection; sample_total64 holds the full
    // number.
    info.sample_total = static_cast<int32_t>(std::min<int64_t>(sample_total(), INT32_MAX));
    info.sample_bytes = static_cast<int32_t>(sample_bytes_);
    info.sample_total64 = sample_total();
  }
  // Only the pointer is handed on, so the path's text must outlive the job and this record.
  info.target_path = settings_.target_path;
  info.get_frame = job_get_frame;
  info.get_audio = job_get_audio;
  info.check_abort = job_check_abort;
  info.show_progress = job_show_progress;
  info.get_frame_flags = job_get_frame_flags;
  info.refresh_preview = job_refresh_preview;
  info.get_frame_as = job_get_frame_as;
  info.yuv_matrix = yuv_matrix_of(settings_.height);
  return info;
}

int OutputJob::edit_frame(int32_t n) const {
  if (n < 0 || n >= frame_total()) return -1;
  return kept_[static_cast<std::size_t>(n)];
}

// Each call fills the same buffer, so a returned frame holds its content only until the next
// request. Null means a number outside the output, a failed rendering, a size that differs from
// the settings or a refused conversion.
void* OutputJob::frame(int32_t n, uint32_t asked) {
  const int f = edit_frame(n);
  if (f < 0) return nullptr;
  const uint32_t format = delivered_format(asked);
  // The session's current frame follows the output and is not put back here.
  edit_.image().current_frame = f;
  const std::size_t bytes = frame_bytes(format, settings_.width, settings_.height);
  // The buffer only grows, so it may be larger than this frame; the span below limits the writing
  // to the frame's own bytes.
  if (frame_buffer_.size() < bytes + 16) frame_buffer_.resize(bytes + 16);
  const std::span<std::byte> out = std::span(frame_buffer_).first(bytes);
  if (pass_through(f, format, out)) return frame_buffer_.data();
  const auto image = render_(edit_, f);
  if (!image || image->width != settings_.width || image->height != settings_.height) return nullptr;
  if (!convert_rendered_frame(*image, format_header(format, settings_.width, settings_.height, out.size()), out,
                              services_.color))
    return nullptr;
  return frame_buffer_.data();
}

// A frame the chain leaves unchanged, straight from the source's decoded bitmap: the same
// bytes as the road through YC48 (the save pipeline does the same for its writer).
bool OutputJob::pass_through(int f, uint32_t format, std::span<std::byte> out) {
  // A renderer supplied by the services must not be bypassed, and YC48 requests go through
  // rendering too.
  if (!services_.source_pass_through || services_.render || format == ZF_FORMAT_YC48) return false;
  return pass_through_output(edit_, f, format_header(format, settings_.width, settings_.height, out.size()), out,
                             services_.color);
}

int32_t OutputJob::frame_flags(int32_t n) const {
  const int f = edit_frame(n);
  if (f < 0) return 0;
  const uint8_t flags = edit_.columns().flags[f];
  return ((flags & FRAME_KEYFRAME) ? OUTPUT_FRAME_KEYFRAME : 0) | ((flags & FRAME_COPY) ? OUTPUT_FRAME_COPY : 0);
}

// Appends one frame's filtered audio to `out`: grows it by the expected size, then trims it to
// what was delivered. A frame without audio adds nothing and counts as success.
bool OutputJob::read_frame_audio(int f, std::vector<std::byte>& out) {
  FrameAudioRequest request;
  request.frame = f;
  request.mode = FrameAudioMode::filtered;
  const int64_t bytes = frame_audio_bytes(edit_, request);
  if (bytes <= 0) return true;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  const int64_t got = frame_audio_read(edit_, request, std::span(out).subspan(at));
  out.resize(at + static_cast<std::size_t>(std::clamp<int64_t>(got, 0, bytes)));
  return got > 0;
}

// Serves a range of sample frames and reports through `delivered` how many were filled, which may
// be fewer than asked. Sequential requests continue from the spare bytes; any other start finds
// its frame and begins anew there. Early returns leave the spare state alone, so an empty request
// does not break the sequence.
void* OutputJob::audio(int32_t start_arg, int32_t count_arg, int32_t* delivered) {
  if (delivered) *delivered = 0;
  if (audio_buffer_.empty()) audio_buffer_.resize(kAudioBufferBytes + 16);
  if (!settings_.audio || sample_bytes_ == 0) return audio_buffer_.data();
  int64_t start = start_arg, count = count_arg;
  if (start < 0) {
    // The part before 0 is cut off, not shifted: start -100 with count 300 becomes 200 sample
    // frames from 0.
    count += start;
    start = 0;
  }
  const int64_t total = sample_total();
  if (start + count > total) count = total - start;
  // The 2 MiB buffer limits one call to 524288 stereo sample frames; the plug-in must go by
  // `delivered` to ask for the rest.
  count = std::min<int64_t>(count, static_cast<int64_t>(kAudioBufferBytes / sample_bytes_));
  if (count <= 0) return audio_buffer_.data();

  std::vector<std::byte> pending;
  std::size_t skip = 0;
  int frame = 0;
  if (start == next_start_) {
    pending = std::move(spare_);
    frame = next_frame_;
  } else {
    // Finds the first frame whose end lies beyond `start`, passing frames without audio. With ends
    // 1600, 3200, 4800 and start 2000 it is frame 1, which begins at 1600, so 400 sample frames
    // are skipped.
    const auto it = std::upper_bound(sample_ends_.begin(), sample_ends_.end(), start);
    frame = static_cast<int>(it - sample_ends_.begin());
    const int64_t before = frame > 0 ? sample_ends_[static_cast<std::size_t>(frame - 1)] : 0;
    skip = static_cast<std::size_t>(start - before) * sample_bytes_;
    FrameAudioRequest reset;
    reset.frame = settings_.first + frame;
    reset.mode = FrameAudioMode::reset;
    // A jump breaks the order of reading, so the audio is reset for this frame before its samples
    // are read.
    frame_audio_read(edit_, reset, {});
  }
  const std::size_t wanted = static_cast<std::size_t>(count) * sample_bytes_;
  const int frames = static_cast<int>(sample_ends_.size());
  while (pending.size() < skip + wanted && frame < frames) {
    read_frame_audio(settings_.first + frame, pending);
    ++frame;
  }
  // Also fills the gap when frames delivered less than the constructor counted, so `wanted` bytes
  // are there to copy.
  if (pending.size() < skip + wanted) pending.resize(skip + wanted);  // silence at the end
  std::memcpy(audio_buffer_.data(), pending.data() + skip, wanted);
  // These three members belong together. After a request for 1000 sample frames from 0, with 1600
  // per frame, the spare holds 600, the next start is 1000 and the next frame to read is 1.
  spare_.assign(pending.begin() + static_cast<std::ptrdiff_t>(skip + wanted), pending.end());
  next_start_ = start + count;
  next_frame_ = frame;
  if (delivered) *delivered = static_cast<int32_t>(count);
  return audio_buffer_.data();
}

bool OutputJob::abort_requested() { return output_abort_check(kStrAbortOutput) != 0; }

void OutputJob::show_progress(int32_t done, int32_t total) {
  if (total <= 0) return;
  if (!progress_started_) {
    // Begins at the first report, since the total comes from the plug-in; later reports do not
    // start it again.
    progress_begin(0, total - 1, string_text(kStrSaving));
    progress_started_ = true;
  }
  // A plug-in reporting `done` equal to `total` lands on the last valid position, total - 1.
  progress_frame(std::clamp(done, 0, total - 1));
  OutputProgress& p = output_progress();
  if (console_) console_->update(p);
  const OutputUiHooks& h = output_ui_hooks();
  // The console is updated on each report, the window's title and progress only when the title is
  // due.
  if (!p.title_due()) return;
  if (h.set_title) h.set_title(p.text());
  if (h.show_progress) h.show_progress(done, total);
}

// The view has no "preview while saving" option yet: nothing is shown during an output.
void OutputJob::refresh_preview() {}

}  // namespace zenfir
