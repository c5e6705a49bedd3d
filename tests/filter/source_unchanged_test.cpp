// When the chain says it leaves a frame's source image alone, the output takes the decoded
// bitmap as it is; every setting that changes the picture must make it say no.

#include <functional>

#include "chain_fixture.h"

namespace zenfir::test {
namespace {

using SourceUnchanged = ChainFixture;

// Any frame with a following one would do, since one case changes the next frame's column. The
// source pattern makes its top row 300.
constexpr int kFrame = 3;

// The set-up is stored as a function because it looks up filters by name, which works only after
// the loop has registered them for that case.
struct Case {
  const char* what;
  std::function<void()> set_up;
  bool unchanged;
};

TEST_F(SourceUnchanged, OnlyAChainThatDoesNothingLeavesTheSourceAlone) {
  // Captures the fixture so that the table's set-up functions and the loop below can share it.
  auto set_active = [this](const char* name, bool on) { filter_chain().set_filter_active(named(name), on); };
  const Case cases[] = {
      {"no active filter", [] {}, true},
      {"a plug-in filter is on", [&] { set_active("A", true); }, false},
      {"an audio filter is on", [&] { set_active("Aud", true); }, true},
      {"a built-in that changes the picture is on", [&] { set_active("シャープフィルタ", true); }, false},
      {"a built-in whose settings change nothing is on",
       [&] {
         // Switching the filter on is not enough to make the chain say no: its settings are judged
         // too, and at strength 0 it changes nothing.
         set_active("シャープフィルタ", true);
         named("シャープフィルタ").track_store[0] = 0;  // strength 0
       },
       true},
      {"an own-input built-in is on", [&] { set_active("ノイズ除去(時間軸)フィルタ", true); }, false},
      {"clipping is on", [&] { set_active("クリッピング＆リサイズ", true); }, false},
      {"a resize size is chosen", [this] { named("サイズの変更").track_store[0] = 1; }, false},
      {"the resize item is none", [this] { named("サイズの変更").track_store[0] = 0; }, true},
      {"global mode odd", [] { filter_table().deinterlace_filter()->track_store[0] = 1; }, false},
      {"global mode of a removed plug-in", [] { filter_table().deinterlace_filter()->track_store[0] = 50; }, false},
      {"per-frame reversed fields", [this] { edit_->columns().deinterlace[kFrame] = DEINTERLACE_REVERSED; }, false},
      {"per-frame double", [this] { edit_->columns().deinterlace[kFrame] = DEINTERLACE_DOUBLED; }, false},
      {"another frame reversed", [this] { edit_->columns().deinterlace[kFrame + 1] = DEINTERLACE_REVERSED; }, true},
      {"a pasted image", [this] { edit_->columns().image_slot[kFrame] = 1; }, false},
  };
  // Cases must not leak into each other. "another frame reversed" expects yes straight after a
  // case that doubled kFrame itself, so it relies on start() giving clean columns.
  for (const Case& c : cases) {
    start({fake("A"), fake("Aud", FF_AUDIO)});
    // Both fakes are switched off explicitly, so that only what the case sets up can change the
    // answer.
    set_active("A", false);
    set_active("Aud", false);
    c.set_up();
    EXPECT_EQ(filter_chain().leaves_source_unchanged(*edit_, kFrame), c.unchanged) << c.what;
    if (c.unchanged) {
      // And the run agrees: the image is the source pattern of the frame.
      const void* image = run(kFrame);
      ASSERT_NE(image, nullptr) << c.what;
      // The pattern is the frame number times 100 plus the row, so frame 3 has 300 at the top left
      // and 300 + kHeight - 1 at the bottom right. Checking opposite corners would show a shifted
      // or flipped image.
      EXPECT_EQ(luma(image, 0, 0), kFrame * 100) << c.what;
      EXPECT_EQ(luma(image, kWidth - 1, kHeight - 1), kFrame * 100 + kHeight - 1) << c.what;
    }
    shutdown_filters();
  }
}

TEST_F(SourceUnchanged, TheFramesOwnProfileIsJudged) {
  // A per-frame profile switches a filter on for frame 5 only.
  start({fake("A")});
  filter_chain().set_filter_active(named("A"), false);
  std::vector<int> made_current;
  // Stands in for the profile switch, which has to happen before the filters are judged. It
  // records each frame asked for, so the test can see the calls as well as the answers.
  filter_chain().hooks().make_profile_current = [&](EditSession&, int frame) {
    made_current.push_back(frame);
    // Written for each frame and not only for 5, so that the filter is off again when frame 6 is
    // judged.
    FilterTable::set_active_flag(named("A"), frame == 5);
  };
  EXPECT_TRUE(filter_chain().leaves_source_unchanged(*edit_, 4));
  EXPECT_FALSE(filter_chain().leaves_source_unchanged(*edit_, 5));
  EXPECT_TRUE(filter_chain().leaves_source_unchanged(*edit_, 6));
  // One switch per question, in the order asked.
  EXPECT_EQ(made_current, (std::vector<int>{4, 5, 6}));
}

TEST_F(SourceUnchanged, NoSourceHookNoPassThrough) {
  start({fake("A")});
  filter_chain().set_filter_active(named("A"), false);
  // Without this hook there is no source image to hand on, so the answer is no even though no
  // filter is active.
  filter_chain().hooks().source_image = nullptr;
  EXPECT_FALSE(filter_chain().leaves_source_unchanged(*edit_, kFrame));
  // The hook is still null here, so this covers a closed session together with a missing source.
  edit_->image().session_flags &= ~kSessionOpen;
  EXPECT_FALSE(filter_chain().leaves_source_unchanged(*edit_, kFrame));
}

}  // namespace
}  // namespace zenfir::test
