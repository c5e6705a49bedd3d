/*
 * Checks the path functions as pure text operations, with tables of inputs and expected results;
 * the paths need not exist. The splitting functions share one rule, that the extension is sought
 * in the name after the last slash, and replacement and pattern matching follow it too.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace zenfir {
namespace {

struct PathCase {
  const char* path;
  const char* extension;
  const char* filename;
  const char* folder;
};

TEST(Path, TakesPathsApartAtTheLastSlashAndDot) {
  const PathCase cases[] = {
      {"/a.b/c", "", "c", "/a.b/"},            // a dot in a folder name is not an extension
      {"/x/y.AVI", ".AVI", "y.AVI", "/x/"},
      {"/x/.hidden", "", ".hidden", "/x/"},    // a leading dot names a hidden file
      {"/x/.hidden.ini", ".ini", ".hidden.ini", "/x/"},
      {"/x/y.tar.gz", ".gz", "y.tar.gz", "/x/"},
      {"/x/y.", ".", "y.", "/x/"},
      {"/x/..", "", "..", "/x/"},
      {"/x/dir/", "", "", "/x/dir/"},
      {"name.zfp", ".zfp", "name.zfp", ""},
      {"", "", "", ""},
      {"/動画/ファイル.mp4", ".mp4", "ファイル.mp4", "/動画/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.extension);
    EXPECT_EQ(path_filename(c.path), c.filename);
    EXPECT_EQ(path_folder(c.path), c.folder);
    // Nothing is lost or added by the split: the folder keeps its slash, so "/x/" + "y.AVI" gives
    // the path back.
    EXPECT_EQ(path_folder(c.path) + path_filename(c.path), c.path);
  }
}

// The text from the name's last dot is exchanged; a name without an extension, such as "c" or
// ".hidden", gets the new one appended.
TEST(Path, ReplacesOnlyTheNamesExtension) {
  const struct {
    const char* path;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"/x/y.avi", ".txt", "/x/y.txt"},
      {"/a.b/c", ".txt", "/a.b/c.txt"},  // must not cut the folder name
      {"/x/y.tar.gz", ".zip", "/x/y.tar.zip"},
      {"/x/.hidden", ".bak", "/x/.hidden.bak"},
      {"/x/y.avi", "", "/x/y"},
      {"/usr/bin/zenfir", ".vfp", "/usr/bin/zenfir.vfp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_replace_extension(c.path, c.ext), c.expected);
  }
  EXPECT_EQ(path_remove_extension("/a.b/c.d"), "/a.b/c");
}

TEST(Path, ComparesNamesExactlyAndExtensionsWithoutCase) {
  EXPECT_TRUE(path_equal("/x/Movie.avi", "/x/Movie.avi"));
  EXPECT_FALSE(path_equal("/x/Movie.avi", "/x/movie.avi"));
  EXPECT_TRUE(extension_equal(".AVI", ".avi"));
  EXPECT_FALSE(extension_equal(".avi", ".avi2"));
  // Only ASCII letters fold; other bytes must match exactly.
  EXPECT_FALSE(extension_equal(".Ä", ".ä"));
}

// Patterns are separated by semicolons, with spaces around them ignored, and are compared with the
// file name alone, without case. "*." accepts a name without an extension, while an empty list or
// empty entries match nothing.
TEST(Path, MatchesPatternLists) {
  const struct {
    const char* path;
    const char* patterns;
    bool matches;
  } cases[] = {
      {"/x/a.avi", "*.avi;*.AVI", true},   {"/x/a.AvI", "*.avi", true},
      {"/x/a.avi2", "*.avi", false},       {"/x/a.mpg", "*.avi; *.mpg ", true},
      {"/x.avi/a", "*.avi", false},        {"/x/a", "*.", true},
      {"/x/a.bmp", "*.*", true},           {"/x/a.bmp", "*", true},
      {"/x/a.bmp", "", false},             {"/x/a.bmp", ";;", false},
      {"/x/Readme", "readme", true},       {"/x/a.tar.gz", "*.gz", true},
  };
  for (const auto& c : cases) {
    // Both strings go into the trace, since the same path occurs with several patterns.
    SCOPED_TRACE(std::string(c.path) + " against " + c.patterns);
    EXPECT_EQ(path_matches_patterns(c.path, c.patterns), c.matches);
  }
}

}  // namespace
}  // namespace zenfir
