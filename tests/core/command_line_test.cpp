/*
 * Tests the way from a command line to the work it asks for. Text is split into tokens, tokens are
 * parsed into options, a file and a list of problems, and processing then calls a table of actions
 * in a fixed order. Recorder stands in for the program behind that table and keeps the calls and
 * messages, so the tests check order, skipping and refusal without real media. Command lists feed
 * their lines through the same processing, with limits on nesting and self-inclusion. A failed
 * line fails the whole list but does not stop the lines after it, unless the run was interrupted.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zenfir {
namespace {

using Tokens = std::vector<std::string>;

// A quote counts only where a token begins, and the closing quote ends that token even without a
// blank after it, so "a b"c gives two tokens. An open quote runs to the end of the text, and an
// empty pair gives an empty token instead of vanishing.
TEST(TokenizeCommandLine, BlanksAndQuotes) {
  struct Case {
    const char* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a.avi", {"a.avi"}},
      {"  -q   a.avi ", {"-q", "a.avi"}},
      {"-o\t\"/tmp/my out.avi\" in.avi", {"-o", "/tmp/my out.avi", "in.avi"}},
      {"\"unterminated name.avi", {"unterminated name.avi"}},
      {"\"\" x", {"", "x"}},
      {"\"a b\"c", {"a b", "c"}},
      {"x\"y z\"", {"x\"y", "z\""}},  // a quote inside a token is an ordinary character
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_command_line(c.text), c.tokens) << c.text;
}

TEST(ParseCommandLine, OptionsAndTheFile) {
  // Options that take an argument use up the next token, so the one token left over, in.avi, is
  // the file. The range keeps the numbers as typed; resolve_range makes frame positions of them
  // later.
  const CommandLine cl = parse_command_line("-p \"my profile\" -a voice.wav -r 10,20 -ow out.wav -q in.avi");
  EXPECT_EQ(cl.profile, "my profile");
  EXPECT_EQ(cl.audio_file, "voice.wav");
  ASSERT_TRUE(cl.range);
  EXPECT_EQ(*cl.range, (RangeOption{10, 20}));
  EXPECT_TRUE(cl.has_output);
  EXPECT_EQ(cl.output_kind, OutputKind::wav);
  EXPECT_EQ(cl.output_file, "out.wav");
  EXPECT_TRUE(cl.quit);
  EXPECT_EQ(cl.file, "in.avi");
  EXPECT_TRUE(cl.problems.empty());
}

TEST(ParseCommandLine, OutputKinds) {
  const std::pair<const char*, OutputKind> cases[] = {
      {"-o", OutputKind::avi}, {"-oa", OutputKind::avi}, {"-ow", OutputKind::wav}, {"-op", OutputKind::plugin}};
  for (const auto& [option, kind] : cases) {
    const CommandLine cl = parse_command_line(std::vector<std::string>{option, "x"});
    EXPECT_TRUE(cl.has_output) << option;
    EXPECT_EQ(cl.output_kind, kind) << option;
    EXPECT_EQ(cl.output_file, "x") << option;
  }
}

TEST(ParseCommandLine, AbsolutePathIsAFileNotAnOption) {
  const CommandLine cl = parse_command_line("/home/x.avi");
  EXPECT_EQ(cl.file, "/home/x.avi");
  EXPECT_TRUE(cl.problems.empty());
  EXPECT_FALSE(cl.quit);
  // "/q" is a file called q in the root folder, not the quit option.
  EXPECT_EQ(parse_command_line("/q").file, "/q");
}

// A problem does not end the parsing: the bad option is dropped, with its argument where it has
// one, and in.avi is still found.
TEST(ParseCommandLine, UnknownAndIncompleteOptionsAreReportedAndIgnored) {
  struct Case {
    const char* text;
    std::string file;
    std::size_t problems;
  };
  const Case cases[] = {
      {"-x in.avi", "in.avi", 1},      // unknown: not taken for the file either
      {"-Q in.avi", "in.avi", 1},      // options are case-sensitive
      {"in.avi -o", "in.avi", 1},      // missing argument at the end
      {"-r abc in.avi", "in.avi", 1},  // bad range
      {"-r 5, in.avi", "in.avi", 1},   // range end missing after the comma
      {"-a \"\" in.avi", "in.avi", 1}, // empty argument
      {"- in.avi", "in.avi", 0},       // a lone dash is a name; the later file wins
  };
  for (const Case& c : cases) {
    const CommandLine cl = parse_command_line(c.text);
    EXPECT_EQ(cl.file, c.file) << c.text;
    EXPECT_EQ(cl.problems.size(), c.problems) << c.text;
  }
  EXPECT_FALSE(parse_command_line("-r abc").range);
  EXPECT_EQ(parse_command_line("-r 7").range, (RangeOption{7, std::nullopt}));
  // The token after -r is its argument even when it starts with a dash, and signs are accepted.
  EXPECT_EQ(parse_command_line("-r -3,+4").range, (RangeOption{-3, 4}));
}

// The start frame is subtracted, both ends are clamped to 0 through frames - 1, and an end before
// the start is raised to it. With first frame 1 and 100 frames, 10,5 becomes 9 and 4, then 9 and
// 9; 0,500 becomes -1 and 499, then 0 and 99. A missing end means the last frame. Subtracting 1
// from the smallest int would overflow, so the extremes need wider arithmetic or an early clamp.
TEST(ResolveRange, BaseClampAndOrder) {
  struct Case {
    RangeOption range;
    int startframe;
    int frames;
    FrameSpan expected;
  };
  const Case cases[] = {
      {{10, 5}, 1, 100, {9, 9}},     // end raised to the start
      {{10, 20}, 1, 100, {9, 19}},
      {{10, 20}, 0, 100, {10, 20}},
      {{0, 500}, 1, 100, {0, 99}},   // both ends clamped
      {{200, 300}, 1, 100, {99, 99}},
      {{50, std::nullopt}, 1, 100, {49, 99}},
      {{-2147483647 - 1, 2147483647}, 1, 10, {0, 9}},  // no overflow at the extremes
  };
  for (const Case& c : cases) {
    const auto span = resolve_range(c.range, c.startframe, c.frames);
    ASSERT_TRUE(span);
    EXPECT_EQ(*span, c.expected) << c.range.start;
  }
  EXPECT_FALSE(resolve_range({1, 2}, 1, 0));  // no edit, nothing to select
}

// A line break is CR LF here, a tab turns into a blank, and the control character 1 is dropped
// without leaving a gap. The blank line keeps its place as an empty entry. The quotes stay,
// because the tokenizer needs them later.
TEST(SplitCommandList, LinesTabsAndControlCharacters) {
  const std::string text = "-q\r\n\"a b.avi\"\t-o\tout.avi\r\n\r\nlast\x01line";
  const std::vector<std::string> lines = split_command_list(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "-q");
  EXPECT_EQ(lines[1], "\"a b.avi\" -o out.avi");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "lastline");
}

// Records what processing asked the program to do.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> reports;
  bool open_result = true;
  bool audio_result = true;
  int frames = 100;
  OutputChoices choices;

  // The lambdas hold this Recorder's address, so it has to outlive the actions. Members such as
  // files_read and interrupted are left unset; tests that need them fill them in on a copy.
  CommandLineActions actions() {
    CommandLineActions a;
    a.set_profile = [this](const std::string& n) { calls.push_back("profile " + n); return true; };
    a.open_file = [this](const std::string& p) { calls.push_back("open " + p); return open_result; };
    a.load_project = [this](const std::string& p) { calls.push_back("project " + p); return true; };
    a.load_audio = [this](const std::string& p) { calls.push_back("audio " + p); return audio_result; };
    a.frame_count = [this] { return frames; };
    a.select_range = [this](const FrameSpan& s) {
      calls.push_back("select " + std::to_string(s.start) + ".." + std::to_string(s.end));
      return true;
    };
    a.output = [this](OutputKind k, const std::string& p, const OutputChoices& c) {
      calls.push_back("output " + std::to_string(static_cast<int>(k)) + " " + p);
      choices = c;
      return true;
    };
    a.report = [this](const std::string& t) { reports.push_back(t); };
    return a;
  }
};

TEST(ProcessCommandLine, RunsInTheFixedOrder) {
  Recorder rec;
  // The options come in an order different from the processing order.
  const auto result = process_command_line(
      parse_command_line("-o out.avi -r 10,5 -a sound.wav in.avi -p prof -q"), rec.actions(), 1);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.quit);
  // Profile first, then file, audio, range and output: the last three work on the edit that the
  // file opens. The range 10,5 counted from 1 is raised to 10,10, hence select 9..9.
  const std::vector<std::string> expected = {"profile prof", "open in.avi", "audio sound.wav", "select 9..9",
                                             "output 0 out.avi"};
  EXPECT_EQ(rec.calls, expected);
}

TEST(ProcessCommandLine, ProjectFilesAreLoadedAsProjects) {
  Recorder rec;
  // The extension is matched without regard to case and picks load_project instead of open_file.
  EXPECT_TRUE(process_command_line(parse_command_line("/x/edit.ZFP"), rec.actions(), 1).ok);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"project /x/edit.ZFP"});
}

TEST(ProcessCommandLine, AFailedLoadSkipsWhatWouldActOnTheOldEdit) {
  Recorder rec;
  rec.open_result = false;
  const auto result = process_command_line(parse_command_line("in.avi -r 1,2 -o out.avi"), rec.actions(), 1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"open in.avi"});
  EXPECT_EQ(rec.reports.size(), 1u);
}

// After any failed load the line's output would be written from the wrong edit or with the
// file's own audio instead of the audio asked for.
TEST(ProcessCommandLine, AFailedAudioLoadSkipsTheRangeAndTheOutput) {
  struct Case {
    const char* line;
    std::vector<std::string> calls;
    std::size_t reports;
  };
  const Case cases[] = {
      {"in.avi -a bad.wav -o out.avi", {"open in.avi", "audio bad.wav"}, 1},
      {"in.avi -a bad.wav -r 1,2 -ow out.wav", {"open in.avi", "audio bad.wav"}, 1},
      {"in.avi -a bad.wav", {"open in.avi", "audio bad.wav"}, 0},  // nothing skipped, nothing to say
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.audio_result = false;
    const auto result = process_command_line(parse_command_line(c.line), rec.actions(), 1);
    EXPECT_FALSE(result.ok) << c.line;
    EXPECT_EQ(rec.calls, c.calls) << c.line;
    EXPECT_EQ(rec.reports.size(), c.reports) << c.line;
  }
  // In a list, the next line runs as usual.
  test::TempDir dir;
  const std::string list = dir.file("jobs.zfs");
  test::write_file(list, "a.avi -a bad.wav -o one.avi\nb.avi -o two.avi\n");
  Recorder rec;
  rec.audio_result = false;
  // The list as a whole fails because of its first line, though the second ran to its output.
  EXPECT_FALSE(process_command_list(list, rec.actions(), 1).ok);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"open a.avi", "audio bad.wav", "open b.avi", "output 0 two.avi"}));
}

// An output that is a file the run has read (a project, a command list, the audio, a file
// the program read itself) is not written.
TEST(ProcessCommandLine, AnOutputNamingAnInputIsRefused) {
  test::TempDir dir;
  for (const char* name : {"proj.zfp", "in.avi", "music.wav", "prof.cfg", "take.avi", "notes.txt"})
    test::write_file(dir.file(name), "x");
  // Files are compared by what they are, not by name, so a symbolic link to the project is refused
  // as well. The check takes in what the line has loaded plus what files_read returns; an existing
  // file that was not read may be overwritten.
  std::filesystem::create_symlink(dir.file("proj.zfp"), dir.file("link.avi"));
  struct Case {
    std::string line;
    bool refused;
  };
  // The paths go in without quotes, which works as long as the temporary folder's path has no
  // blank, for the tokenizer would split there.
  const std::vector<Case> cases = {
      {dir.file("proj.zfp") + " -o " + dir.file("proj.zfp"), true},
      {dir.file("proj.zfp") + " -o " + dir.file("link.avi"), true},  // another name of the project
      {dir.file("in.avi") + " -a " + dir.file("music.wav") + " -ow " + dir.file("music.wav"), true},
      // Its audio sibling is the save pipeline's to check, with the option that writes it.
      {dir.file("in.avi") + " -a " + dir.file("music.wav") + " -o " + dir.file("music.avi"), false},
      {dir.file("in.avi") + " -o " + dir.file("notes.avi"), false},  // notes.txt was not read
      {dir.file("in.avi") + " -o " + dir.file("prof.cfg"), true},    // read by the program itself
      {dir.file("in.avi") + " -o " + dir.file("new.avi"), false},
      {dir.file("in.avi") + " -o " + dir.file("take.avi"), false},  // exists, but was not read
  };
  for (const Case& c : cases) {
    Recorder rec;
    auto actions = rec.actions();
    actions.files_read = [&] { return std::vector<std::string>{dir.file("prof.cfg")}; };
    const auto result = process_command_line(parse_command_line(c.line), actions, 1);
    const bool wrote = !rec.calls.empty() && rec.calls.back().rfind("output", 0) == 0;
    EXPECT_EQ(wrote, !c.refused) << c.line;
    EXPECT_EQ(result.ok, !c.refused) << c.line;
    if (c.refused) {
      EXPECT_EQ(rec.reports.size(), 1u) << c.line;
    }
  }
  // A command list's line that names the list itself.
  const std::string list = dir.file("list.zfs");
  test::write_file(list, dir.file("in.avi") + " -o " + list + "\n" + dir.file("in.avi") + " -o " + dir.file("ok.avi") + "\n");
  Recorder rec;
  // The first line would overwrite the list being read, so its output is refused after the open;
  // the second line still runs.
  EXPECT_FALSE(process_command_list(list, rec.actions(), 1).ok);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"open " + dir.file("in.avi"), "open " + dir.file("in.avi"),
                                                 "output 0 " + dir.file("ok.avi")}));
}

TEST(ProcessCommandLine, MissingActionsFailWithNotAvailable) {
  Recorder rec;
  CommandLineActions actions;
  actions.report = [&](const std::string& t) { rec.reports.push_back(t); };
  // Quitting is a flag in the result and needs no action, so -q is kept even though opening fails.
  const auto result = process_command_line(parse_command_line("-q in.avi"), actions, 1);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.quit);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_NE(rec.reports[0].find("not available"), std::string::npos);
}

TEST(ProcessCommandList, EveryLineIsACommandLine) {
  test::TempDir dir;
  const std::string list = dir.file("jobs.zfs");
  test::write_file(list, "\"" + dir.file("a b.avi") + "\"\t-o\tout1.avi\r\n\r\n-r 3,4 -ow out2.wav\r\n-q\r\n");
  Recorder rec;
  const auto result = process_command_line(parse_command_line("\"" + list + "\""), rec.actions(), 1);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.quit);  // asked for by a line of the list
  const std::vector<std::string> expected = {"open " + dir.file("a b.avi"), "output 0 out1.avi", "select 2..3",
                                             "output 1 out2.wav"};
  EXPECT_EQ(rec.calls, expected);
  EXPECT_TRUE(rec.reports.empty());
}

// List a opens one.avi and enters b, which opens two.avi and names a again; a is still being
// processed, so that line is reported and not followed. Lists are told apart by the file they lead
// to, which is what catches the link.
TEST(ProcessCommandList, ASelfIncludingListIsReportedNotFollowed) {
  test::TempDir dir;
  const std::string a = dir.file("a.zfs");
  const std::string b = dir.file("b.zfs");
  test::write_file(a, "one.avi\n" + b + "\n");
  test::write_file(b, "two.avi\n" + a + "\n");
  // The same list reached through a link is the same list.
  const std::string link = dir.file("self.zfs");
  std::filesystem::create_symlink(a, link);
  test::write_file(dir.file("c.zfs"), link + "\n");

  Recorder rec;
  const auto result = process_command_list(a, rec.actions(), 1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"open one.avi", "open two.avi"}));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_NE(rec.reports[0].find("includes itself"), std::string::npos);

  Recorder direct;
  test::write_file(a, "x.avi\n" + link + "\n");
  EXPECT_FALSE(process_command_list(a, direct.actions(), 1).ok);
  EXPECT_EQ(direct.calls, std::vector<std::string>{"open x.avi"});
  EXPECT_EQ(direct.reports.size(), 1u);
}

// Nesting may go kMaxCommandListDepth levels deep, the outermost list included: list0 to list7
// open f0 to f7, eight calls, and list8 is refused with one message. The chain is longer than the
// limit but ends in list10, so it would stop by itself if the bound failed.
TEST(ProcessCommandList, NestingIsBounded) {
  test::TempDir dir;
  // list0 -> list1 -> ... -> list9, each a different file.
  for (int i = 0; i < 10; ++i) {
    test::write_file(dir.file("list" + std::to_string(i) + ".zfs"),
                     "f" + std::to_string(i) + ".avi\n" + dir.file("list" + std::to_string(i + 1) + ".zfs") + "\n");
  }
  test::write_file(dir.file("list10.zfs"), "end.avi\n");
  Recorder rec;
  const auto result = process_command_list(dir.file("list0.zfs"), rec.actions(), 1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(rec.calls.size(), static_cast<std::size_t>(kMaxCommandListDepth));
  EXPECT_EQ(rec.calls.back(), "open f7.avi");
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_NE(rec.reports[0].find("nested too deeply"), std::string::npos);
}

TEST(ProcessCommandList, AMissingListIsReportedAsAFailure) {
  Recorder rec;
  const auto result = process_command_line(parse_command_line("/nonexistent/jobs.zfs -q"), rec.actions(), 1);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.quit);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(rec.reports.size(), 1u);
}

TEST(ParseCommandLine, LongOptionsWithEqualsOrASeparateValue) {
  // The audio option is quoted as a whole, because its value holds a blank and a quote inside a
  // token is an ordinary character. In --plugin-setting=preset=slow the first equals sign ends the
  // option name and the second belongs to the value. Repeated settings add up in order.
  const CommandLine cl = parse_command_line(
      "in.avi --video-codec=H264 --quality 70 --keyframe=30 --data-rate 800 \"--audio-format=MPEG Layer-3,44100\" "
      "--output-plugin=Mp4 --plugin-setting crf=20 --plugin-setting=preset=slow --max-size 3840x2160 -o out.avi");
  // GoogleTest evaluates the streamed part on failure alone, so front() is not called on an empty
  // list.
  EXPECT_TRUE(cl.problems.empty()) << cl.problems.front();
  EXPECT_EQ(cl.file, "in.avi");
  EXPECT_EQ(cl.output_file, "out.avi");
  EXPECT_EQ(cl.choices.video_codec, "H264");
  EXPECT_EQ(cl.choices.quality, 70);
  EXPECT_EQ(cl.choices.keyframe, 30);
  EXPECT_EQ(cl.choices.data_rate, 800);
  EXPECT_EQ(cl.choices.audio_format, "MPEG Layer-3,44100");
  EXPECT_EQ(cl.choices.plugin, "Mp4");
  EXPECT_EQ(cl.choices.plugin_settings, (std::vector<std::string>{"crf=20", "preset=slow"}));
  EXPECT_EQ(cl.max_size, (PictureSize{3840, 2160}));
  EXPECT_FALSE(cl.empty());
}

// A refused value leaves the choices at their defaults, so a bad option cannot reach the output
// half set.
TEST(ParseCommandLine, BadLongOptionValuesAreProblems) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"--quality=101", "a number from 0 to 100"},
      {"--quality=-1", "a number from 0 to 100"},
      {"--keyframe=x", "a number from 0"},
      {"--video-codec=TOOLONG", "four-character code"},
      {"--plugin-setting=novalue", "key=value"},
      {"--max-size=1920", "WIDTHxHEIGHT"},
      {"--max-size=0x100", "WIDTHxHEIGHT"},
      {"--video-codec", "needs an argument"},
      {"--unknown=1", "unknown option \"--unknown=1\""},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parse_command_line(c.text);
    ASSERT_EQ(cl.problems.size(), 1u) << c.text;
    EXPECT_NE(cl.problems[0].find(c.problem), std::string::npos) << c.text << ": " << cl.problems[0];
    EXPECT_EQ(cl.choices, OutputChoices{}) << c.text;
  }
  // An asterisk and a capital X separate as well as the small x. Zero and 65536 are refused as a
  // width, so a side has to stay between them.
  EXPECT_EQ(parse_picture_size("640*480"), (PictureSize{640, 480}));
  EXPECT_EQ(parse_picture_size("640X480"), (PictureSize{640, 480}));
  EXPECT_FALSE(parse_picture_size("65536x10"));
}

TEST(ProcessCommandLine, ChoicesReachTheOutput) {
  Recorder rec;
  EXPECT_TRUE(process_command_line(parse_command_line("in.avi --quality=5 -o out.avi"), rec.actions(), 1).ok);
  EXPECT_EQ(rec.choices.quality, 5);
}

TEST(ProcessCommandLine, UnattendedProblemsStopTheLine) {
  // Without strict the unknown option is reported and the line runs. With it the problem stops the
  // line before the file is opened, so not even in.avi is loaded; the message comes in both cases.
  for (const bool strict : {false, true}) {
    Recorder rec;
    CommandLineActions actions = rec.actions();
    actions.problems_are_errors = strict;
    const auto result = process_command_line(parse_command_line("in.avi -x -o out.avi"), actions, 1);
    EXPECT_EQ(result.ok, !strict);
    // With a window the option is ignored and the rest runs.
    EXPECT_EQ(rec.calls.empty(), strict);
    EXPECT_NE(rec.reports.front().find("unknown option \"-x\""), std::string::npos);
  }
}

// Processing is stricter than resolve_range, which would clamp: a start outside the edit fails the
// line and nothing is written, while an end beyond it is cut with a message. With 100 frames
// counted from 1, 100 is the last valid start, and 0 and 101 are refused.
TEST(ProcessCommandLine, RangesOutsideTheEdit) {
  const struct {
    const char* range;
    bool ok;
    bool output;
    const char* report;  // "" none
  } cases[] = {
      {"-r 5,8", true, true, ""},
      {"-r 100", true, true, ""},
      {"-r 101", false, false, "frame 101 is outside the edit (frames 1 to 100)"},
      {"-r 0,5", false, false, "frame 0 is outside the edit"},
      {"-r 90,500", true, true, "the edit ends at frame 100"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    const auto result = process_command_line(parse_command_line(std::string("in.avi ") + c.range + " -o o.avi"),
                                             rec.actions(), 1);
    EXPECT_EQ(result.ok, c.ok) << c.range;
    EXPECT_EQ(!rec.calls.empty() && rec.calls.back().starts_with("output"), c.output) << c.range;
    if (*c.report) {
      ASSERT_FALSE(rec.reports.empty()) << c.range;
      EXPECT_NE(rec.reports[0].find(c.report), std::string::npos) << rec.reports[0];
    } else {
      EXPECT_TRUE(rec.reports.empty()) << c.range << ": " << rec.reports.front();
    }
  }
}

TEST(ProcessCommandList, NothingStartsOnceInterrupted) {
  test::TempDir dir;
  test::write_file(dir.file("jobs.zfs"), "a.avi -o a_out.avi\nb.avi -o b_out.avi\n");
  Recorder rec;
  CommandLineActions actions = rec.actions();
  bool interrupted = false;
  // Processing has to ask this before it starts a line. A failed output alone would let the list
  // go on to b.avi, so the flag is what stops it.
  actions.interrupted = [&] { return interrupted; };
  actions.output = [&](OutputKind, const std::string& path, const OutputChoices&) {
    rec.calls.push_back("output " + path);
    interrupted = true;  // the signal came during the first output
    return false;
  };
  const auto result = process_command_list(dir.file("jobs.zfs"), actions, 1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"open a.avi", "output a_out.avi"}));
}

// The about box test looks for the same version number, so a new version means changing both.
TEST(CommandLineText, VersionLine) { EXPECT_EQ(version_line(), "zenfir 0.99k2"); }

}  // namespace
}  // namespace zenfir
