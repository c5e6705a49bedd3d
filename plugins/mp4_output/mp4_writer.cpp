/*
 * Encodes a job's pictures and sound with libavcodec and puts them into one file with libavformat.
 * JobWriter asks the host for data on the caller's thread, copies it into frames of its own and
 * queues them on two EncodeThreads, one per stream, whose items call send. The encoders run side
 * by side and meet at the output file, which file_mutex_ guards. The order is fixed: open sets up
 * encoders, streams and header, write_all queues the work, both threads are stopped, and then
 * finish flushes the encoders and writes the trailer on the caller's thread.
 */
#include "mp4_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "yuy2_planes.h"

namespace mp4_output {
namespace {

// The FFmpeg free functions take the address of the pointer and null it; here that is only the
// deleter's own copy.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The output file; closed (and its header finished only when asked) at the end.
struct Output {
  AVFormatContext* format = nullptr;
  // Kept apart from format because the context exists well before the file does: open can fail in
  // between, and then there is no file to close.
  bool opened = false;
  ~Output() {
    if (!format) return;
    // The I/O handle hangs off the context, so it is closed before the context is freed.
    if (opened) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Only the path is lowered, and only its ASCII letters, so extension must be given in lower case;
// "A.MP4" matches ".mp4".
bool ends_with(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = path[path.size() - extension.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

// The container the file name asks for.
const char* container_for(std::string_view path) {
  if (ends_with(path, ".mkv")) return "matroska";
  if (ends_with(path, ".mov")) return "mov";
  if (ends_with(path, ".m4v") || ends_with(path, ".mp4")) return "mp4";
  return nullptr;
}

// These are labels for the player; no pixel is converted. A matrix other than the two leaves the
// colour fields at the encoder's defaults, with only the limited range marked.
void set_colour_tags(AVCodecContext& c, int32_t matrix) {
  c.color_range = AVCOL_RANGE_MPEG;
  if (matrix == OUTPUT_YUV_BT709) {
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
  } else if (matrix == OUTPUT_YUV_BT601) {
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_primaries = AVCOL_PRI_SMPTE170M;
    c.color_trc = AVCOL_TRC_SMPTE170M;
  }
}

// YUY2 rows into the planes of a 4:2:0 picture (chroma of each row pair averaged) or a
// 4:2:2 one (chroma as it is).
void yuy2_to_planes(const uint8_t* yuy2, int width, int height, AVFrame& frame, bool subsample_rows) {
  // Two pixels share four bytes, and an odd width is rounded up to a whole pair: 1920 pixels take
  // 3840 bytes, 5 take 12. The planes step by linesize instead, which may be wider than the
  // picture.
  const std::size_t row = static_cast<std::size_t>(width + 1) / 2 * 4;
  for (int y = 0; y < height; ++y)
    yuy2_luma_row_sse2(yuy2 + row * static_cast<std::size_t>(y),
                       frame.data[0] + static_cast<std::ptrdiff_t>(frame.linesize[0]) * y, width);
  const int chroma_rows = subsample_rows ? height / 2 : height;
  for (int y = 0; y < chroma_rows; ++y) {
    uint8_t* u = frame.data[1] + static_cast<std::ptrdiff_t>(frame.linesize[1]) * y;
    uint8_t* v = frame.data[2] + static_cast<std::ptrdiff_t>(frame.linesize[2]) * y;
    if (subsample_rows) {
      // Picture row pair y is source rows 2y and 2y + 1. Reading a + row stays inside the buffer
      // because chroma_rows is height / 2.
      const uint8_t* a = yuy2 + row * static_cast<std::size_t>(2 * y);
      yuy2_chroma_pair_sse2(a, a + row, u, v, width);
    } else {
      yuy2_chroma_row_sse2(yuy2 + row * static_cast<std::size_t>(y), u, v, width);
    }
  }
}

// Encodes and writes on a thread of its own, so that the host renders the next frame
// while the encoders work on the last ones. Items run in the order they were queued.
class EncodeThread {
 public:
  using Work = std::function<bool(std::string& problem)>;
  // At most `depth` items wait; queue() blocks while that many do.
  explicit EncodeThread(std::size_t depth) : depth_(depth), thread_([this] { run(); }) {}
  ~EncodeThread() { stop(); }

  // False once an item failed (the reason is in problem()).
  bool queue(Work work) {
    std::unique_lock lock(mutex_);
    // A failure also ends the wait, so the host's thread does not stay blocked on a queue whose
    // work is no longer wanted.
    space_.wait(lock, [this] { return items_.size() < depth_ || failed_; });
    if (failed_) return false;
    items_.push_back(std::move(work));
    ready_.notify_one();
    return true;
  }
  // Waits for everything queued; true when all of it succeeded.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ready_.notify_one();
    }
    // The worker leaves only once the queue is empty, so the join waits for all queued items.
    // JobWriter stops the thread itself and the destructor does so again; joinable makes the
    // second call harmless. After the join no other thread writes failed_, so it is read without
    // the lock.
    if (thread_.joinable()) thread_.join();
    return !failed_;
  }
  std::string problem() {
    std::lock_guard lock(mutex_);
    return problem_;
  }

 private:

  void run() {
    for (;;) {
      // Lives for one round only, so the frame an item holds is released before the next wait and
      // its picture can be used again by free_picture.
      Work work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty() || stopping_; });
        // Waking with nothing queued means stopping_ is set; items still waiting at that moment
        // are run first.
        if (items_.empty()) return;
        work = std::move(items_.front());
        items_.pop_front();
        space_.notify_one();
        // After a failure the remaining items are taken out and dropped unrun, which keeps the
        // first reason in problem_ and lets stop return soon.
        if (failed_) continue;
      }
      // The work runs without the lock, so the host can queue further items while an encoder is
      // busy.
      std::string problem;
      if (!work(problem)) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        problem_ = problem;
        space_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Work> items_;
  const std::size_t depth_;
  bool stopping_ = false;
  bool failed_ = false;
  std::string problem_;
  // Declared last because the thread starts in the constructor and uses the members above at once;
  // they must exist by then.
  std::thread thread_;
};

class JobWriter {
 public:
  JobWriter(OUTPUT_JOB_INFO& job, const Settings& settings) : job_(job), settings_(settings) {}

  bool run(std::string& problem) {
    if (!open(problem)) return false;
    bool wrote = write_all(problem);
    // What was written stays playable, also after an abort.
    for (EncodeThread* thread : {&video_encoder_, &audio_encoder_}) {
      // Both threads are stopped even when the first one failed, since finish uses the encoders
      // and the file from this thread. The earliest reason found is the one kept.
      if (thread->stop()) continue;
      wrote = false;
      if (problem.empty()) problem = thread->problem();
    }
    const bool finished = finish(problem);
    return wrote && finished;
  }

 private:
  bool open(std::string& problem) {
    const char* container = container_for(job_.target_path ? job_.target_path : "");
    if (!container) {
      problem = "the file name must end in .mp4, .m4v, .mkv or .mov";
      return false;
    }
    if (job_.frame_width <= 0 || job_.frame_height <= 0 || job_.frame_rate <= 0 || job_.frame_scale <= 0) {
      problem = "the job has no picture size or frame rate";
      return false;
    }
    // Comes before the encoders, which look at the container's flags and add their streams to this
    // context.
    int r = avformat_alloc_output_context2(&out_.format, nullptr, container, job_.target_path);
    if (r < 0 || !out_.format) {
      problem = "no " + std::string(container) + " writer: " + error_text(r);
      return false;
    }
    if (!open_video(problem)) return false;
    // Without usable audio audio_ stays null, and that is what later steps test to skip the sound.
    if ((job_.job_flags & OUTPUT_INFO_AUDIO) && job_.sample_rate > 0 && job_.channel_count > 0 &&
        !open_audio(problem))
      return false;
    // The file is created only after the encoders have started, so a missing encoder or a refused
    // setting does not touch an existing file of that name.
    r = avio_open(&out_.format->pb, job_.target_path, AVIO_FLAG_WRITE);
    if (r < 0) {
      problem = "cannot create the file: " + error_text(r);
      return false;
    }
    out_.opened = true;
    AVDictionary* options = nullptr;
    // This option belongs to the MP4 and MOV writer and makes it store the colour tags in the
    // file; the Matroska writer has no such option.
    if (std::string_view(container) != "matroska") av_dict_set(&options, "movflags", "+write_colr", 0);
    // Both streams must exist by now, as the header describes them. The call may also change a
    // stream's time base, which is why send rescales each packet.
    r = avformat_write_header(out_.format, &options);
    av_dict_free(&options);
    if (r < 0) {
      problem = "the container does not take these streams: " + error_text(r);
      return false;
    }
    header_written_ = true;
    video_packet_.reset(av_packet_alloc());
    audio_packet_.reset(av_packet_alloc());
    return video_packet_ && audio_packet_;
  }

  bool open_video(std::string& problem) {
    const char* encoder_name = settings_.video == VideoCodec::h265 ? "libx265"
                               : settings_.video == VideoCodec::ffv1 ? "ffv1"
                                                                      : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
    if (!codec) {
      problem = std::string("the encoder ") + encoder_name + " is not installed";
      return false;
    }
    // FFV1 keeps the 4:2:2 chroma of the source. The other two get 4:2:0, where one chroma sample
    // covers 2x2 pixels, hence the even sizes asked for below.
    four_two_zero_ = settings_.video != VideoCodec::ffv1;
    if (four_two_zero_ && (job_.frame_width % 2 || job_.frame_height % 2)) {
      problem = "H.264 and H.265 need an even width and height";
      return false;
    }
    video_.reset(avcodec_alloc_context3(codec));
    AVCodecContext& c = *video_;
    c.width = job_.frame_width;
    c.height = job_.frame_height;
    // One tick is one frame, so the frame number serves as timestamp: rate 30000 and scale 1001
    // give ticks of 1001/30000 s.
    c.time_base = AVRational{job_.frame_scale, job_.frame_rate};
    c.framerate = AVRational{job_.frame_rate, job_.frame_scale};
    c.pix_fmt = four_two_zero_ ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
    c.sample_aspect_ratio = AVRational{1, 1};
    set_colour_tags(c, job_.yuv_matrix);
    // Such containers keep the codec headers once in the file header instead of in the stream. The
    // flag has to be set before avcodec_open2, which produces those headers.
    if (out_.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (settings_.video == VideoCodec::ffv1) {
      av_dict_set(&options, "level", "3", 0);
      av_dict_set(&options, "slices", "16", 0);
      av_dict_set(&options, "slicecrc", "1", 0);
      // Zero lets libavcodec choose the number of threads.
      c.thread_count = 0;
    } else {
      av_dict_set(&options, "preset", settings_.preset.c_str(), 0);
      av_dict_set(&options, "crf", std::to_string(settings_.crf).c_str(), 0);
      if (settings_.video == VideoCodec::h265) av_dict_set(&options, "tag", "hvc1", 0);
    }
    int r = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (r < 0) {
      problem = std::string("the encoder ") + encoder_name + " did not start: " + error_text(r);
      return false;
    }
    video_stream_ = avformat_new_stream(out_.format, nullptr);
    if (!video_stream_) return false;
    video_stream_->time_base = c.time_base;
    video_stream_->avg_frame_rate = c.framerate;
    video_stream_->r_frame_rate = c.framerate;
    // Copied after the encoder is open, so that the headers it made go along.
    avcodec_parameters_from_context(video_stream_->codecpar, &c);
    // H.265 in MP4 and MOV plays on phones only as "hvc1".
    if (settings_.video == VideoCodec::h265 && std::string_view(out_.format->oformat->name) != "matroska")
      video_stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // Serves as a pattern: free_picture reads the format and size of new pictures from it.
    picture_.reset(av_frame_alloc());
    picture_->format = c.pix_fmt;
    picture_->width = c.width;
    picture_->height = c.height;
    r = av_frame_get_buffer(picture_.get(), 0);
    if (r < 0) {
      problem = "out of memory";
      return false;
    }
    return true;
  }

  bool open_audio(std::string& problem) {
    const AVCodecID id = settings_.audio == AudioCodec::flac ? AV_CODEC_ID_FLAC
                         : settings_.audio == AudioCodec::pcm ? AV_CODEC_ID_PCM_S16LE
                                                               : AV_CODEC_ID_AAC;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
      problem = std::string("no ") + audio_name(settings_.audio) + " encoder";
      return false;
    }
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext& c = *audio_;
    c.sample_rate = job_.sample_rate;
    av_channel_layout_default(&c.ch_layout, job_.channel_count);
    // The AAC encoder wants floats with one plane per channel. FLAC and PCM take interleaved
    // 16-bit samples, which is how the host's audio is read, so write_audio_until can copy them
    // unchanged.
    c.sample_fmt = id == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    // One tick is one sample, so audio_written_ can be used directly as the timestamp.
    c.time_base = AVRational{1, job_.sample_rate};
    if (id == AV_CODEC_ID_AAC) c.bit_rate = int64_t{settings_.audio_kbps} * 1000;
    if (out_.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // FLAC in MP4 is still marked experimental by the writer.
    c.strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    int r = avcodec_open2(&c, codec, nullptr);
    if (r < 0) {
      problem = std::string("the ") + audio_name(settings_.audio) + " encoder did not start: " + error_text(r);
      return false;
    }
    out_.format->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    audio_stream_ = avformat_new_stream(out_.format, nullptr);
    if (!audio_stream_) return false;
    audio_stream_->time_base = c.time_base;
    avcodec_parameters_from_context(audio_stream_->codecpar, &c);
    // A frame_size of 0, as PCM reports, means any length will do; 1024 is then the piece size.
    audio_frame_samples_ = c.frame_size > 0 ? c.frame_size : 1024;
    // A pattern for the frames write_audio_until allocates, like picture_ for the video.
    samples_.reset(av_frame_alloc());
    samples_->format = c.sample_fmt;
    samples_->nb_samples = audio_frame_samples_;
    av_channel_layout_copy(&samples_->ch_layout, &c.ch_layout);
    samples_->sample_rate = c.sample_rate;
    if (av_frame_get_buffer(samples_.get(), 0) < 0) {
      problem = "out of memory";
      return false;
    }
    // The 64-bit count is preferred; when it is not positive the 32-bit one is used.
    audio_total_ = job_.sample_total64 > 0 ? job_.sample_total64 : job_.sample_total;
    return true;
  }

  bool write_all(std::string& problem) {
    for (int n = 0; n < job_.frame_total; ++n) {
      // An abort returns with problem left empty, which is how it differs from an error.
      if (job_.check_abort()) return false;
      if (!write_video_frame(n, problem)) return false;
      // Audio up to the end of this frame, so that the streams interleave as they play.
      const int64_t until = audio_ ? std::min<int64_t>(audio_total_, av_rescale(n + 1, int64_t{job_.sample_rate} * job_.frame_scale, job_.frame_rate)) : 0;
      if (audio_ && !write_audio_until(until, problem)) return false;
      job_.show_progress(n + 1, job_.frame_total);
    }
    // Sends what the frame loop left over: a last short piece, or sound that runs on after the
    // last picture.
    if (audio_ && !write_audio_until(audio_total_, problem)) return false;
    return true;
  }

  // The picture is made here, straight from the host's buffer (which holds only until the
  // next request), so that the encode thread does nothing but feed the encoder.
  bool write_video_frame(int n, std::string& problem) {
    const int32_t flags = job_.get_frame_flags(n);
    // A copy frame repeats the picture before it.
    if (!(flags & OUTPUT_FRAME_COPY) || !last_picture_) {
      const auto* yuy2 = static_cast<const uint8_t*>(job_.get_frame_as(n, ZF_FORMAT_YUY2));
      if (!yuy2) {
        problem = "frame " + std::to_string(n) + " could not be made";
        return false;
      }
      AVFrame* picture = free_picture();
      if (!picture) {
        problem = "out of memory";
        return false;
      }
      yuy2_to_planes(yuy2, job_.frame_width, job_.frame_height, *picture, four_two_zero_);
      last_picture_ = picture;
    }
    // The clone has a timestamp and picture type of its own but shares the pixels, so a copy frame
    // costs no pixel copy. The reference it holds also marks the picture as in use.
    auto frame = std::shared_ptr<AVFrame>(av_frame_clone(last_picture_), FrameFree{});
    if (!frame) {
      problem = "out of memory";
      return false;
    }
    frame->pts = n;
    frame->pict_type = (flags & OUTPUT_FRAME_KEYFRAME) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return queue(video_encoder_, video_.get(), std::move(frame), video_stream_, problem);
  }

  // A picture no queued frame refers to any more (the encoder copies what it is sent), or
  // a new one: a few pictures circulate instead of a fresh allocation for every frame.
  AVFrame* free_picture() {
    // Writable means that no clone refers to the buffers any longer. last_picture_ is passed over
    // even then, because a following copy frame may need its pixels. It stays valid when the
    // vector grows, since only the owning pointers move.
    for (Frame& p : pictures_)
      if (p.get() != last_picture_ && av_frame_is_writable(p.get())) return p.get();
    Frame fresh(av_frame_alloc());
    if (!fresh) return nullptr;
    fresh->format = picture_->format;
    fresh->width = picture_->width;
    fresh->height = picture_->height;
    if (av_frame_get_buffer(fresh.get(), 0) < 0) return nullptr;
    pictures_.push_back(std::move(fresh));
    return pictures_.back().get();
  }

  // Hands a frame to the stream's encode thread.
  bool queue(EncodeThread& thread, AVCodecContext* codec, std::shared_ptr<AVFrame> frame, AVStream* stream,
             std::string& problem) {
    AVPacket* packet = codec == video_.get() ? video_packet_.get() : audio_packet_.get();
    // The frame comes as a shared_ptr because std::function needs a copyable callable, which a
    // captured unique_ptr would not allow.
    if (thread.queue([this, codec, frame, stream, packet](std::string& why) {
          return send(codec, frame.get(), stream, *packet, why);
        }))
      return true;
    problem = thread.problem();
    return false;
  }

  bool write_audio_until(int64_t until, std::string& problem) {
    const int channels = job_.channel_count;
    while (audio_written_ < until) {
      // At 44100 Hz and 30 fps the limits are 1470, 2940 and 4410 samples. With frames of 1024 the
      // first video frame sends 1024 and leaves 446 waiting, the second brings the total to 2048
      // and the third to 4096.
      const int want = static_cast<int>(std::min<int64_t>(audio_frame_samples_, until - audio_written_));
      // A short piece is only sent as the last one; otherwise wait for a whole frame.
      if (want < audio_frame_samples_ && until < audio_total_) return true;
      int32_t got = 0;
      const auto* pcm = static_cast<const int16_t*>(job_.get_audio(static_cast<int32_t>(audio_written_), want, &got));
      if (!pcm || got <= 0) {
        problem = "the audio ended early";
        return false;
      }
      auto samples = std::shared_ptr<AVFrame>(av_frame_alloc(), FrameFree{});
      if (!samples) return false;
      samples->format = samples_->format;
      samples->nb_samples = got;
      av_channel_layout_copy(&samples->ch_layout, &samples_->ch_layout);
      samples->sample_rate = samples_->sample_rate;
      if (av_frame_get_buffer(samples.get(), 0) < 0) {
        problem = "out of memory";
        return false;
      }
      if (audio_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        for (int ch = 0; ch < channels; ++ch) {
          auto* plane = reinterpret_cast<float*>(samples->data[ch]);
          // Scales 16-bit samples to -1.0 up to just under 1.0: -32768 becomes -1.0 and 16384
          // becomes 0.5.
          for (int i = 0; i < got; ++i) plane[i] = static_cast<float>(pcm[i * channels + ch]) * (1.0f / 32768.0f);
        }
      } else {
        std::memcpy(samples->data[0], pcm, static_cast<std::size_t>(got) * channels * 2);
      }
      samples->pts = audio_written_;
      // Moves on by what the host delivered, not by what was asked, so the next request and
      // timestamp follow without a gap.
      audio_written_ += got;
      if (!queue(audio_encoder_, audio_.get(), std::move(samples), audio_stream_, problem)) return false;
    }
    return true;
  }

  // One frame (or the end, frame null) into an encoder and its packets into the file. The
  // streams encode on threads of their own and share the file.
  bool send(AVCodecContext* codec, AVFrame* frame, AVStream* stream, AVPacket& packet, std::string& problem) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) {
      problem = "encoding failed: " + error_text(r);
      return false;
    }
    // One frame may yield no packet or several. Reading until the encoder wants more input
    // (EAGAIN) or has ended (EOF) leaves it ready for the next frame; these two are the normal
    // ways out.
    while ((r = avcodec_receive_packet(codec, &packet)) >= 0) {
      // The encoder counts in frames or samples, the container in its own unit: in Matroska's
      // milliseconds frame 1 at 30 fps becomes 33.
      av_packet_rescale_ts(&packet, codec->time_base, stream->time_base);
      packet.stream_index = stream->index;
      // Taken per packet and not around the encoding, so one stream waits for the other only while
      // a packet is written.
      std::lock_guard lock(file_mutex_);
      // Takes over the packet's data and leaves it blank, so the same packet can be filled again.
      r = av_interleaved_write_frame(out_.format, &packet);
      if (r < 0) {
        problem = "writing failed: " + error_text(r);
        return false;
      }
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
  }

  bool finish(std::string& problem) {
    if (!header_written_) return false;
    bool ok = true;
    std::string ignored;
    // A null frame makes the encoder give out the pictures it still holds back. send stands before
    // "&& ok" so that it runs in any case, and a later message goes to ignored so that the first
    // reason survives.
    if (video_) ok = send(video_.get(), nullptr, video_stream_, *video_packet_, problem.empty() ? problem : ignored) && ok;
    if (audio_) ok = send(audio_.get(), nullptr, audio_stream_, *audio_packet_, problem.empty() ? problem : ignored) && ok;
    // Written even when a stream failed, because the trailer holds the index that MP4 and MOV
    // players need.
    const int r = av_write_trailer(out_.format);
    if (r < 0 && problem.empty()) problem = "finishing the file failed: " + error_text(r);
    return ok && r >= 0;
  }

  OUTPUT_JOB_INFO& job_;
  const Settings& settings_;
  Output out_;
  CodecContext video_, audio_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  Frame picture_, samples_;
  std::vector<Frame> pictures_;
  AVFrame* last_picture_ = nullptr;
  Packet video_packet_, audio_packet_;  // each of its encode thread
  std::mutex file_mutex_;
  // Last, so that they stop (and finish their work) before anything they use goes. Audio
  // has a thread of its own so that its encoding stays off the video's critical path.
  // A few pictures in hand let a late frame from the host (a busy machine) pass without
  // starving the encoder; an audio item is small.
  EncodeThread video_encoder_{6}, audio_encoder_{16};
  bool header_written_ = false;
  bool four_two_zero_ = true;
  int audio_frame_samples_ = 1024;
  int64_t audio_total_ = 0;
  int64_t audio_written_ = 0;
};

}  // namespace

bool write_job(OUTPUT_JOB_INFO& job, const Settings& settings, std::string& problem) {
  JobWriter writer(job, settings);
  return writer.run(problem);
}

}  // namespace mp4_output
