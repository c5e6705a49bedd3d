// The plug-in's settings: what it encodes with, kept as "key=value" lines, which are also
// the text a user gives on the command line for one run.
#pragma once

#include <string>
#include <string_view>

namespace mp4_output {

enum class VideoCodec { h264, h265, ffv1 };
enum class AudioCodec { aac, flac, pcm };

struct Settings {
  VideoCodec video = VideoCodec::h264;
  std::string preset = "medium";  // x264 / x265 preset
  int crf = 23;                   // 0..51
  AudioCodec audio = AudioCodec::aac;
  int audio_kbps = 192;           // AAC bit rate
};

// "video=h264\npreset=medium\ncrf=23\naudio=aac\naudio_kbps=192\n".
std::string to_text(const Settings& settings);
// Lines of key=value (blank lines and "#" comments ignored) over the defaults. On an
// unknown key or a bad value: false, with the reason in `problem`.
bool from_text(std::string_view text, Settings& settings, std::string& problem);

const char* video_name(VideoCodec codec);
const char* audio_name(AudioCodec codec);

}  // namespace mp4_output
