/*
 * Pins down which strings are profile names and how they split into folder, leaf and temporary
 * mark. A name is plain, or "<folder>leaf", or starts with "#" for a temporary profile. One table
 * is run through parse_profile_name and profile_name_valid together; further tests cover the
 * length limit, the reason given for a refused part and the small helpers. Names become parts of
 * file paths, so path characters, control characters and ill-formed UTF-8 are refused.
 */
#include "edit/profile_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zenfir {
namespace {

struct NameCase {
  // A std::string and not a C string, so that a NUL inside the name survives into the test.
  std::string name;
  bool valid;
  // For refused names this and the fields below are left blank and not compared.
  std::string folder;
  std::string leaf;
  bool temporary;
};

// Every name a user, a settings file, a project or a plug-in could hand us.
const NameCase kNames[] = {
    {"デフォルト", true, "", "デフォルト", false},
    {"Anime 720p", true, "", "Anime 720p", false},
    {"<TV>Drama", true, "TV", "Drama", false},
    {"<テレビ>ドラマ", true, "テレビ", "ドラマ", false},
    {"#temp0", true, "", "#temp0", true},
    {"#", true, "", "#", true},
    {"", false, "", "", false},
    {"..", false, "", "", false},
    {".", false, "", "", false},
    {"../evil", false, "", "", false},
    {"..\\evil", false, "", "", false},
    {"/etc/passwd", false, "", "", false},
    {"a/b", false, "", "", false},
    {"<..>x", false, "", "", false},
    {"<a>..", false, "", "", false},
    {"<a/b>c", false, "", "", false},
    {"<a>b/c", false, "", "", false},
    {"#../x", false, "", "", false},
    {"#a/b", false, "", "", false},
    {"<a>#b", false, "", "", false},  // temporary profiles never live in a folder
    {"<>x", false, "", "", false},
    {"<a>", false, "", "", false},
    {"<a", false, "", "", false},
    {"a<b", false, "", "", false},
    {"a>b", false, "", "", false},
    {"<a><b>c", false, "", "", false},
    {"name.cfg", false, "", "", false},
    {"a:b", false, "", "", false},
    {"a,b", false, "", "", false},
    {"a;b", false, "", "", false},
    {"a*b", false, "", "", false},
    {"a?b", false, "", "", false},
    {"a\"b", false, "", "", false},
    {"a|b", false, "", "", false},
    {std::string("a\nb"), false, "", "", false},
    {std::string("a\tb"), false, "", "", false},
    {std::string("a\x7f" "b"), false, "", "", false},
    {std::string("a\0b", 3), false, "", "", false},
    {"\xff\xfe", false, "", "", false},         // not UTF-8
    {"\xc0\xae\xc0\xae", false, "", "", false}, // overlong "..": must not slip through
    {"\xe3\x81", false, "", "", false},         // cut sequence
    {"\xed\xa0\x80", false, "", "", false},     // surrogate
};

TEST(ProfileName, RuleTable) {
  for (const NameCase& c : kNames) {
    // PrintToString escapes the control characters and broken UTF-8 that some names hold.
    SCOPED_TRACE(testing::PrintToString(c.name));
    const auto parts = parse_profile_name(c.name);
    EXPECT_EQ(parts.has_value(), c.valid);
    // Checked beside the parser, so the two can't come to disagree about a name unnoticed.
    EXPECT_EQ(profile_name_valid(c.name), c.valid);
    if (parts) {
      EXPECT_EQ(parts->folder, c.folder);
      EXPECT_EQ(parts->name, c.leaf);
      EXPECT_EQ(parts->temporary, c.temporary);
    }
  }
}

TEST(ProfileName, LengthLimitIsInBytes) {
  EXPECT_TRUE(profile_name_valid(std::string(259, 'a')));
  EXPECT_FALSE(profile_name_valid(std::string(260, 'a')));
  // 86 three-byte characters are 258 bytes; one more is too many.
  std::string japanese;
  for (int i = 0; i < 86; ++i) japanese += "あ";
  EXPECT_TRUE(profile_name_valid(japanese));
  EXPECT_FALSE(profile_name_valid(japanese + "あ"));
  // Each part is below the limit, but the whole name with its brackets is 1 + 200 + 1 + 60 = 262
  // bytes, and the limit holds for the whole.
  EXPECT_FALSE(profile_name_valid("<" + std::string(200, 'f') + ">" + std::string(60, 'n')));
}

TEST(ProfileName, PartProblemsAreTold) {
  EXPECT_EQ(check_profile_name_part(""), ProfileNameProblem::empty);
  EXPECT_EQ(check_profile_name_part("a.b"), ProfileNameProblem::forbidden_character);
  EXPECT_EQ(check_profile_name_part("a\x01"), ProfileNameProblem::control_character);
  // 0x80 is a UTF-8 continuation byte with no lead byte before it.
  EXPECT_EQ(check_profile_name_part("\x80"), ProfileNameProblem::invalid_utf8);
  EXPECT_EQ(check_profile_name_part(std::string(260, 'x')), ProfileNameProblem::too_long);
  // Every character named by the message is refused.
  for (char c : std::string(kProfileForbiddenList)) {
    // The spaces in the list only separate its characters. A space itself is allowed in a name, as
    // in "Anime 720p".
    if (c == ' ') continue;
    EXPECT_EQ(check_profile_name_part(std::string("a") + c), ProfileNameProblem::forbidden_character) << c;
  }
}

TEST(ProfileName, HelpersAndCaseInsensitiveComparison) {
  EXPECT_TRUE(same_profile_name("Anime", "aNIME"));
  EXPECT_FALSE(same_profile_name("Anime", "Anim"));
  EXPECT_EQ(folder_profile_name("TV", "Drama"), "<TV>Drama");
  EXPECT_EQ(profile_name_without_folder("<TV>Drama"), "Drama");
  EXPECT_EQ(profile_name_without_folder("Drama"), "Drama");
  // The prefix keeps its brackets, so prefix and leaf joined give the full name again.
  EXPECT_EQ(profile_folder_prefix("<TV>Drama"), "<TV>");
  EXPECT_EQ(profile_folder_prefix("Drama"), "");
  EXPECT_TRUE(is_temporary_profile("#temp3"));
  // Only a leading "#" makes a profile temporary.
  EXPECT_FALSE(is_temporary_profile("temp#"));
}

}  // namespace
}  // namespace zenfir
