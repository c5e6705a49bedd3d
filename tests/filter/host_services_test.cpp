/*
 * Calls the host service table as a filter would and compares the answers with the state left in
 * the edit. Apart from the slot check, a case first runs start(), which opens a ten-frame edit and
 * registers the built-ins ahead of the fakes. The source gives pixel (0, 0) of frame n the luma n
 * * 100 and a logging fake adds 1, so the expected pixel values follow from those two. The service
 * table, filter table and chain are shared by the whole process, so whatever a case plugs into
 * them must outlive its use there.
 */
#include "chain_fixture.h"
#include "color/color_services.h"
#include "filter/host_services.h"
#include "platform/settings.h"

namespace zenfir::test {
namespace {

using HostServices = ChainFixture;

TEST(HostServiceTable, EverySlotHoldsAFunction) {
  const HOST_SERVICES* services = host_services();
  // The table is read as a plain array of pointers, which works only while the struct has no
  // padding and no other kind of member; the size assertion below pins that.
  const auto* slots = reinterpret_cast<void* const*>(services);
  static_assert(sizeof(HOST_SERVICES) == HOST_SERVICES_SLOTS * sizeof(void*));
  for (int i = 0; i < HOST_SERVICES_SLOTS; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(HostServices, EditAndFrameAccess) {
  start({fake("A")});
  HOST_SERVICES* s = host_services();
  ZF_EDIT e = edit_.get();
  EXPECT_EQ(s->host_frame_count(e), kFrames);
  EXPECT_EQ(s->host_set_current_frame(e, -5), 0);
  EXPECT_EQ(s->host_set_current_frame(e, kFrames + 10), kFrames - 1);
  EXPECT_EQ(s->host_profile_name(e, 96), nullptr);
  EXPECT_EQ(s->host_column(e, 2), nullptr);
  int32_t file = 0, frame = 0;
  // 16777215 is 2^24 - 1, and the expected answer splits it as 1 * 2^24 - 1, so the frame part can
  // come out negative.
  s->host_decode_ref(e, 16777215u, &file, &frame);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(frame, -1);
  edit_->columns().flags[3] = 0xF5;
  edit_->columns().flags[4] = 0x02;
  edit_->columns().video_ref[4] = 77;
  EXPECT_TRUE(s->host_copy_picture(e, 3, 4));
  // The target keeps its own low bits, 0xF5 & 0x0F = 0x05, and does not take over the 0x02 of
  // frame 4.
  EXPECT_EQ(edit_->columns().flags[3], 0x05);
  EXPECT_EQ(edit_->columns().video_ref[3], 77u);
  FRAME_RECORD r{};
  EXPECT_TRUE(s->host_entry_get(e, 3, &r));
  EXPECT_EQ(r.flags, 0x05);
  EXPECT_FALSE(s->host_entry_get(e, -1, &r));
}

TEST_F(HostServices, SourceInfoChecksItsFileIndex) {
  start({fake("A")});
  HOST_SERVICES* s = host_services();
  ZF_EDIT e = edit_.get();
  MEDIA_INFO info{};
  for (int index : {-1, 64, 1 << 24, 1}) EXPECT_FALSE(s->host_source_info(e, &info, index)) << index;
  EXPECT_FALSE(s->host_source_info(e, nullptr, 0));
}

TEST_F(HostServices, ProfileRenameAndCloseGuardTheirArguments) {
  start({fake("A")});
  HOST_SERVICES* s = host_services();
  ZF_EDIT e = edit_.get();
  // Indexes outside 0..95 and names that cannot become a file name are refused.
  EXPECT_FALSE(s->host_set_profile_name(e, 96, "Night"));
  EXPECT_FALSE(s->host_set_profile_name(e, -1, "Night"));
  EXPECT_FALSE(s->host_set_profile_name(e, 2, "a/b"));
  EXPECT_FALSE(s->host_set_profile_name(e, 2, ""));
  EXPECT_FALSE(s->host_set_profile_name(e, 2, nullptr));
  EXPECT_EQ(edit_->profile_name(2), "");
  // Frame 0 uses profile 0: renaming profile 2 changes only the name.
  EXPECT_TRUE(s->host_set_profile_name(e, 2, "Night"));
  EXPECT_EQ(edit_->profile_name(2), "Night");
  EXPECT_TRUE(s->host_set_profile_name(e, 2, "Night"));
  EXPECT_TRUE(s->host_set_profile_name(e, 95, "Last"));

  edit_->image().session_flags |= 0x10;  // an output runs
  EXPECT_FALSE(s->host_close(e));
  EXPECT_TRUE(edit_->is_open());
  edit_->image().session_flags &= ~0x10u;
  // The fixture's unique_ptr still owns the edit after a successful close, so is_open() can be
  // asked afterwards.
  EXPECT_TRUE(s->host_close(e));
  EXPECT_FALSE(edit_->is_open());
  EXPECT_FALSE(s->host_close(nullptr));
}

TEST_F(HostServices, ImagesThroughTheChain) {
  start({fake("A"), fake("B")});
  // The conversions of the output image come from the colour layer, as at start-up.
  install_color_host_services(host_services_for_update());
  HOST_SERVICES* s = host_services();
  ZF_EDIT e = edit_.get();
  FILTER* b = &named("B").table;
  FILTER_FRAME_INFO fi{};
  fi.flags = 0xFFFF;  // cleared by the service
  YC48_PIXEL* up_to = s->host_image_up_to(b, e, 2, &fi);
  ASSERT_NE(up_to, nullptr);
  EXPECT_EQ(up_to[0].y, 201);  // source + A, without B
  EXPECT_EQ(fi.width, kWidth);
  EXPECT_EQ(fi.flags & 0xFFFF, 0u);
  YC48_PIXEL* before = s->host_image_before_filters(e, 2);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before[0].y, 200);
  int32_t w = 0, h = 0;
  // A null pixel pointer asks for the size alone and still succeeds.
  EXPECT_TRUE(s->host_output_image(e, 1, nullptr, &w, &h));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_EQ(s->host_image_up_to(b, nullptr, 2, nullptr), nullptr);
}

TEST_F(HostServices, ImageAllocFreesOnlyItsOwnImages) {
  start({});
  HOST_SERVICES* s = host_services();
  YC48_PIXEL* image = s->host_image_alloc();
  ASSERT_NE(image, nullptr);
  // Rows are 64 + 8 pixels apart, so the last visible pixel has the index 31 * 72 + 39 = 2271.
  image[(kHeight - 1) * (64 + 8) + kWidth - 1].y = 1;  // inside the allocation
  YC48_PIXEL foreign{};
  EXPECT_FALSE(s->host_image_free(&foreign));
  EXPECT_TRUE(s->host_image_free(image));
  EXPECT_FALSE(s->host_image_free(image));
}

TEST_F(HostServices, SystemInfoAndSettingsUnderTheFilterKey) {
  start({fake("A")});
  HOST_SERVICES* s = host_services();
  HOST_SYSTEM_INFO info{};
  EXPECT_TRUE(s->host_system_info(edit_.get(), &info));
  EXPECT_STREQ(info.version, "0.99k2");
  EXPECT_EQ(info.build_number, 9934);
  EXPECT_EQ(info.buffer_width, 72);
  EXPECT_EQ(info.line_bytes, 72 * 6);
  EXPECT_EQ(info.filter_count, filter_table().count());
  EXPECT_TRUE(info.info_flags & SYSTEM_INFO_EDIT_OPEN);
  // The services are given a pointer to this local, so the last line of the case has to detach it
  // before it goes out of scope.
  IniFile ini;
  configure_host_services({.settings = &ini});
  FILTER* a = &named("A").table;
  EXPECT_EQ(s->host_ini_set_int(a, "level", 12), 12);
  EXPECT_EQ(ini.get_int("A", "level", 0), 12);
  EXPECT_EQ(s->host_ini_get_int(a, "level", 0), 12);
  std::string long_text(400, 'x');
  EXPECT_TRUE(s->host_ini_set_text(a, "t", long_text.c_str()));
  char buffer[260];
  EXPECT_TRUE(s->host_ini_get_text(a, "t", buffer, ""));
  EXPECT_EQ(std::strlen(buffer), 259u);
  FILTER stranger{};
  EXPECT_EQ(s->host_ini_get_int(&stranger, "level", -3), -3);
  configure_host_services({});
}

TEST_F(HostServices, CacheServicesOfAFilter) {
  start({own_input("S")});
  HOST_SERVICES* s = host_services();
  FILTER* fp = &named("S").table;
  int32_t w = 0, h = 0;
  YC48_PIXEL* image = s->host_cached_image_sized(fp, edit_.get(), 4, &w, &h);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[0].y, 400);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(s->host_cached_image(fp, edit_.get(), 4), image);
  // 2^30 * 2^30 is 2^60 pixels for a single frame, which wraps to 0 in 32 bits; the request must
  // be refused, not granted as a small block.
  EXPECT_EQ(s->host_cache_size(fp, 0x40000000, 0x40000000, 4, 0), ZF_FALSE);
}

}  // namespace
}  // namespace zenfir::test
