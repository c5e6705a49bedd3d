/*
 * Turns command text into a CommandLine and runs it through callbacks supplied by the caller.
 * Parsing builds data only: bad input becomes text in problems, and no file is opened. A
 * CommandRunner then carries out the line step by step; for a .zfs file it reads the list, parses
 * its lines and runs them the same way, so line() and list() call one another. Two records span
 * that recursion: the lists being run, which stop loops and deep nesting, and the files read,
 * which protect inputs from being overwritten. Nested failures and quit requests are passed up to
 * the outermost result.
 */
#include "core/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

#include "platform/memory_release.h"
#include "platform/path.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The whole text must be one decimal int: "12a", an empty text and values beyond int give nullopt.
// std::from_chars does not accept a leading plus, so it is stepped over first and "+7" reads as 7.
std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc{} || ptr != end || begin == end) return std::nullopt;
  return value;
}

// Without a comma, substr(0, npos) is the whole text, so "5" gives start 5 and no end. "5,9" gives
// 5 and 9, while "5," and "5,9,2" are refused because parse_int rejects the empty rest and "9,2".
std::optional<RangeOption> parse_range(std::string_view text) {
  const auto comma = text.find(',');
  RangeOption range;
  const auto start = parse_int(text.substr(0, comma));
  if (!start) return std::nullopt;
  range.start = *start;
  if (comma != std::string_view::npos) {
    const auto end = parse_int(text.substr(comma + 1));
    if (!end) return std::nullopt;
    range.end = *end;
  }
  return range;
}

void report(const CommandLineActions& actions, const std::string& text) {
  if (actions.report) {
    actions.report(text);
  } else {
    std::fprintf(stderr, "zenfir: %s\n", text.c_str());
  }
}

// Calls an action; an action that start-up did not provide fails.
template <typename Fn, typename... Args>
bool run_action(const CommandLineActions& actions, const Fn& fn, std::string_view what, Args&&... args) {
  if (!fn) {
    report(actions, std::string(what) + ": not available");
    return false;
  }
  // Sizes read from a damaged file can ask for more memory than there is: that line fails
  // with a message, the run goes on.
  try {
    return fn(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    message_box(kStrOutOfMemory, MessageStyle::ok | MessageStyle::icon_stop);
    report(actions, std::string(what) + ": out of memory");
    return false;
  } catch (const std::system_error& error) {
    // A thread that could not be started: memory or the process limit ran out.
    message_box(kStrOutOfMemory, MessageStyle::ok | MessageStyle::icon_stop);
    report(actions, std::string(what) + ": " + error.what());
    return false;
  }
}

// Identity of a file as the file system sees it, so that a list reached by two
// different names is still recognised.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, so a link and its target give the same pair. A path that does not
// exist or cannot be reached gives nullopt.
std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Runs one top-level command line or list together with the lists nested in it. It keeps a
// reference to the actions, so they must outlive it. Its file records start empty and last for one
// runner, not for the whole program.
class CommandRunner {
 public:
  CommandRunner(const CommandLineActions& actions, int startframe) : actions_(actions), startframe_(startframe) {}

  // The steps build on one another, hence the fixed order: the profile before loading, the file
  // before its audio, the range on the loaded edit, the output last. A failed load or an unusable
  // range returns early, whereas a failed profile just clears ok and the line goes on.
  CommandLineResult line(const CommandLine& cl) {
    CommandLineResult result;
    result.quit = cl.quit;
    if (interrupted()) {
      result.ok = false;
      return result;
    }
    for (const std::string& problem : cl.problems) report(actions_, problem);
    // A non-empty stack_ means the line came from a list. This message is not added to problems,
    // so it does not stop the line under problems_are_errors.
    if (cl.max_size && !stack_.empty()) report(actions_, "--max-size is taken only from the program's own command line");
    if (!cl.problems.empty() && actions_.problems_are_errors) {
      report(actions_, "the command line is not run (see \"zenfir --help\")");
      result.ok = false;
      return result;
    }

    if (!cl.profile.empty() && !run_action(actions_, actions_.set_profile, "profile", cl.profile)) {
      result.ok = false;
    }
    bool loaded = true;
    if (!cl.file.empty()) {
      remember_read(cl.file);
      const std::string ext = path_extension(cl.file);
      if (extension_equal(ext, ".zfs")) {
        // One failed line in the nested list makes inner.ok false, which counts as a failed load
        // here: this line's own audio, range and output are then skipped. A -q inside the list
        // still carries over.
        const CommandLineResult inner = list(cl.file);
        result.ok = result.ok && inner.ok;
        result.quit = result.quit || inner.quit;
        loaded = inner.ok;
      } else if (extension_equal(ext, ".zfp")) {
        loaded = run_action(actions_, actions_.load_project, "project loading", cl.file);
      } else {
        loaded = run_action(actions_, actions_.open_file, "opening files", cl.file);
      }
      if (!loaded) result.ok = false;
    }
    // What follows works on the edit the file should have produced; after a
    // failed load it would act on whatever edit was open before.
    if (!loaded) {
      if (!cl.audio_file.empty() || cl.range || cl.has_output) {
        report(actions_, "\"" + cl.file + "\" was not loaded; the rest of the command line is skipped");
      }
      return result;
    }
    if (!cl.audio_file.empty()) remember_read(cl.audio_file);
    // An output without the audio asked for would be written with the file's own audio.
    if (!cl.audio_file.empty() && !run_action(actions_, actions_.load_audio, "audio loading", cl.audio_file)) {
      result.ok = false;
      if (cl.range || cl.has_output)
        report(actions_, "\"" + cl.audio_file + "\" was not loaded; the rest of the command line is skipped");
      return result;
    }
    if (cl.range) {
      const int frames = actions_.frame_count ? actions_.frame_count() : 0;
      const auto span = resolve_range(*cl.range, startframe_, frames);
      // resolve_range clamps, so a start outside the edit would quietly become the first or last
      // frame; it is refused here instead. With startframe_ 1 and 100 frames the shown numbers are
      // 1 to 100, so "-r 0" and "-r 101" both fail.
      const bool outside = frames > 0 && (cl.range->start < startframe_ || cl.range->start > frames - 1 + startframe_);
      if (!span || outside) {
        report(actions_, frames <= 0 ? "-r: no frames to select"
                                     : "-r: frame " + std::to_string(cl.range->start) + " is outside the edit (frames " +
                                           std::to_string(startframe_) + " to " +
                                           std::to_string(frames - 1 + startframe_) + "); the output is skipped");
        result.ok = false;
        return result;
      }
      // An end past the edit is shortened, not refused: with startframe_ 1 and 100 frames, "-r
      // 90,200" reports the cut and selects the zero-based frames 89 to 99.
      if (cl.range->end && *cl.range->end > frames - 1 + startframe_) {
        report(actions_, "-r: the edit ends at frame " + std::to_string(frames - 1 + startframe_) +
                             "; the range ends there");
      }
      if (!run_action(actions_, actions_.select_range, "selecting frames", *span)) {
        result.ok = false;
      }
    }
    if (cl.has_output) {
      if (const auto input = input_named_by_output(cl.output_file)) {
        message_box(kStrOverwriteSource, MessageStyle::ok | MessageStyle::icon_stop);
        report(actions_, "the output \"" + *input + "\" is a file this run has read; it is not written");
        result.ok = false;
      } else if (!run_action(actions_, actions_.output, "output", cl.output_kind, cl.output_file, cl.choices)) {
        result.ok = false;
      }
    }
    return result;
  }

  // Reads the list completely before running its first line, so later changes to the file have no
  // effect on this pass. A failed line clears ok but the following lines still run, and a -q does
  // not end the list either; it is passed up once the list is done.
  CommandLineResult list(const std::string& path) {
    CommandLineResult result;
    // stack_ holds the lists already open, so with a limit of 8 a list at the eighth level still
    // runs and a ninth level is refused.
    if (stack_.size() >= static_cast<std::size_t>(kMaxCommandListDepth)) {
      report(actions_, "command list \"" + path + "\" is nested too deeply; it is not read");
      result.ok = false;
      return result;
    }
    const auto identity = identity_of(path);
    if (!identity) {
      report(actions_, "command list \"" + path + "\" cannot be opened: " + std::strerror(errno));
      result.ok = false;
      return result;
    }
    // The comparison covers lists still being run, so a loop from A to B and back to A is caught,
    // while naming the same list twice in sequence is allowed.
    if (std::find(stack_.begin(), stack_.end(), *identity) != stack_.end()) {
      report(actions_, "command list \"" + path + "\" includes itself; it is not read again");
      result.ok = false;
      return result;
    }
    std::string text;
    if (!read_list(path, text)) {
      result.ok = false;
      return result;
    }
    // Pushed before the lines run so that they can detect a loop back to this list. The pop after
    // the loop must match it, or a later use of the same list would be mistaken for a loop.
    stack_.push_back(*identity);
    if (std::find(read_.begin(), read_.end(), *identity) == read_.end()) read_.push_back(*identity);
    for (const std::string& line_text : split_command_list(text)) {
      if (interrupted()) {
        result.ok = false;
        break;
      }
      const CommandLine cl = parse_command_line(line_text);
      // Blank lines are dropped, but a line whose options were all bad is empty as well and must
      // reach line() to have its problems reported.
      if (cl.empty() && cl.problems.empty()) continue;
      const CommandLineResult inner = line(cl);
      result.ok = result.ok && inner.ok;
      result.quit = result.quit || inner.quit;
      // What the line freed (its edit's frames, the output's buffers) goes back now, not
      // after thousands of lines.
      return_free_memory();
    }
    stack_.pop_back();
    return result;
  }

 private:
  bool interrupted() const { return actions_.interrupted && actions_.interrupted(); }

  void remember_read(const std::string& path) {
    const auto identity = identity_of(path);
    if (identity && std::find(read_.begin(), read_.end(), *identity) == read_.end()) read_.push_back(*identity);
  }

  // The output when it is one of the files this run has read (a project, a command list,
  // a profile, a source): by identity, so that another spelling of the name or a link is
  // still seen. The log and audio written beside it, when their options are on, are the
  // save pipeline's to check against the edit's files; no list, project, profile or
  // settings file is named like them.
  std::optional<std::string> input_named_by_output(const std::string& output) const {
    // An output that does not exist yet has no identity and cannot be one of the inputs, so it
    // passes.
    const auto identity = identity_of(output);
    if (!identity) return std::nullopt;
    std::vector<FileIdentity> inputs = read_;
    if (actions_.files_read)
      for (const std::string& path : actions_.files_read())
        if (const auto read = identity_of(path)) inputs.push_back(*read);
    if (std::find(inputs.begin(), inputs.end(), *identity) != inputs.end()) return output;
    return std::nullopt;
  }

  bool read_list(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      report(actions_, "command list \"" + path + "\" cannot be opened");
      return false;
    }
    // Asking for one byte beyond the limit tells a list of exactly 1048576 bytes, which is
    // accepted, from a longer one without querying the file's size.
    text.resize(kMaxCommandListBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // A list shorter than the buffer sets eofbit and failbit, which is normal here; badbit marks a
    // real read error.
    if (in.bad()) {
      report(actions_, "command list \"" + path + "\" cannot be read");
      return false;
    }
    if (got > kMaxCommandListBytes) {
      report(actions_, "command list \"" + path + "\" is too large");
      return false;
    }
    text.resize(got);
    return true;
  }

  const CommandLineActions& actions_;
  int startframe_;
  std::vector<FileIdentity> stack_;
  std::vector<FileIdentity> read_;  // every file a command line named as an input
};

}  // namespace

// A quote has meaning at the start of a token and nowhere else. A quoted name with blanks is one
// token, but a quote placed after "--output-plugin=" stays in the text, and a blank behind it
// splits the value. An empty pair of quotes gives an empty token.
std::vector<std::string> tokenize_command_line(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      const auto close = text.find('"', i + 1);
      const auto end = close == std::string_view::npos ? text.size() : close;
      tokens.emplace_back(text.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    tokens.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return tokens;
}

std::optional<PictureSize> parse_picture_size(std::string_view text) {
  const auto x = text.find_first_of("xX*");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_int(text.substr(0, x));
  const auto height = parse_int(text.substr(x + 1));
  if (!width || !height || *width < 1 || *height < 1 || *width > 65535 || *height > 65535) return std::nullopt;
  return PictureSize{*width, *height};
}

namespace {

// "--name VALUE" or "--name=VALUE"; false for a name that is not one of ours.
bool parse_long_option(CommandLine& cl, const std::vector<std::string>& tokens, std::size_t& i) {
  // A known name returns true even when its value is bad: the problem is already noted, and the
  // caller must not report the option as unknown too. Splitting at the first equals sign leaves
  // "key=value" intact in "--plugin-setting=key=value".
  const std::string& token = tokens[i];
  const auto equals = token.find('=');
  const std::string name = token.substr(0, equals);
  static constexpr std::string_view kNames[] = {"--video-codec", "--quality",       "--keyframe",
                                                "--data-rate",   "--audio-format",  "--output-plugin",
                                                "--plugin-setting", "--max-size"};
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
  std::string value;
  if (equals != std::string::npos) {
    value = token.substr(equals + 1);
  } else if (i + 1 < tokens.size()) {
    // Advancing i consumes the value, so the caller's loop does not read it again as a file or an
    // option. The next token is taken whatever it looks like, even with a leading dash.
    value = tokens[++i];
  }
  if (value.empty()) {
    cl.problems.push_back("option \"" + name + "\" needs an argument");
    return true;
  }
  // A number out of range is refused, not clamped: "--quality=101" adds a problem and leaves an
  // earlier valid quality in place.
  auto number = [&](int low, int high) -> std::optional<int> {
    const auto v = parse_int(value);
    if (v && *v >= low && *v <= high) return v;
    cl.problems.push_back("option \"" + name + "\" needs a number from " + std::to_string(low) + " to " +
                          std::to_string(high) + "; \"" + value + "\" is ignored");
    return std::nullopt;
  };
  OutputChoices& c = cl.choices;
  if (name == "--video-codec") {
    if (value.size() > 4 && value != "none") {
      cl.problems.push_back("option \"--video-codec\" needs a four-character code; \"" + value + "\" is ignored");
    } else {
      c.video_codec = value;
    }
  } else if (name == "--quality") {
    if (auto v = number(0, 100)) c.quality = v;
  } else if (name == "--keyframe") {
    if (auto v = number(0, 1000000)) c.keyframe = v;
  } else if (name == "--data-rate") {
    if (auto v = number(0, 1000000)) c.data_rate = v;
  } else if (name == "--audio-format") {
    c.audio_format = value;
  } else if (name == "--output-plugin") {
    c.plugin = value;
  } else if (name == "--plugin-setting") {
    // The key must not be empty, but its value may be: "mode=" is accepted and "=1" is not.
    // Settings accumulate in the order given, while the other long options replace an earlier
    // value.
    if (value.find('=') == std::string::npos || value.front() == '=') {
      cl.problems.push_back("option \"--plugin-setting\" needs key=value; \"" + value + "\" is ignored");
    } else {
      c.plugin_settings.push_back(value);
    }
  } else if (name == "--max-size") {
    if (auto size = parse_picture_size(value)) {
      cl.max_size = size;
    } else {
      cl.problems.push_back("option \"--max-size\" needs WIDTHxHEIGHT; \"" + value + "\" is ignored");
    }
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& tokens) {
  CommandLine cl;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.size() < 2 || token[0] != '-') {
      if (!token.empty()) cl.file = token;
      continue;
    }
    if (token.starts_with("--") && parse_long_option(cl, tokens, i)) continue;
    const std::string_view option = std::string_view(token).substr(1);
    if (option == "q") {
      cl.quit = true;
      continue;
    }
    const bool takes_argument = option == "a" || option == "o" || option == "oa" || option == "ow" ||
                                option == "op" || option == "p" || option == "r";
    if (!takes_argument) {
      cl.problems.push_back("unknown option \"" + token + "\" is ignored");
      continue;
    }
    if (i + 1 >= tokens.size() || tokens[i + 1].empty()) {
      cl.problems.push_back("option \"" + token + "\" needs an argument");
      if (i + 1 < tokens.size()) ++i;
      continue;
    }
    // The argument is taken as it stands, so "-o -q" names an output file "-q" and does not ask to
    // quit.
    const std::string& argument = tokens[++i];
    if (option == "a") {
      cl.audio_file = argument;
    } else if (option == "p") {
      cl.profile = argument;
    } else if (option == "r") {
      if (const auto range = parse_range(argument)) {
        cl.range = range;
      } else {
        cl.problems.push_back("option \"-r\" needs n or n,m; \"" + argument + "\" is ignored");
      }
    } else {
      // The output options share one slot: "-o a.avi -ow b.wav" leaves just the WAV output to
      // b.wav.
      cl.output_file = argument;
      cl.has_output = true;
      cl.output_kind = option == "ow" ? OutputKind::wav : option == "op" ? OutputKind::plugin : OutputKind::avi;
    }
  }
  return cl;
}

// Turns shown numbers into zero-based frames. With startframe 1 and 100 frames, "10,20" gives 9 to
// 19, "10" gives 9 to 99, and "10,5" gives 9 to 9 because the end is raised to the start.
std::optional<FrameSpan> resolve_range(const RangeOption& range, int startframe, int frame_count) {
  if (frame_count <= 0) return std::nullopt;
  const int last = frame_count - 1;
  // The subtraction is done in long long because typed numbers can lie at the limits of int, where
  // subtracting startframe could overflow.
  auto clamp = [&](long long shown) {
    return static_cast<int>(std::clamp<long long>(shown - startframe, 0, last));
  };
  FrameSpan span;
  span.start = clamp(range.start);
  span.end = range.end ? clamp(*range.end) : last;
  span.end = std::max(span.end, span.start);
  return span;
}

// Blank lines are kept as empty strings. A last line without LF counts too, while a final LF adds
// no extra line: "a", CR, LF, "b" gives "a" and "b".
std::vector<std::string> split_command_list(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    // Plain char may be signed; bytes from 0x80 up, as in UTF-8 names, would then compare as below
    // 0x20 and be dropped.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else if (c == '\t') {
      current.push_back(' ');
    } else if (u >= 0x20 && u != 0x7F) {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

CommandLineResult process_command_line(const CommandLine& line, const CommandLineActions& actions, int startframe) {
  CommandRunner runner(actions, startframe);
  return runner.line(line);
}

// Enters at list(), so the lines of this file already count as being inside a list: it takes the
// first nesting level, and a --max-size in it is reported.
CommandLineResult process_command_list(const std::string& path, const CommandLineActions& actions, int startframe) {
  CommandRunner runner(actions, startframe);
  return runner.list(path);
}

std::string version_line() { return "zenfir " + std::string(kProgramVersion); }

// Fixed text, not built from the parser: a change to option names, to the number ranges in
// parse_long_option or to the order of steps in CommandRunner::line has to be repeated here by
// hand.
std::string command_line_help_text() {
  return "Usage: zenfir [OPTION]... [FILE]\n"
         "Open FILE (a media file, a .zfp project or a .zfs command list) in the editor.\n"
         "\n"
         "  -a FILE        load FILE as the edit's audio\n"
         "  -o FILE        write the edit as AVI to FILE (also -oa); a FILE ending in .mp4,\n"
         "                 .m4v, .mkv or .mov is written as that file type by the output\n"
         "                 plug-in \"MP4/MKV/MOV出力\" (another plug-in's file types likewise)\n"
         "  -ow FILE       write the edit's audio as WAV to FILE\n"
         "  -op FILE       write the edit with the chosen output plug-in to FILE\n"
         "  -p NAME        make NAME the current profile before loading\n"
         "  -q             exit when the command line has been processed\n"
         "  -r N[,M]       select frames N to M as shown (M defaults to the last frame)\n"
         "\n"
         "Output settings for this run (the stored ones are left as they are):\n"
         "      --video-codec=FOURCC     compress the video with this codec (none: uncompressed)\n"
         "      --quality=N              codec quality, 0 to 100\n"
         "      --keyframe=N             a key frame every N frames (0: only the first)\n"
         "      --data-rate=N            data rate in KB per second (0: none)\n"
         "      --audio-format=NAME[,RATE[,CHANNELS[,KBPS]]]\n"
         "                               compress the audio to this format (PCM: none)\n"
         "      --output-plugin=NAME     the output plug-in that -op writes with\n"
         "      --plugin-setting=KEY=VALUE\n"
         "                               a setting of that plug-in (repeatable)\n"
         "      --max-size=WxH           largest picture size for this run (default 1920x1088)\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "The options are processed in this order: profile, file, audio, range, output.\n"
         "A command list holds one command line per line.\n"
         "With -q, or without a display, the run ends when its command line is done, an\n"
         "unknown option is an error, and the exit status is 0 only when everything\n"
         "succeeded. SIGINT or SIGTERM stop a running output (its file stays readable) and\n"
         "end the program with status 128 + the signal.\n"
         "\n"
         "Batch output (the jobs live in the settings folder, shared by every instance):\n"
         "      --batch-add PROJECT  add the project file PROJECT as a batch job\n"
         "      --batch-list         list the batch jobs\n"
         "      --batch-run          write every pending batch job without windows\n"
         "      --batch-then ACTION  after a run without failures: poweroff, hibernate\n"
         "                           or suspend, after a 60-second countdown\n";
}

}  // namespace zenfir
