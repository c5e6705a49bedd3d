/*
 * Checks a cache that keeps a plugin's description in an INI section named after the plugin's file
 * name, and gives it back only while the file's path, time and size still match. The fixture
 * supplies a plugin file, a filled entry and an empty IniFile. The tests store the entry, then
 * alter one property of the file or entry and look it up again.
 */
#include "core/plugin_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/settings.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

class PluginCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = dir_.path() / "reader.zfi";
    test::write_file(plugin_, "library bytes");
    fs::last_write_time(plugin_, fs::file_time_type::clock::now() - std::chrono::hours(24));
    entry_.flag = 0x103;
    entry_.name = "Sample reader";
    // The explicit length of 21 is needed because the plain constructor would stop at the first
    // NUL: 14 characters, a NUL, 5 characters and the closing NUL.
    entry_.filefilter = std::string("Sample (*.smp)\0*.smp\0", 21);
    entry_.information = "Sample reader 1.0";
  }

  test::TempDir dir_;
  fs::path plugin_;
  PluginCacheEntry entry_;
  IniFile ini_;
};

TEST_F(PluginCacheTest, StoredEntryIsFoundWhileTheFileIsUnchanged) {
  PluginCache cache(ini_);
  ASSERT_TRUE(cache.store(plugin_, entry_));
  EXPECT_EQ(ini_.get_string("reader.zfi", "filefilter", ""), "Sample (*.smp)\\*.smp\\");
  const std::string check = ini_.get_string("reader.zfi", "check", "");
  EXPECT_EQ(check, plugin_check_text(plugin_));
  EXPECT_EQ(check.substr(check.rfind(' ') + 1), "13");  // the size ends the text
  const auto found = cache.lookup(plugin_);
  ASSERT_TRUE(found);
  PluginCacheEntry expected = entry_;
  // The entry was stored without a path; lookup fills it in from the file it was asked about.
  expected.file = plugin_.string();
  EXPECT_EQ(*found, expected);
}

TEST_F(PluginCacheTest, TouchingTheFileInvalidatesTheEntry) {
  PluginCache cache(ini_);
  ASSERT_TRUE(cache.store(plugin_, entry_));
  // New time, same size.
  fs::last_write_time(plugin_, fs::last_write_time(plugin_) + std::chrono::seconds(5));
  EXPECT_FALSE(cache.lookup(plugin_));

  // Stored again, then the size changes with the time put back.
  ASSERT_TRUE(cache.store(plugin_, entry_));
  ASSERT_TRUE(cache.lookup(plugin_));
  const auto time = fs::last_write_time(plugin_);
  test::write_file(plugin_, "library bytes, longer");
  // Writing moved the time on, so it is put back to leave the size, 13 against 21 bytes, as the
  // only difference.
  fs::last_write_time(plugin_, time);
  EXPECT_FALSE(cache.lookup(plugin_));

  // A file that is gone has no entry either.
  ASSERT_TRUE(cache.store(plugin_, entry_));
  fs::remove(plugin_);
  EXPECT_FALSE(cache.lookup(plugin_));
}

TEST_F(PluginCacheTest, AnEntryOfAnotherPathWithTheSameNameDoesNotCount) {
  PluginCache cache(ini_);
  ASSERT_TRUE(cache.store(plugin_, entry_));
  fs::create_directory(dir_.path() / "plugins");
  const fs::path twin = dir_.path() / "plugins" / "reader.zfi";
  fs::copy_file(plugin_, twin, fs::copy_options::overwrite_existing);
  // The copy shares name, size and now time, so only the directory can tell the two files apart.
  fs::last_write_time(twin, fs::last_write_time(plugin_));
  EXPECT_FALSE(cache.lookup(twin));
}

TEST_F(PluginCacheTest, AValueTheFileCannotHoldLeavesNoEntry) {
  PluginCache cache(ini_);
  ASSERT_TRUE(cache.store(plugin_, entry_));
  PluginCacheEntry bad = entry_;
  bad.information = "line one\nline two";
  EXPECT_FALSE(cache.store(plugin_, bad));
  // The failed store also removes the good entry saved before it, so stale data cannot be found.
  EXPECT_FALSE(cache.lookup(plugin_));
  EXPECT_FALSE(ini_.has_section("reader.zfi"));
}

TEST(PluginCacheFilter, EncodingRoundTrip) {
  const std::string filter("A (*.a)\0*.a\0B\0*.b;*.c\0", 22);
  EXPECT_EQ(encode_filefilter(filter), "A (*.a)\\*.a\\B\\*.b;*.c\\");
  EXPECT_EQ(decode_filefilter(encode_filefilter(filter)), filter);
}

}  // namespace
}  // namespace zenfir
