#pragma once

// The command line: given when the program starts and as every line of a
// command list file (.zfs). Parsing is pure; processing calls the actions that
// start-up provides.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

enum class OutputKind : int { avi = 0, wav = 1, plugin = 2 };

// "-r n[,m]" as typed: frame numbers as shown (startframe added).
struct RangeOption {
  int start = 0;
  std::optional<int> end;  // none: to the last frame
  bool operator==(const RangeOption&) const = default;
};

// "--max-size WxH".
struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// What the save dialog would set, given for one run with long options (never saved).
struct OutputChoices {
  std::optional<std::string> video_codec;  // "--video-codec": a FourCC; "none" uncompressed
  std::optional<int> quality;              // "--quality": 0..100 as in the dialog
  std::optional<int> keyframe;             // "--keyframe": frames, 0 = only the first
  std::optional<int> data_rate;            // "--data-rate": KB per second, 0 = none
  std::optional<std::string> audio_format; // "--audio-format": NAME[,RATE[,CHANNELS[,KBPS]]]
  std::optional<std::string> plugin;       // "--output-plugin": its name
  std::vector<std::string> plugin_settings;  // "--plugin-setting key=value", in order
  bool empty() const {
    return !video_codec && !quality && !keyframe && !data_rate && !audio_format && !plugin && plugin_settings.empty();
  }
  bool operator==(const OutputChoices&) const = default;
};

struct CommandLine {
  std::string file;                  // the file to open; empty: none
  std::string audio_file;            // "-a"
  std::string profile;               // "-p"
  std::string output_file;           // "-o", "-oa", "-ow", "-op"
  OutputKind output_kind = OutputKind::avi;
  bool has_output = false;
  bool quit = false;                 // "-q"
  std::optional<RangeOption> range;  // "-r"
  OutputChoices choices;             // the long options of the output
  std::optional<PictureSize> max_size;  // "--max-size" (taken at start-up)
  std::vector<std::string> problems; // unknown options, missing or bad arguments

  bool empty() const {
    return file.empty() && audio_file.empty() && profile.empty() && !has_output && !quit && !range &&
           choices.empty() && !max_size;
  }
};

// Blanks (space, tab) separate tokens; a token that starts with a double quote
// runs to the next double quote (or the end of the text).
std::vector<std::string> tokenize_command_line(std::string_view text);

// Options start with "-" only: every absolute path starts with "/", so
// "/home/x.avi" is a file. A repeated option or file replaces the earlier one.
CommandLine parse_command_line(const std::vector<std::string>& tokens);
inline CommandLine parse_command_line(std::string_view text) {
  return parse_command_line(tokenize_command_line(text));
}

// The frames a range option selects in an edit of `frame_count` frames: the
// startframe base is subtracted, each end clamped to the edit, end not before start.
struct FrameSpan {
  int start = 0;
  int end = 0;  // inclusive
  bool operator==(const FrameSpan&) const = default;
};
std::optional<FrameSpan> resolve_range(const RangeOption& range, int startframe, int frame_count);

// The lines of a command list: lines end at LF, tabs count as blanks, other
// control characters (CR among them) are dropped.
std::vector<std::string> split_command_list(std::string_view text);

// What processing a command line does to the program. Unset actions fail with
// "not available". Each returns true on success.
struct CommandLineActions {
  std::function<bool(const std::string& name)> set_profile;
  std::function<bool(const std::string& path)> open_file;
  std::function<bool(const std::string& path)> load_project;
  std::function<bool(const std::string& path)> load_audio;
  std::function<int()> frame_count;  // frames of the open edit; 0 when none
  std::function<bool(const FrameSpan& span)> select_range;
  std::function<bool(OutputKind kind, const std::string& path, const OutputChoices& choices)> output;
  // Files the program has read besides those the command lines name (the profiles' files,
  // say); an output is never written over one of them.
  std::function<std::vector<std::string>()> files_read;
  // Unattended runs: a line with an unknown option or a bad argument is not run at all.
  bool problems_are_errors = false;
  // True once the run was interrupted (a signal): nothing more is started.
  std::function<bool()> interrupted;
  // A problem to tell the user about (default: standard error).
  std::function<void(const std::string& text)> report;
};

struct CommandLineResult {
  bool ok = true;     // every load and output succeeded, every list was read
  bool quit = false;  // "-q" was given on the line or in a command list
};

inline constexpr int kMaxCommandListDepth = 8;
// Command list files larger than this are refused.
inline constexpr std::size_t kMaxCommandListBytes = 1 << 20;

// Runs one command line: profile, then the file (.zfs: command list, .zfp:
// project, else open), then audio, range and output. `startframe` is the base
// of typed frame numbers.
CommandLineResult process_command_line(const CommandLine& line, const CommandLineActions& actions,
                                       int startframe);

// Runs a command list file: every line as a command line of its own.
CommandLineResult process_command_list(const std::string& path, const CommandLineActions& actions,
                                       int startframe);

// "WxH" (also "W*H"), each side 1..65535.
std::optional<PictureSize> parse_picture_size(std::string_view text);

// "--help" and "--version" as GNU programs answer them.
std::string command_line_help_text();
std::string version_line();  // "zenfir 0.99k2"
inline constexpr std::string_view kProgramName = "Zenfir";
inline constexpr std::string_view kProgramVersion = "0.99k2";

}  // namespace zenfir
