/*
 * Checks how the [edit] section of an ini file is read into EditSettings and written back. The
 * history needs most care: entries are numbered keys, the caller says how many to read, and an
 * unusable entry leaves its place empty so the others keep their numbers.
 */
#include "core/edit_settings.h"

#include <gtest/gtest.h>

#include "platform/settings.h"

namespace zenfir {
namespace {

TEST(EditSettings, DefaultsWhenTheSectionIsMissing) {
  IniFile ini;
  const EditSettings s = read_edit_settings(ini, 8);
  EXPECT_EQ(s.keyfrext, ".txt");
  EXPECT_EQ(s.priority, 0);
  // The second argument is the history length, so the list has eight empty strings and not zero
  // entries.
  EXPECT_EQ(s.history, std::vector<std::string>(8));
}

TEST(EditSettings, HistoryWithAControlCharacterIsSkipped) {
  IniFile ini;
  // A file edited by hand (or by an older program) can hold anything.
  ini.load_text(
      "[edit]\n"
      "history0=/a/one.avi\n"
      "history1=/a/bad\x07name.avi\n"
      "history2=/a/three.avi\n"
      "history5=/a/six.avi\n"
      "history9=/a/ten.avi\n");
  const EditSettings s = read_edit_settings(ini, 8);
  ASSERT_EQ(s.history.size(), 8u);
  EXPECT_EQ(s.history[0], "/a/one.avi");
  EXPECT_EQ(s.history[1], "");
  EXPECT_EQ(s.history[2], "/a/three.avi");
  EXPECT_EQ(s.history[5], "/a/six.avi");
  // loadhistory bounds what is read; an impossible length is clamped.
  EXPECT_EQ(read_edit_settings(ini, 2).history.size(), 2u);
  // At most ten entries exist whatever length is asked for, and a negative length counts as none.
  EXPECT_EQ(read_edit_settings(ini, 50).history.size(), 10u);
  EXPECT_TRUE(read_edit_settings(ini, -1).history.empty());
}

TEST(EditSettings, WriteKeepsOnlyStorableEntries) {
  IniFile ini;
  ini.load_text("[edit]\nhistory3=/stale.avi\nhistory7=/old.avi\n");
  EditSettings s;
  s.file = "/v/in.avi";
  s.project = "/v/p.zfp";
  s.audioext = ".wav";
  s.priority = -1;
  s.config = "prof";
  // Positions are kept: the second and third entries are not stored, yet the fourth still goes to
  // history3, replacing the stale value there.
  s.history = {"/v/in.avi", "", "/v/\nbroken.avi", "/v/four.avi"};
  ASSERT_TRUE(write_edit_settings(ini, s));

  EXPECT_EQ(ini.get_string("edit", "history0", "?"), "/v/in.avi");
  EXPECT_FALSE(ini.find("edit", "history1"));  // empty: not written
  EXPECT_FALSE(ini.find("edit", "history2"));  // control character: never written
  EXPECT_EQ(ini.get_string("edit", "history3", "?"), "/v/four.avi");
  EXPECT_FALSE(ini.find("edit", "history7"));  // beyond the list: gone
  // The fallback 9 differs from the stored value, so -1 can only come from the file.
  EXPECT_EQ(ini.get_int("edit", "priority", 9), -1);

  const EditSettings back = read_edit_settings(ini, 4);
  EXPECT_EQ(back.file, s.file);
  EXPECT_EQ(back.project, s.project);
  EXPECT_EQ(back.audioext, s.audioext);
  EXPECT_EQ(back.config, s.config);
  EXPECT_EQ(back.history, (std::vector<std::string>{"/v/in.avi", "", "", "/v/four.avi"}));
}

TEST(EditSettings, AudioExtensionLength) {
  IniFile ini;
  EditSettings s;
  // A dot and 14 letters make 15 bytes. The longer one below is dropped whole, not cut to fit.
  s.audioext = std::string(".") + std::string(14, 'x');  // 15 bytes: kept
  ASSERT_TRUE(write_edit_settings(ini, s));
  EXPECT_EQ(read_edit_settings(ini, 0).audioext, s.audioext);
  ini.load_text("[edit]\naudioext=.0123456789abcdef\n");  // 17 bytes: dropped
  EXPECT_EQ(read_edit_settings(ini, 0).audioext, "");
}

}  // namespace
}  // namespace zenfir
