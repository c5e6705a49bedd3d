/*
 * Turns the encoder choices into key=value lines and reads such lines back. to_text writes one
 * line per setting with the names from video_name and audio_name, and from_text accepts those
 * names plus a few aliases, so written settings whose preset and numbers are in range read back
 * the same. from_text collects its result in a local copy and hands it over only after the last
 * line has passed, so bad text leaves the caller's settings as they were.
 */
#include "mp4_settings.h"

#include <charconv>
#include <cstring>

namespace mp4_output {
namespace {

constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// from_chars takes no leading blank or plus sign, and the end check refuses leftovers, so "23"
// passes and "23x" fails. On failure out keeps its old value.
bool parse_int(std::string_view text, int low, int high, int& out) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

const char* video_name(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::h265: return "h265";
    case VideoCodec::ffv1: return "ffv1";
    default: return "h264";
  }
}

const char* audio_name(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::flac: return "flac";
    case AudioCodec::pcm: return "pcm";
    default: return "aac";
  }
}

std::string to_text(const Settings& s) {
  return std::string("video=") + video_name(s.video) + "\npreset=" + s.preset + "\ncrf=" + std::to_string(s.crf) +
         "\naudio=" + audio_name(s.audio) + "\naudio_kbps=" + std::to_string(s.audio_kbps) + "\n";
}

bool from_text(std::string_view text, Settings& settings, std::string& problem) {
  // A key that is absent goes back to its default here rather than keeping the caller's value.
  // When a key comes twice, the later line wins.
  Settings s;
  while (!text.empty()) {
    // Without a further newline find gives npos, which min turns into the length of the rest, so
    // the last line needs no newline.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem = "\"" + std::string(line) + "\" is not key=value";
      return false;
    }
    const std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    bool ok = true;
    if (key == "video" || key == "codec") {
      if (value == "h264" || value == "x264") s.video = VideoCodec::h264;
      else if (value == "h265" || value == "hevc" || value == "x265") s.video = VideoCodec::h265;
      else if (value == "ffv1") s.video = VideoCodec::ffv1;
      else ok = false;
    } else if (key == "preset") {
      ok = false;
      for (const char* p : kPresets)
        if (value == p) ok = true;
      if (ok) s.preset = std::string(value);
    } else if (key == "crf") {
      ok = parse_int(value, 0, 51, s.crf);
    } else if (key == "audio") {
      if (value == "aac") s.audio = AudioCodec::aac;
      else if (value == "flac") s.audio = AudioCodec::flac;
      else if (value == "pcm") s.audio = AudioCodec::pcm;
      else ok = false;
    } else if (key == "audio_kbps") {
      ok = parse_int(value, 8, 1024, s.audio_kbps);
    } else {
      problem = "unknown setting \"" + std::string(key) + "\"";
      return false;
    }
    if (!ok) {
      problem = "bad value \"" + std::string(value) + "\" for " + std::string(key);
      return false;
    }
  }
  settings = s;
  return true;
}

}  // namespace mp4_output
