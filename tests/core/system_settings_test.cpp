/*
 * Checks how system settings get from an IniFile into a SystemSettings and back, and how a frame's
 * geometry follows from them. Most tests store raw values under "system", read them with a
 * CpuFeatures argument and compare the normalised fields. The key tables link each stored name to
 * its struct member, so one loop can test many integer keys.
 */
#include "core/system_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/cpu.h"
#include "platform/settings.h"

namespace zenfir {
namespace {

// Whole-struct comparisons need both features present, because read_system_settings clears a
// switch whose feature is absent.
CpuFeatures full_cpu() {
  CpuFeatures cpu;
  cpu.sse = cpu.sse2 = true;
  return cpu;
}

TEST(SystemSettings, MissingKeysGiveTheDefaults) {
  IniFile ini;
  const SystemSettings s = read_system_settings(ini, full_cpu());
  EXPECT_EQ(s, SystemSettings{});
  // Ordinary 1080p files open without a change (1080 rounded up to whole 8-row blocks).
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1088);
  EXPECT_EQ(s.frame, 320000);
  EXPECT_EQ(s.defaultsavefile, "%p");
  EXPECT_EQ(s.loadhistory, 8);
}

TEST(SystemSettings, NormalisationTable) {
  struct Case {
    const char* key;
    int stored;
    int expected;
  };
  // Sizes round up to a multiple of 8, so width 1281 becomes 161 * 8 = 1288, and are held to a
  // range. startframe is a flag: -1 becomes 1, whereas a negative multithread becomes 0.
  const Case cases[] = {
      {"width", 1281, 1288},     {"width", 1280, 1280},        {"width", 100, 320},
      {"width", -5, 320},        {"width", 2147483647, kMaxImageSide},
      {"height", 200, 240},      {"height", 721, 728},         {"height", 240, 240},
      {"frame", 500, 1024},      {"frame", 10000000, 8388607}, {"frame", 5000, 5000},
      {"cache", 1, 2},           {"cache", 500, 128},          {"cache", 16, 16},
      {"multithread", 100, 64},  {"multithread", -3, 0},       {"multithread", 12, 12},
      {"startframe", 5, 1},      {"startframe", -1, 1},        {"startframe", 0, 0},
      {"loadhistory", 20, 10},   {"loadhistory", -4, 0},       {"loadhistory", 3, 3},
      {"moveA", -7, -7},  // no range of its own
  };
  for (const Case& c : cases) {
    IniFile ini;
    ASSERT_TRUE(ini.set_int("system", c.key, c.stored));
    const SystemSettings s = read_system_settings(ini, full_cpu());
    // The table entry supplies the member pointer for the case's key, so the expectation runs only
    // when the key matches an entry.
    for (const SystemIntKey& key : system_int_keys()) {
      if (key.key == c.key) {
        EXPECT_EQ(s.*key.member, c.expected) << c.key << "=" << c.stored;
      }
    }
  }
}

TEST(SystemSettings, SseSwitchesFollowTheProcessor) {
  IniFile ini;
  CpuFeatures none;
  SystemSettings s = read_system_settings(ini, none);
  EXPECT_EQ(s.sse, 0);
  EXPECT_EQ(s.sse2, 0);

  CpuFeatures sse_only;
  sse_only.sse = true;
  s = read_system_settings(ini, sse_only);
  EXPECT_EQ(s.sse, 1);
  EXPECT_EQ(s.sse2, 0);

  // A switch the user turned off stays off on any processor.
  ASSERT_TRUE(ini.set_int("system", "sse2", 0));
  EXPECT_EQ(read_system_settings(ini, full_cpu()).sse2, 0);
}

TEST(SystemSettings, LongStringsAreCutOnACharacterBoundary) {
  IniFile ini;
  // 258 ASCII bytes followed by a three-byte character: the character would end at
  // byte 261, so it is dropped whole.
  const std::string text = std::string(258, 'a') + "\xE3\x81\x82" + "tail";
  ASSERT_TRUE(ini.set_string("system", "finishsound", text));
  const SystemSettings s = read_system_settings(ini, full_cpu());
  EXPECT_EQ(s.finishsound, std::string(258, 'a'));
  EXPECT_EQ(limit_setting_string("short"), "short");
  // Single-byte characters can be cut anywhere, so the result fills the limit exactly.
  EXPECT_EQ(limit_setting_string(std::string(300, 'x')).size(), kSettingStringMax);
}

TEST(SystemSettings, WrittenValuesReadBack) {
  IniFile ini;
  SystemSettings s;
  // Values must already be normalised to survive the round trip; 1921 would read back as 1928.
  s.width = 1920;
  s.moveA = -12;
  s.windowsnap = 1;
  s.fpslist = "*,25";
  ASSERT_TRUE(write_system_settings(ini, s));
  EXPECT_EQ(read_system_settings(ini, full_cpu()), s);
  // The fallback 0 differs from the written 1, so a key that was never written fails here.
  EXPECT_EQ(ini.get_int("system", "windowsnap", 0), 1);
  EXPECT_EQ(ini.get_string("system", "fpslist", ""), "*,25");
}

TEST(SystemSettings, EveryKeyOfTheTableIsListedOnce) {
  std::set<std::string_view> names;
  for (const SystemIntKey& key : system_int_keys()) EXPECT_TRUE(names.insert(key.key).second) << key.key;
  // Sharing one set with the integer keys also catches a name used in both tables.
  for (const SystemStringKey& key : system_string_keys()) EXPECT_TRUE(names.insert(key.key).second) << key.key;
  EXPECT_EQ(names.size(), 37u);
}

TEST(FrameGeometry, MarginsAndPixelSize) {
  SystemSettings s;
  // The defaults 1920 and 1088 each gain 8, and a pixel takes 6 bytes.
  EXPECT_EQ(frame_geometry(s), (FrameGeometry{1928, 1096, 6}));
  EXPECT_EQ(frame_geometry(s).frame_buffer_bytes(), 1928u * 1096u * 6u + 16u);
  s.yuy2mode = 1;
  EXPECT_EQ(frame_geometry(s).pixel_size, 2);
  // The largest allowed image keeps a frame buffer inside a signed 32-bit size.
  s.width = s.height = kMaxImageSide;
  // Back to 6 bytes per pixel, the larger of the two sizes tested, for the upper bound.
  s.yuy2mode = 0;
  EXPECT_LT(frame_geometry(s).frame_buffer_bytes(), 2147483648u);
}

}  // namespace
}  // namespace zenfir
