/*
 * Checks how a template's % escapes are expanded from a record of edit fields, and when the
 * expanded text takes the place of an output name. The tests share one sample record, so the
 * expected strings follow from its paths, size, range and profile. The last test chains the
 * expansion with the extension change that gives the final AVI name.
 */
#include "output/file_name_template.h"

#include <gtest/gtest.h>

#include "platform/path.h"

namespace zenfir {
namespace {

// The folder and the file name both contain extra dots, so "holiday.take1" comes out only if the
// cut is made at the last dot of the file name.
TemplateFields fields() {
  TemplateFields f;
  f.edit_path = "/media/clips.v2/holiday.take1.avi";
  f.project_path = "/projects/trip.zfp";
  f.width = 640;
  f.height = 480;
  // Positions count from 0 and the base is added for display: 9 + 1 gives 10 and 99 + 1 gives 100.
  f.start = 9;
  f.end = 99;
  f.display_base = 1;
  f.start_profile = "<tv>night";
  return f;
}

TEST(FileNameTemplate, Escapes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"%p", "/media/clips.v2/"},
      {"%f", "holiday.take1"},
      {"%a", "trip"},
      {"%wx%h", "640x480"},
      {"%t-%b", "10-100"},
      {"%c", "night"},
      {"a%eb", "ab"},
      {"100%%", "100%"},
      {"%z%", "z"},  // an unknown escape gives its character; a lone % at the end nothing
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_file_name_template(c.text, fields()), c.expected) << c.text;
  TemplateFields zero_based = fields();
  zero_based.display_base = 0;
  zero_based.start_profile = "plain";
  EXPECT_EQ(expand_file_name_template("%t_%b_%c", zero_based), "9_99_plain");
}

TEST(FileNameTemplate, WhenTheTemplateApplies) {
  // Without "*" only an empty output name is replaced.
  EXPECT_FALSE(default_output_name("%f", "/out/x.avi", fields()));
  EXPECT_EQ(default_output_name("%f", "", fields()).value(), "holiday.take1.xxx");
  EXPECT_FALSE(default_output_name("", "", fields()));
  EXPECT_FALSE(default_output_name("*", "/out/x.avi", fields()));
  // A composed name that ends in a folder gets no ".xxx".
  EXPECT_EQ(default_output_name("*%p", "/out/x.avi", fields()).value(), "/media/clips.v2/");
}

TEST(FileNameTemplate, AsteriskTemplateThenAviExtension) {
  // The ".xxx" ending gives the extension change something to cut; otherwise ".take1_10-100" would
  // count as the extension.
  const auto name = default_output_name("*%p%f_%t-%b", "/out/old.avi", fields());
  ASSERT_TRUE(name);
  EXPECT_EQ(path_replace_extension(*name, ".avi"), "/media/clips.v2/holiday.take1_10-100.avi");
}

}  // namespace
}  // namespace zenfir
