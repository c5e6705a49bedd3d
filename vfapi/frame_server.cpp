/*
 * Serves the selected range of one loaded project as video frames and audio samples. open builds a
 * complete ServedProject and publishes it in served_ only when everything has succeeded; the info
 * and read calls find it through live, and close destroys it. prepare fixes the range, frame size,
 * rate and formats once, so what stream_info announces is what read later delivers. The lock is
 * held through whole reads, so requests run one after another.
 */
#include "vfapi/frame_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_convert.h"
#include "edit/edit_session.h"
#include "engine/engine.h"
#include "output/decimation.h"
#include "vfapi/served_audio.h"
#include "vfapi/served_frame.h"
#include "vfapi/served_log.h"

namespace zenfir {

struct ServedProject {
  std::unique_ptr<Engine> engine;
  uintptr_t handle = 0;
  bool video = false;
  bool audio = false;
  FrameSize size;
  int first = 0;
  int last = 0;
  int frames = 0;
  int decimation_mode = 0;
  uint32_t rate = 0;
  uint32_t scale = 0;
  WAVEFORMATEX wave{};
  std::optional<Decimation> decimation;
  std::optional<ServedAudio> served_audio;
  std::vector<std::byte> dib;

  // The order matters: the audio and decimation objects were built on the engine's edit and go
  // first, then the busy flag is cleared while the edit still exists, and the engine stops last.
  ~ServedProject() {
    served_audio.reset();
    decimation.reset();
    if (engine && engine->edit()) engine->edit()->image().session_flags &= ~kSessionBusy;
    // Shutdown as at program exit: the plug-ins' exit calls included.
    if (engine) engine->stop();
    engine.reset();
  }
};

namespace {

constexpr int32_t ok = VFAPI_OK;
constexpr int32_t failed = VFAPI_ERROR;

void copy_text(char (&out)[256], std::string_view text) {
  // At most 255 characters are copied over the zeros, so the text is always terminated.
  std::memset(out, 0, sizeof out);
  text.copy(out, sizeof out - 1);
}

bool has_video(const EditSession& edit) { return (edit.image().media.state & kReaderVideo) != 0; }
bool has_audio(const EditSession& edit) {
  const auto& m = edit.image().media;
  // The zero checks matter later: the block size divides byte counts, and the sample rate is
  // reported to the client.
  return (m.state & kReaderAudio) && m.wave.nChannels > 0 && m.wave.nSamplesPerSec > 0 && m.wave.nBlockAlign > 0;
}

// Sets up what is served from the loaded edit; false when it has nothing to serve.
bool prepare(ServedProject& p) {
  // Relies on open having checked that the engine has an edit.
  EditSession& edit = *p.engine->edit();
  if (!edit.is_open() || edit.frame_count() <= 0) return false;
  EditSessionImage& s = edit.image();
  p.first = std::clamp(s.select_start, 0, edit.frame_count() - 1);
  // The lower bound is the start already clamped, so a selection that ends before it begins serves
  // a single frame: 40 to 20 becomes 40 to 40.
  p.last = std::clamp(s.select_end, p.first, edit.frame_count() - 1);
  // As a save does: the edit is busy, and the working copy starts as the edit's format.
  s.session_flags |= kSessionBusy;
  s.writer = s.media;
  p.rate = s.writer.video_stream.dwRate;
  p.scale = s.writer.video_stream.dwScale;
  p.video = has_video(edit);
  p.audio = has_audio(edit);
  if (p.video) {
    // The first frame's size is used for the whole range; read_video passes it for each frame, and
    // the client learns it from stream_info.
    const auto size = output_frame_size(edit, p.first);
    if (!size || size->width <= 0 || size->height <= 0) return false;
    p.size = *size;
    p.decimation.emplace(edit, program_decimation_settings(edit));
    p.decimation_mode = p.decimation->mode();
    // Counts the frames after decimation. Frame numbers in requests run from 0 to this count,
    // exclusive, and are not edit frame numbers.
    p.frames = p.decimation->output_frame_count(p.last - p.first + 1);
    adjust_output_rate(p.decimation_mode, p.scale, p.rate);
    // Checked after the adjustment because these are the values the client receives.
    if (p.scale == 0 || p.rate == 0) return false;
  }
  if (p.audio) {
    p.wave = s.media.wave;
    p.served_audio.emplace(edit, p.first, p.last, p.wave.nBlockAlign);
  }
  return p.video || p.audio;
}

int32_t read_video(ServedProject& p, VFAPI_VIDEO_READ& request) {
  if (!p.video || !request.data) return failed;
  // Joined and range-checked in 64 bits before it is narrowed to int, so a huge number can't wrap
  // into a valid one.
  const int64_t number = VFAPI_JOIN64(request.frame_low, request.frame_high);
  if (number < 0 || number >= p.frames) return failed;
  // Three bytes per pixel, matching the 24 bits in stream_info. A width of 720 needs a pitch of at
  // least 2160 in either direction, as a negative pitch is judged by its magnitude.
  const int64_t row = static_cast<int64_t>(p.size.width) * 3;
  // Rows closer than one row of pixels would overwrite each other.
  if (std::abs(static_cast<int64_t>(request.pitch)) < row) return failed;
  EditSession& edit = *p.engine->edit();
  const int n = static_cast<int>(number);
  // Without decimation, request 5 of a range starting at 40 is edit frame 45. With it, the
  // decimation picks the source frame, and the result is checked against the range again.
  const int frame = p.decimation_mode ? p.decimation->output_to_edit_frame(n, p.first) : p.first + n;
  if (frame < p.first || frame > p.last) return failed;
  edit.image().current_frame = frame;
  if (!render_output_frame_rows(edit, frame, p.size, static_cast<uint8_t*>(request.data), request.pitch, p.dib))
    return failed;
  return ok;
}

int32_t read_audio(ServedProject& p, VFAPI_AUDIO_READ& request) {
  if (!p.audio || !p.served_audio) return failed;
  if (request.count < 0 || request.buffer_size < 0 || (!request.buffer && request.count > 0)) return failed;
  const int64_t start = VFAPI_JOIN64(request.start_low, request.start_high);
  // Limits the request to what is left. A start exactly at the end succeeds with 0 samples
  // delivered; one beyond it, or a negative one, is refused by ServedAudio::read.
  const int64_t available = std::max<int64_t>(0, p.served_audio->sample_count() - start);
  const int64_t wanted = std::min<int64_t>(request.count, available);
  // A buffer too small for the samples fails outright instead of being partly filled: 1000 samples
  // of 4 bytes need 4000.
  if (wanted * p.wave.nBlockAlign > request.buffer_size) return failed;
  const std::span<std::byte> out(static_cast<std::byte*>(request.buffer), static_cast<std::size_t>(request.buffer_size));
  const int64_t got = p.served_audio->read(start, request.count, out);
  if (got < 0) return failed;
  // Can be less than the count asked for near the end of the range, so the client has to look at
  // it.
  request.delivered = static_cast<int32_t>(got);
  return ok;
}

}  // namespace

FrameServer::FrameServer() = default;
FrameServer::~FrameServer() = default;

int32_t FrameServer::plugin_info(VFAPI_PLUGIN_INFO* info) {
  if (!info || info->size != sizeof(VFAPI_PLUGIN_INFO)) return failed;
  info->api_version = 1;
  info->plugin_version = 1;
  info->stream_types = VFAPI_STREAM_VIDEO | VFAPI_STREAM_AUDIO;
  const std::string description = std::string("Zenfir ProjectFile Reader ") + kFrameServerVersion;
  copy_text(info->description, description);
  copy_text(info->file_type, "Zenfir ProjectFile (*.zfp)|*.zfp");
  return ok;
}

int32_t FrameServer::plugin_functions(VF_PluginFunc* functions, const VF_PluginFunc& entry_points) {
  if (!functions || functions->size != sizeof(VF_PluginFunc)) return failed;
  *functions = entry_points;
  // The assignment above also replaced the caller's size field, so it is set again.
  functions->size = sizeof(VF_PluginFunc);
  return ok;
}

bool FrameServer::serving() const {
  std::lock_guard guard(lock_);
  return served_ != nullptr;
}

// The caller must hold lock_; it isn't taken here because std::mutex can't be locked twice by one
// thread. The pointer returned is valid only while the lock is held.
ServedProject* FrameServer::live(VFAPI_FILE_HANDLE handle) const {
  if (!handle || !served_ || reinterpret_cast<uintptr_t>(handle) != served_->handle) return nullptr;
  return served_.get();
}

int32_t FrameServer::open(const char* path, VFAPI_FILE_HANDLE* handle) {
  if (!handle) return failed;
  *handle = nullptr;
  if (!path) return failed;
  ServedLogScope quiet;
  std::lock_guard guard(lock_);
  if (served_) return failed;
  install_served_log();
  // Whatever fails below leaves the client's log output as it found it.
  struct LogUntilServed {
    const std::unique_ptr<ServedProject>& served;
    ~LogUntilServed() {
      if (!served) remove_served_log();
    }
  } log_until_served{served_};
  // Locals from here on are destroyed before log_until_served, so an engine given up halfway is
  // torn down while the served log is still installed.
  EngineOptions options;
  options.user_interface = false;
  // Refused when this process runs an Engine already: a project served before, or the
  // program itself, which has loaded this library as one of its readers.
  auto engine = Engine::create(std::move(options));
  if (!engine) return failed;
  auto project = std::make_unique<ServedProject>();
  project->engine = std::move(engine);
  // prepare uses the edit without a check, so a missing one has to end here.
  if (!project->engine->start() || !project->engine->edit()) return failed;
  if (project->engine->open_project(path) != 1 || !prepare(*project)) return failed;
  // Counts up only for a project that is really served. The first handle is 1, so none equals the
  // null handle that live rejects.
  project->handle = ++last_handle_;
  served_ = std::move(project);
  *handle = reinterpret_cast<VFAPI_FILE_HANDLE>(served_->handle);
  return ok;
}

int32_t FrameServer::close(VFAPI_FILE_HANDLE handle) {
  ServedLogScope quiet;
  std::unique_ptr<ServedProject> ending;
  {
    std::lock_guard guard(lock_);
    if (!live(handle)) return failed;
    // Moving it out first leaves served_ empty while the project's destructor runs.
    ending = std::move(served_);
    // Torn down under the lock: a reader that comes in now finds no project.
    ending.reset();
    // Comes after the teardown, so the engine's shutdown still runs with the log installed.
    remove_served_log();
  }
  return ok;
}

int32_t FrameServer::file_info(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO* info) {
  ServedLogScope quiet;
  std::lock_guard guard(lock_);
  ServedProject* p = live(handle);
  if (!p || !info || info->size != sizeof(VFAPI_FILE_INFO)) return failed;
  info->stream_types = (p->video ? uint32_t{VFAPI_STREAM_VIDEO} : 0u) | (p->audio ? uint32_t{VFAPI_STREAM_AUDIO} : 0u);
  return ok;
}

int32_t FrameServer::stream_info(VFAPI_FILE_HANDLE handle, uint32_t stream, void* info) {
  ServedLogScope quiet;
  std::lock_guard guard(lock_);
  ServedProject* p = live(handle);
  if (!p || !info) return failed;
  // The stream number decides which record info points to. Its size is compared before anything is
  // written, so a mismatched record stays untouched.
  if (stream == VFAPI_STREAM_VIDEO) {
    auto* video = static_cast<VFAPI_VIDEO_INFO*>(info);
    if (!p->video || video->size != sizeof(VFAPI_VIDEO_INFO)) return failed;
    video->frame_count_low = VFAPI_LOW32(p->frames);
    video->frame_count_high = VFAPI_HIGH32(p->frames);
    video->rate = p->rate;
    video->scale = p->scale;
    video->width = static_cast<uint32_t>(p->size.width);
    video->height = static_cast<uint32_t>(p->size.height);
    video->bit_count = 24;
    return ok;
  }
  if (stream == VFAPI_STREAM_AUDIO) {
    auto* audio = static_cast<VFAPI_AUDIO_INFO*>(info);
    if (!p->audio || audio->size != sizeof(VFAPI_AUDIO_INFO)) return failed;
    // prepare creates served_audio whenever it sets audio, so this needs no check of its own.
    const int64_t samples = p->served_audio->sample_count();
    audio->sample_count_low = VFAPI_LOW32(samples);
    audio->sample_count_high = VFAPI_HIGH32(samples);
    audio->rate = p->wave.nSamplesPerSec;
    // With a scale of 1, the rate is plain samples per second.
    audio->scale = 1;
    audio->channels = p->wave.nChannels;
    audio->bits_per_sample = p->wave.wBitsPerSample;
    audio->block_align = p->wave.nBlockAlign;
    return ok;
  }
  return failed;
}

int32_t FrameServer::read(VFAPI_FILE_HANDLE handle, uint32_t stream, void* request) {
  ServedLogScope quiet;
  std::lock_guard guard(lock_);
  ServedProject* p = live(handle);
  if (!p || !request) return failed;
  if (stream == VFAPI_STREAM_VIDEO) {
    // As in stream_info, the stream selects the record type and the size confirms it before the
    // other fields are used.
    auto* video = static_cast<VFAPI_VIDEO_READ*>(request);
    if (video->size != sizeof(VFAPI_VIDEO_READ)) return failed;
    return read_video(*p, *video);
  }
  if (stream == VFAPI_STREAM_AUDIO) {
    auto* audio = static_cast<VFAPI_AUDIO_READ*>(request);
    if (audio->size != sizeof(VFAPI_AUDIO_READ)) return failed;
    return read_audio(*p, *audio);
  }
  return failed;
}

}  // namespace zenfir
