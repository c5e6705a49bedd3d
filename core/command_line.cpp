#include "core/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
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

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc{} || ptr != end || begin == end) return std::nullopt;
  return value;
}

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

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

class CommandRunner {
 public:
  CommandRunner(const CommandLineActions& actions, int startframe) : actions_(actions), startframe_(startframe) {}

  CommandLineResult line(const CommandLine& cl) {
    CommandLineResult result;
    result.quit = cl.quit;
    for (const std::string& problem : cl.problems) report(actions_, problem);

    if (!cl.profile.empty() && !run_action(actions_, actions_.set_profile, "profile", cl.profile)) {
      result.ok = false;
    }
    bool loaded = true;
    if (!cl.file.empty()) {
      remember_read(cl.file);
      const std::string ext = path_extension(cl.file);
      if (extension_equal(ext, ".zfs")) {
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
      if (!span) {
        report(actions_, "no frames to select");
        result.ok = false;
      } else if (!run_action(actions_, actions_.select_range, "selecting frames", *span)) {
        result.ok = false;
      }
    }
    if (cl.has_output) {
      if (const auto input = input_named_by_output(cl.output_file)) {
        message_box(kStrOverwriteSource, MessageStyle::ok | MessageStyle::icon_stop);
        report(actions_, "the output \"" + *input + "\" is a file this run has read; it is not written");
        result.ok = false;
      } else if (!run_action(actions_, actions_.output, "output", cl.output_kind, cl.output_file)) {
        result.ok = false;
      }
    }
    return result;
  }

  CommandLineResult list(const std::string& path) {
    CommandLineResult result;
    if (stack_.size() >= static_cast<std::size_t>(kMaxCommandListDepth)) {
      report(actions_, "command list \"" + path + "\" is nested too deeply; it is not read");
      result.ok = false;
      return result;
    }
    const auto identity = identity_of(path);
    if (!identity) {
      report(actions_, "command list \"" + path + "\" cannot be opened");
      result.ok = false;
      return result;
    }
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
    stack_.push_back(*identity);
    if (std::find(read_.begin(), read_.end(), *identity) == read_.end()) read_.push_back(*identity);
    for (const std::string& line_text : split_command_list(text)) {
      const CommandLine cl = parse_command_line(line_text);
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
  void remember_read(const std::string& path) {
    const auto identity = identity_of(path);
    if (identity && std::find(read_.begin(), read_.end(), *identity) == read_.end()) read_.push_back(*identity);
  }

  // The output, or its log (.txt) or audio (.wav) written beside it, when it is one of the
  // files this run has read (a project, a command list, a profile, a source): by identity,
  // so that another spelling of the name or a link is still seen.
  std::optional<std::string> input_named_by_output(const std::string& output) const {
    std::vector<FileIdentity> inputs = read_;
    if (actions_.files_read)
      for (const std::string& path : actions_.files_read())
        if (const auto identity = identity_of(path)) inputs.push_back(*identity);
    for (const std::string& written :
         {output, path_replace_extension(output, ".txt"), path_replace_extension(output, ".wav")}) {
      const auto identity = identity_of(written);
      if (identity && std::find(inputs.begin(), inputs.end(), *identity) != inputs.end()) return written;
    }
    return std::nullopt;
  }

  bool read_list(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      report(actions_, "command list \"" + path + "\" cannot be opened");
      return false;
    }
    text.resize(kMaxCommandListBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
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

CommandLine parse_command_line(const std::vector<std::string>& tokens) {
  CommandLine cl;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.size() < 2 || token[0] != '-') {
      if (!token.empty()) cl.file = token;
      continue;
    }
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
      cl.output_file = argument;
      cl.has_output = true;
      cl.output_kind = option == "ow" ? OutputKind::wav : option == "op" ? OutputKind::plugin : OutputKind::avi;
    }
  }
  return cl;
}

std::optional<FrameSpan> resolve_range(const RangeOption& range, int startframe, int frame_count) {
  if (frame_count <= 0) return std::nullopt;
  const int last = frame_count - 1;
  auto clamp = [&](long long shown) {
    return static_cast<int>(std::clamp<long long>(shown - startframe, 0, last));
  };
  FrameSpan span;
  span.start = clamp(range.start);
  span.end = range.end ? clamp(*range.end) : last;
  span.end = std::max(span.end, span.start);
  return span;
}

std::vector<std::string> split_command_list(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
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

CommandLineResult process_command_list(const std::string& path, const CommandLineActions& actions, int startframe) {
  CommandRunner runner(actions, startframe);
  return runner.list(path);
}

std::string version_line() { return "zenfir " + std::string(kProgramVersion); }

std::string command_line_help_text() {
  return "Usage: zenfir [OPTION]... [FILE]\n"
         "Open FILE (a media file, a .zfp project or a .zfs command list) in the editor.\n"
         "\n"
         "  -a FILE        load FILE as the edit's audio\n"
         "  -o FILE        write the edit as AVI to FILE (also -oa)\n"
         "  -ow FILE       write the edit's audio as WAV to FILE\n"
         "  -op FILE       write the edit with the chosen output plug-in to FILE\n"
         "  -p NAME        make NAME the current profile before loading\n"
         "  -q             exit when the command line has been processed\n"
         "  -r N[,M]       select frames N to M as shown (M defaults to the last frame)\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "The options are processed in this order: profile, file, audio, range, output.\n"
         "A command list holds one command line per line.\n";
}

}  // namespace zenfir
