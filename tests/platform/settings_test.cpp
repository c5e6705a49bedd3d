/*
 * Checks the INI store behind the program's settings: how text is parsed, how values are quoted
 * and written back, and how the file on disk is kept in step. An IniFile without a path works in
 * memory, filled by load_text() and read out with text(). With a path, a setter that returns true
 * has already replaced the file, unless a Batch is open, and readers pick up a file that someone
 * else has replaced. A fresh IniFile on the same path therefore shows what really reached the
 * disk.
 */
#include "platform/settings.h"

#include "platform/file.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <random>

namespace zenfir {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order, so the names are sorted to make the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(IniFile, ValuesSurviveAReopen) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.ini";
  const struct {
    const char* key;
    const char* value;
  } strings[] = {
      {"plain", "1280x720,640x480"},
      {"empty", ""},
      {"spaces", "  padded  "},        // blanks that reading would trim
      {"quoted", "\"in quotes\""},     // a quote pair that reading would strip
      {"lonequote", "\"half"},
      {"equals", "a=b;c"},
      {"japanese", "出力終了時のサウンド.wav"},
      {"backslashes", "name\\*.avi\\\\"},
  };
  {
    // The writer is gone before the file is read again, so the values below can come only from the
    // disk.
    IniFile ini(path);
    ASSERT_TRUE(ini.set_int("system", "width", 1288));
    ASSERT_TRUE(ini.set_int("system", "negative", -3));
    // INT_MIN is the awkward integer: its digits without the sign, 2147483648, do not fit an int.
    ASSERT_TRUE(ini.set_int("system", "min", INT_MIN));
    for (const auto& s : strings) ASSERT_TRUE(ini.set_string("edit", s.key, s.value)) << s.key;
  }
  IniFile reread(path);
  EXPECT_EQ(reread.get_int("system", "width", 0), 1288);
  EXPECT_EQ(reread.get_int("system", "negative", 0), -3);
  EXPECT_EQ(reread.get_int("system", "min", 0), INT_MIN);
  // The default differs from every stored value, so a lost key shows. An empty string is a stored
  // value and must come back as "", not as the default.
  for (const auto& s : strings) EXPECT_EQ(reread.get_string("edit", s.key, "default"), s.value) << s.key;
  EXPECT_EQ(reread.get_string("edit", "missing", "default"), "default");
  EXPECT_EQ(reread.get_int("nosection", "width", 77), 77);
  // The 29 bytes are 9 for the section line, 11 for the width line and 9 for "negative=". They pin
  // the order of the keys and the form without blanks around the equals sign.
  EXPECT_EQ(read_file(path).substr(0, 29), "[system]\nwidth=1288\nnegative=");
}

// Any printable value must come back unchanged after a write and a fresh parse, whatever
// mix of quotes, blanks and INI punctuation it holds.
TEST(IniFile, ArbitraryPrintableValuesRoundTrip) {
  // Characters are picked byte by byte, and the last letter takes three bytes in UTF-8. Values can
  // therefore hold broken UTF-8, which must also come back unchanged.
  const std::string alphabet = " \"=;[]#\\xy0-あ";
  // The seed is fixed, so a failing value turns up again on the next run.
  std::mt19937 random(12345);
  IniFile writer;
  std::vector<std::string> values;
  for (int i = 0; i < 400; ++i) {
    std::string value;
    // Lengths run from 0 to 7, so empty values are covered as well.
    const int length = static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) value += alphabet[random() % alphabet.size()];
    values.push_back(value);
    ASSERT_TRUE(writer.set_string("s", "k" + std::to_string(i), value)) << value;
  }
  IniFile reader;
  reader.load_text(writer.text());
  // The question mark is not in the alphabet, so a missing key cannot pass for a stored value.
  for (int i = 0; i < 400; ++i) EXPECT_EQ(reader.get_string("s", "k" + std::to_string(i), "?"), values[i]) << i;
  EXPECT_EQ(reader.key_names("s").size(), 400u);
}

TEST(IniFile, NamesAreCaseInsensitiveAndRewritesKeepTheFilesSpelling) {
  IniFile ini;
  ini.load_text("[System]\nWidth=640\n");
  EXPECT_EQ(ini.get_int("system", "width", 0), 640);
  EXPECT_EQ(ini.get_int("SYSTEM", "WIDTH", 0), 640);
  ASSERT_TRUE(ini.set_int("sYsTeM", "wIdTh", 800));
  // The whole text is compared because a lookup that missed the existing names would add a second
  // section or key, and reading the value back would not show that.
  EXPECT_EQ(ini.text(), "[System]\nWidth=800\n");
  EXPECT_EQ(ini.section_names(), std::vector<std::string>{"System"});
}

TEST(IniFile, BracketsAreRemovedFromSectionNames) {
  TempDir dir;
  IniFile ini(dir.path() / "zenfir.ini");
  // A closing bracket inside a header would end the name early when the file is read again, so
  // brackets are dropped before the name is stored.
  ASSERT_TRUE(ini.set_int("[ノイズ除去]フィルタ", "track0", 5));
  ASSERT_TRUE(ini.set_int("a[b]c", "x", 1));
  EXPECT_EQ(ini.get_int("ノイズ除去フィルタ", "track0", 0), 5);
  // Lookups drop brackets in the same way, so a caller can use one raw name for both writing and
  // reading.
  EXPECT_EQ(ini.get_int("[ノイズ除去フィルタ]", "track0", 0), 5);
  EXPECT_EQ(ini.get_int("abc", "x", 0), 1);
  EXPECT_EQ(read_file(dir.path() / "zenfir.ini"), "[ノイズ除去フィルタ]\ntrack0=5\n[abc]\nx=1\n");
  // A name made only of brackets has nothing left to be stored under.
  EXPECT_FALSE(ini.set_int("[]", "x", 1));
}

TEST(IniFile, ControlCharactersCannotInjectKeysOrSections) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.ini";
  IniFile ini(path);
  ASSERT_TRUE(ini.set_string("s", "a", "safe"));
  const std::string before = read_file(path);
  // The values hold control characters, with tab and 0x7f counted among them. The bad names would
  // read back as something else: key "b=c" with value "x" would be written as "b=c=x" and found
  // again as key "b" with value "c=x". An empty key, a leading blank and a leading ';' or '[' are
  // refused too.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"s", "a", "a\nb=c"},   {"s", "a", "a\r\n[t]\r\nb=c"}, {"s", "a", "tab\there"},
      {"s", "a", "bell\x07"}, {"s", "a", "del\x7f"},         {"s", "b=c", "x"},
      {"s", "b\nc", "x"},     {"s\n[t]", "b", "x"},          {"s", "", "x"},
      {"s", ";comment", "x"}, {"s", "[t", "x"},              {"s", " padded", "x"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.key) + " = " + r.value);
    EXPECT_FALSE(ini.set_string(r.section, r.key, r.value));
  }
  // A refused change leaves the file as it was, byte for byte.
  EXPECT_EQ(read_file(path), before);
  IniFile reread(path);
  EXPECT_EQ(reread.get_string("s", "a", ""), "safe");
  // find() is used because it tells a missing key from one with an empty value.
  EXPECT_FALSE(reread.find("s", "b").has_value());
  EXPECT_FALSE(reread.has_section("t"));
}

TEST(IniFile, IntegersReadLikeTheLeadingNumber) {
  // Reading takes an optional sign and the digits up to the first other character, so "12abc"
  // gives 12 and "1.5" gives 1. Text without a leading number gives 0, but an empty value gives
  // the default, here 99. Numbers out of range stop at INT_MAX or INT_MIN.
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"12", 12},           {"  -7  ", -7},       {"+5", 5},
      {"12abc", 12},        {"abc", 0},           {"-", 0},
      {"", 99},             {"\"42\"", 42},       {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"1.5", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini;
    // The value goes through the parser as a file line, so blanks and a quote pair are removed
    // before the number is read.
    ini.load_text(std::string("[s]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.get_int("s", "k", 99), c.expected);
  }
}

TEST(IniFile, RewriteKeepsOrderCommentsAndUnknownLines) {
  IniFile ini;
  ini.load_text(
      "; written by hand\n"
      "stray line before any section\n"
      "[system]\n"
      "width=1280\n"
      "this line has no equals sign\n"
      "  height = 720  \n"
      "\n"
      "[edit]\n"
      "file=/x/a.avi\n"
      "\n"
      "\n");
  // The line is replaced where it stands and loses the blanks it had; lines that are not set keep
  // their text.
  ASSERT_TRUE(ini.set_int("system", "height", 480));
  // A new key goes after the last line of its section that is not blank, so the empty line before
  // [edit] still separates the sections.
  ASSERT_TRUE(ini.set_int("system", "frame", 320000));
  ASSERT_TRUE(ini.set_string("edit", "project", "/x/p.zfp"));
  // An unknown section is added at the very end, after the blank lines already there.
  ASSERT_TRUE(ini.set_int("window", "x", 10));
  EXPECT_EQ(ini.text(),
            "; written by hand\n"
            "stray line before any section\n"
            "[system]\n"
            "width=1280\n"
            "this line has no equals sign\n"
            "height=480\n"
            "frame=320000\n"
            "\n"
            "[edit]\n"
            "file=/x/a.avi\n"
            "project=/x/p.zfp\n"
            "\n"
            "\n"
            "[window]\n"
            "x=10\n");
  // The line without an equals sign stays in the text but is not reported as a key.
  EXPECT_EQ(ini.key_names("system"), (std::vector<std::string>{"width", "height", "frame"}));
}

TEST(IniFile, KeepsCrLfLineEndsAndByteOrderMark) {
  IniFile ini;
  ini.load_text("\xEF\xBB\xBF[system]\r\nwidth=1\r\n");
  // If the byte order mark were taken as part of the first line, the header would not be
  // recognised and this would give 0.
  EXPECT_EQ(ini.get_int("system", "width", 0), 1);
  ASSERT_TRUE(ini.set_int("system", "height", 2));
  // The added line takes over the file's CR LF line end, and the mark stays in front.
  EXPECT_EQ(ini.text(), "\xEF\xBB\xBF[system]\r\nwidth=1\r\nheight=2\r\n");

  // Stray CRs at a line end are line-end debris, not part of the value, and must not make a
  // rewritten file read differently.
  IniFile stray;
  stray.load_text("[s]\nk=v\r\r\n[t]\nj=w\r\r");
  EXPECT_EQ(stray.get_string("s", "k", ""), "v");
  EXPECT_EQ(stray.get_string("t", "j", ""), "w");
  // Here the lines come out with plain LF, and the last one gains the line end it lacked.
  EXPECT_EQ(stray.text(), "[s]\nk=v\n[t]\nj=w\n");
}

TEST(IniFile, RemovesKeysAndEverySectionOfAName) {
  IniFile ini;
  ini.load_text("[a]\nk=1\nk=2\nj=3\n[b]\nk=4\n[A]\nk=5\n");
  EXPECT_EQ(ini.get_int("a", "k", 0), 1);  // the first occurrence counts
  // Removes k=1, k=2 and the k=5 under [A]. Had only the first gone, the next k would take its
  // place in the lookup below.
  ASSERT_TRUE(ini.remove_key("A", "K"));
  EXPECT_FALSE(ini.find("a", "k").has_value());
  EXPECT_EQ(ini.get_int("a", "j", 0), 3);
  // [a] and [A] are the same name, so both blocks go.
  ASSERT_TRUE(ini.remove_section("a"));
  EXPECT_EQ(ini.text(), "[b]\nk=4\n");
  // Removing something that is not there counts as success, since the wanted state is already
  // reached.
  EXPECT_TRUE(ini.remove_key("nothing", "here"));
  EXPECT_TRUE(ini.remove_section("nothing"));
}

TEST(IniFile, OddLinesNeverBreakParsing) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes; a plain C string would end at the first one and the
  // test would never reach [c].
  const std::string junk =
      "[unterminated\n=no key\n[a]junk after\nk\n]\n[\n\x01\x02=\x03\n[b]\nv=1\0hidden\n\0\n[c]\nw=2"s;  // no final line end
  IniFile ini;
  ini.load_text(junk);
  EXPECT_EQ(ini.get_int("b", "v", 0), 1);
  EXPECT_EQ(ini.get_int("c", "w", 0), 2);
  // An unclosed header takes the rest of the line as its name, and text after a closing bracket is
  // ignored.
  EXPECT_TRUE(ini.has_section("unterminated"));
  EXPECT_TRUE(ini.has_section("a"));
  ASSERT_TRUE(ini.set_int("c", "w", 3));
  EXPECT_EQ(ini.get_int("c", "w", 0), 3);
}

TEST(IniFile, WritesAreAtomicAndLeaveNoTemporaryFiles) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.ini";
  IniFile ini(path);
  ASSERT_TRUE(ini.set_int("s", "k", 0));
  // Set by hand so that the check further down shows the replacement file taking over the mode of
  // the old one.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const ino_t first_inode = st.st_ino;
  ASSERT_TRUE(ini.set_int("s", "k", 1));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, first_inode);  // replaced by rename, never rewritten in place
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(ini.set_int("s", "k" + std::to_string(i), i));
  // After some fifty replacements, a temporary file left behind would show up in this list.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"zenfir.ini"});
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(IniFile(path).get_int("s", "k50", 0), 50);
}

TEST(IniFile, BatchWritesOnceWhenTheOutermostBatchEnds) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.ini";
  IniFile ini(path);
  {
    IniFile::Batch outer(ini);
    // The 500 keys fall into 20 sections by their remainder: key487 lands in filter7 and key499 in
    // filter19.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(ini.set_int("filter" + std::to_string(i % 20), "key" + std::to_string(i), i));
    {
      IniFile::Batch inner(ini);
      ASSERT_TRUE(ini.set_string("edit", "file", "/x/a.avi"));
      // Ending the inner batch succeeds without writing, because the outer one is still open; the
      // next check proves it.
      EXPECT_TRUE(inner.finish());
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "written before the batch ended";
    EXPECT_EQ(ini.get_int("filter7", "key487", 0), 487);  // reads see pending changes
  }
  IniFile reread(path);
  EXPECT_EQ(reread.get_int("filter19", "key499", 0), 499);
  EXPECT_EQ(reread.get_string("edit", "file", ""), "/x/a.avi");
  // Twenty filter sections and [edit].
  EXPECT_EQ(reread.section_names().size(), 21u);
}

TEST(IniFile, NoticesWhenAnotherProcessReplacedTheFile) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.ini";
  IniFile ini(path);
  ASSERT_TRUE(ini.set_int("s", "k", 1));
  // Replaces the file behind the store's back, as a second process would.
  ASSERT_TRUE(write_file_atomically(path, std::string_view("[s]\nk=2\nother=3\n")));
  EXPECT_EQ(ini.get_int("s", "k", 0), 2);
  // The change is applied to the new content. Writing from the older copy in memory would drop the
  // line "other=3".
  ASSERT_TRUE(ini.set_int("s", "k", 4));
  EXPECT_EQ(read_file(path), "[s]\nk=4\nother=3\n");  // the other writer's key survives
}

TEST(IniFile, AFailedWriteIsReportedAndRetried) {
  TempDir dir;
  const auto folder = dir.path() / "later";
  IniFile ini(folder / "zenfir.ini");
  // The folder does not exist and the store does not create it, so the write fails.
  EXPECT_FALSE(ini.set_int("s", "k", 1));
  EXPECT_FALSE(ini.error().empty());
  EXPECT_EQ(ini.get_int("s", "k", 0), 1);  // the change is kept in memory
  std::filesystem::create_directory(folder);
  // The failed change is still pending, so flush() can write it now without another set.
  EXPECT_TRUE(ini.flush());
  EXPECT_EQ(read_file(folder / "zenfir.ini"), "[s]\nk=1\n");
}

TEST(IniFile, AFileThatCannotBeLoadedIsNeverOverwritten) {
  TempDir dir;
  const auto huge = dir.path() / "huge.ini";
  {
    File f(huge, File::Mode::create);
    ASSERT_TRUE(f.write(std::string_view("[s]\nk=1\n")));
    // Grows the file to one byte over the limit without having to write that much data.
    ASSERT_TRUE(f.truncate(static_cast<std::int64_t>(IniFile::kMaxFileSize) + 1));
  }
  IniFile ini;
  EXPECT_FALSE(ini.open(huge));
  EXPECT_FALSE(ini.error().empty());
  EXPECT_EQ(ini.get_int("s", "k", 9), 9);
  // Writing now would replace content that was never read, so changes are refused once open() has
  // failed.
  EXPECT_FALSE(ini.set_int("s", "k", 2));
  EXPECT_EQ(std::filesystem::file_size(huge), IniFile::kMaxFileSize + 1);

  const auto folder_in_the_way = dir.path() / "dir.ini";
  std::filesystem::create_directory(folder_in_the_way);
  IniFile blocked;
  // Something that exists but cannot be read is an error, unlike a missing file, which the tests
  // above start from.
  EXPECT_FALSE(blocked.open(folder_in_the_way));
  EXPECT_FALSE(blocked.set_int("s", "k", 1));
  EXPECT_TRUE(std::filesystem::is_directory(folder_in_the_way));
}

TEST(ProgramSettings, LiveInTheSettingsFolder) {
  // This test uses the shared store in the settings folder the environment gives, not a temporary
  // one.
  const auto path = settings_folder() / "zenfir.ini";
  ASSERT_TRUE(settings_write_int("system", "width", 1281));
  ASSERT_TRUE(settings_write_string("edit", "keyfrext", ".txt"));
  EXPECT_EQ(program_settings().path(), path);
  EXPECT_EQ(settings_int("SYSTEM", "Width", 0), 1281);
  EXPECT_EQ(settings_string("edit", "keyfrext", ""), ".txt");
  // A separate IniFile reads the disk, which shows that the shared store has written its change.
  EXPECT_EQ(IniFile(path).get_int("system", "width", 0), 1281);
  EXPECT_FALSE(settings_write_string("edit", "file", "a\nb=c"));
}

}  // namespace
}  // namespace zenfir
