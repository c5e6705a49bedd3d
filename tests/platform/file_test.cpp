/*
 * Runs the file layer against real files in temporary folders: positioned and sequential access,
 * the open modes, atomic replacement, bounded reading, time stamps and folder listing. Failures
 * are provoked through the system itself, with /dev/full for a full disk and a file size limit for
 * a write cut short. That limit holds for a whole process, so those cases run in death test
 * children that report through their exit code.
 */
#include "platform/file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace zenfir {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// A view without a copy: the text must outlive the span, as the string literals used here do.
std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Takes the count the read returned, because the buffer may be larger than the data.
std::string as_text(std::span<const std::byte> b, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted before tests compare them.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(File, Uses64BitPositions) {
  TempDir dir;
  File f(dir.path() / "big.avi", File::Mode::create);
  ASSERT_TRUE(f.is_open()) << f.error();
  // 5 * 2^30 + 7 = 5368709127. Cut to 32 bits it would become 1073741831, and the size check below
  // would catch that.
  const std::int64_t far = (std::int64_t{5} << 30) + 7;  // past 4 GiB; the file stays sparse
  ASSERT_TRUE(f.write_at(far, bytes("RIFF")));
  EXPECT_EQ(f.size(), far + 4);
  std::byte buf[8];
  EXPECT_EQ(f.read_at(far, buf), 4u);  // more room than data: the count tells
  EXPECT_EQ(as_text(buf, 4), "RIFF");
  EXPECT_EQ(f.read_at(far + 4, buf), 0u);
  // The file ends at far + 4, so reading three bytes from far + 1 gives "IFF" and leaves the
  // position at the end.
  EXPECT_EQ(f.seek(far + 1), far + 1);
  EXPECT_EQ(f.read(std::span(buf, 3)), 3u);
  EXPECT_EQ(as_text(buf, 3), "IFF");
  EXPECT_EQ(f.position(), far + 4);
  EXPECT_EQ(f.seek(-2, File::Origin::end), far + 2);
  EXPECT_EQ(f.seek(-1, File::Origin::begin), std::nullopt);
  EXPECT_EQ(f.position(), far + 2);  // a failed seek does not move
  // Two bytes are left and eight are wanted: where read_at would return a short count, the exact
  // read fails.
  EXPECT_FALSE(f.read_exact_at(far + 2, buf));
  // A count of 0 also means end of file; the error text tells the two apart.
  EXPECT_EQ(f.read_at(-1, buf), 0u);
  EXPECT_FALSE(f.error().empty());
}

// One file passes through the modes in turn, each block relying on the content left by the one
// before: "one", "onetwo", "ONet" and finally empty.
TEST(File, OpenModes) {
  TempDir dir;
  const auto path = dir.path() / "a.txt";
  {
    File missing(path, File::Mode::read);
    EXPECT_FALSE(missing.is_open());
    EXPECT_NE(missing.error().find(path.string()), std::string::npos) << missing.error();
  }
  {
    File f(path, File::Mode::create_new);
    ASSERT_TRUE(f.write(std::string_view("one")));
    EXPECT_TRUE(f.close());
    // create_new refuses a name that exists, even one it made itself a moment ago.
    EXPECT_FALSE(File(path, File::Mode::create_new).is_open());
  }
  {
    File f(path, File::Mode::append);
    ASSERT_TRUE(f.seek(0));
    ASSERT_TRUE(f.write(std::string_view("two")));  // appended although the position was 0
  }
  EXPECT_EQ(read_file(path), "onetwo");
  {
    File f(path, File::Mode::read);
    EXPECT_FALSE(f.write(std::string_view("x")));
    EXPECT_FALSE(f.error().empty());
  }
  {
    File f(path, File::Mode::read_write);
    // read_write starts at 0 and keeps the rest: "onetwo" becomes "ONetwo", and truncating to 4
    // leaves "ONet".
    ASSERT_TRUE(f.write(std::string_view("ON")));
    ASSERT_TRUE(f.truncate(4));
  }
  EXPECT_EQ(read_file(path), "ONet");
  {
    File f(path, File::Mode::create);
    EXPECT_EQ(f.size(), 0);
  }
  EXPECT_FALSE(File(dir.path(), File::Mode::read).is_open()) << "a folder is not a file";
  File closed;
  EXPECT_FALSE(closed.write(std::string_view("x")));
  std::byte b[1];
  EXPECT_EQ(closed.read(b), 0u);
}

TEST(File, AFullDiskIsReported) {
  // Linux opens this device normally but fails each write to it with ENOSPC, so the error appears
  // at the write and not at the open.
  File full("/dev/full", File::Mode::read_write);
  ASSERT_TRUE(full.is_open()) << full.error();
  std::vector<std::byte> unit(64 * 1024);
  EXPECT_FALSE(full.write(unit));
  EXPECT_NE(full.error().find(std::strerror(ENOSPC)), std::string::npos) << full.error();
  EXPECT_FALSE(full.write_at(0, unit));
}

// Child process bodies: the size limit must not reach the other tests.
void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The system accepts the first 1000 of the 4096 bytes and refuses the rest, so write() must return
// false although the file has grown to 1000.
[[noreturn]] void write_past_the_size_limit(const std::filesystem::path& path) {
  limit_file_size(1000);
  File f(path, File::Mode::create);
  std::vector<std::byte> unit(4096);
  const bool wrote = f.write(unit);
  const bool limited = f.size() == 1000;
  // Leaves at once without running destructors or exit handlers; code 0 tells the parent that both
  // conditions held.
  std::_Exit(!wrote && limited ? 0 : 1);
}

[[noreturn]] void replace_past_the_size_limit(const std::filesystem::path& path) {
  limit_file_size(100);
  std::string error;
  const bool ok = write_file_atomically(path, std::string(4096, 'x'), &error);
  std::_Exit(!ok && !error.empty() ? 0 : 1);
}

// A write cut short by the file size limit is a failure, not a partial success.
TEST(FileDeathTest, AShortWriteFails) {
  // The threadsafe style starts the test binary anew for the child instead of continuing in a bare
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto path = dir.path() / "limited.avi";
  EXPECT_EXIT(write_past_the_size_limit(path), ::testing::ExitedWithCode(0), "");
}

TEST(FileDeathTest, AFailedAtomicWriteKeepsTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto path = dir.path() / "zenfir.sav";
  write_file(path, "old content");
  EXPECT_EXIT(replace_past_the_size_limit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path), "old content");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"zenfir.sav"});
}

TEST(WriteFileAtomically, ReplacesTheContentKeepingModeAndLinks) {
  TempDir dir;
  const auto path = dir.path() / "zenfir.key";
  write_file(path, "old");
  // No common umask gives a new file mode 0604, so finding it after the replacement shows that it
  // was carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  ASSERT_TRUE(write_file_atomically(path, std::string_view("new content")));
  EXPECT_EQ(read_file(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  const auto link = dir.path() / "link.key";
  std::filesystem::create_symlink(path, link);
  ASSERT_TRUE(write_file_atomically(link, std::string_view("through the link")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(path), "through the link");

  ASSERT_TRUE(write_file_atomically(dir.path() / "empty", std::string_view()));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty"), 0u);
  // The full listing also shows that no temporary file stays behind after a successful write.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"empty", "link.key", "zenfir.key"}));

  std::string error;
  EXPECT_FALSE(write_file_atomically(dir.path() / "no" / "folder", std::string_view("x"), &error));
  EXPECT_NE(error.find("no"), std::string::npos);
}

TEST(ReadWholeFile, IsBounded) {
  TempDir dir;
  write_file(dir.path() / "f", "0123456789");
  // The bound is inclusive: ten bytes fit a bound of 10, while a bound of 9 is an error and does
  // not give a shortened text.
  auto all = read_whole_file(dir.path() / "f", 10);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 10u);
  std::string error;
  EXPECT_FALSE(read_whole_file(dir.path() / "f", 9, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(read_whole_file(dir.path() / "missing", 10));
  // Files whose size says nothing about their content are read up to the bound only.
  EXPECT_FALSE(read_whole_file("/dev/zero", 1000));
}

TEST(FileStamp, GivesTimeAndSizeInTheCacheFormat) {
  TempDir dir;
  const auto path = dir.path() / "plugin.zff";
  write_file(path, "12345");
  const timespec times[2] = {{0, UTIME_OMIT}, {981173106, 500}};  // 2001-02-03 04:05:06 UTC
  // Must follow the write, which itself sets the modification time. UTIME_OMIT leaves the access
  // time as it is.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto stamp = file_stamp(path);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 5);
  EXPECT_EQ(stamp->mtime_seconds, 981173106);
  EXPECT_EQ(stamp->mtime_nanoseconds, 500);
  // The text has whole seconds and the size; the 500 nanoseconds appear in the stamp alone.
  EXPECT_EQ(file_check_text(*stamp), "2001/02/03 04:05:06 5");

  write_file(path, "123456");  // a new size alone changes the text
  const timespec same[2] = {{0, UTIME_OMIT}, {981173106, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
  EXPECT_EQ(file_check_text(*file_stamp(path)), "2001/02/03 04:05:06 6");

  EXPECT_FALSE(file_stamp(dir.path() / "missing"));
  // A folder gets no stamp, although the system could report a time for it.
  EXPECT_FALSE(file_stamp(dir.path()));
}

TEST(ListFiles, MatchesTheExtensionWithoutCaseInNameOrder) {
  TempDir dir;
  for (const char* name : {"b.zff", "A.ZFF", "c.zff.txt", "d.zfi", "plain"}) write_file(dir.path() / name, "");
  // A folder with a matching name must stay out of the list, and "c.zff.txt" counts as .txt
  // because the last dot decides.
  std::filesystem::create_directory(dir.path() / "folder.zff");
  auto files = list_files_with_extension(dir.path(), ".zff");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "A.ZFF");
  EXPECT_EQ(files[1].filename(), "b.zff");
  EXPECT_TRUE(list_files_with_extension(dir.path() / "missing", ".zff").empty());
}

}  // namespace
}  // namespace zenfir
