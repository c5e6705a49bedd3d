// The timestamp-to-frame rule of the catch-all reader on synthetic timestamp tables.

#include <gtest/gtest.h>

#include <vector>

#include "input/lavf_timeline.h"

namespace zenfir {
namespace {

std::vector<PictureStamp> stamps_of(const std::vector<int64_t>& pts, int64_t duration, int key_every) {
  std::vector<PictureStamp> stamps;
  for (std::size_t i = 0; i < pts.size(); ++i)
    stamps.push_back({pts[i], duration, key_every > 0 && i % static_cast<std::size_t>(key_every) == 0});
  return stamps;
}

struct CfrCase {
  const char* what;
  Ratio time_base;
  Ratio stated_rate;
  std::vector<int64_t> pts;  // in presentation order
};

// Constant-rate streams map one to one however their container rounds the timestamps.
TEST(LavfTimeline, ConstantRateMapsOneToOne) {
  std::vector<CfrCase> cases = {
      {"exact 25 fps", {1, 25}, {25, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"29.97 fps in milliseconds", {1, 1000}, {30000, 1001}, {0, 33, 67, 100, 133, 167, 200, 234, 267, 300}},
      {"90 kHz with an offset start", {1, 90000}, {25, 1}, {126000, 129600, 133200, 136800, 140400}},
      {"no stated rate", {1, 1000}, {}, {0, 40, 80, 120, 160, 200}},
      {"negative start (edit list)", {1, 12800}, {25, 1}, {-1024, -512, 0, 512, 1024}},
  };
  // 10,000 frames of 30000/1001 in milliseconds: rounding never accumulates.
  CfrCase longer{"long 29.97 fps in milliseconds", {1, 1000}, {30000, 1001}, {}};
  for (int i = 0; i < 10000; ++i) longer.pts.push_back((static_cast<int64_t>(i) * 1001 + 15) / 30);
  cases.push_back(longer);

  for (const CfrCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Ratio candidates[] = {c.stated_rate};
    // Shuffled into decode order: the timeline sorts.
    auto stamps = stamps_of(c.pts, 0, 3);
    if (stamps.size() > 3) std::swap(stamps[1], stamps[3]);
    const auto t = FrameTimeline::build(stamps, c.time_base, candidates);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->one_to_one());
    EXPECT_EQ(t->slot_count(), static_cast<int32_t>(c.pts.size()));
    for (int32_t k = 0; k < t->slot_count(); ++k) {
      ASSERT_EQ(t->picture_of_slot(k), static_cast<std::size_t>(k)) << "slot " << k;
      ASSERT_EQ(t->pts_of(t->picture_of_slot(k)), c.pts[static_cast<std::size_t>(k)]);
    }
    // Past the end: the last picture.
    EXPECT_EQ(t->picture_of_slot(t->slot_count() + 5), c.pts.size() - 1);
  }
}

// A stream at 12.5 fps for 4 pictures then 25 fps, stated as 25 fps: the slow part
// shows each picture twice; a stream that skips a picture shows the one before.
TEST(LavfTimeline, VariableRateRepeatsAndDrops) {
  const Ratio tb{1, 1000};
  const Ratio rate[] = {{25, 1}};
  const std::vector<int64_t> pts = {0, 80, 160, 240, 320, 360, 400, 440};
  const auto t = FrameTimeline::build(stamps_of(pts, 40, 4), tb, rate);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->one_to_one());
  EXPECT_EQ(t->rate(), (Ratio{25, 1}));
  // Slots at 0, 40, 80 ... 440 ms; the last picture lasts 40 ms, to 480 ms.
  const std::vector<std::size_t> expected = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7};
  ASSERT_EQ(t->slot_count(), static_cast<int32_t>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(t->picture_of_slot(static_cast<int32_t>(k)), expected[k]) << k;

  // A part at 50 fps in a 25 fps stream: pictures between slot middles are dropped.
  const std::vector<int64_t> mixed = {0, 40, 80, 120, 160, 200, 220, 240, 260, 280};
  const auto m = FrameTimeline::build(stamps_of(mixed, 20, 5), tb, rate);
  ASSERT_TRUE(m);
  const std::vector<std::size_t> shown = {0, 1, 2, 3, 4, 6, 8, 9};
  ASSERT_EQ(m->slot_count(), static_cast<int32_t>(shown.size()));
  for (std::size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(m->picture_of_slot(static_cast<int32_t>(k)), shown[k]) << k;
}

// A stated rate the timestamps contradict loses to a rate under which every picture
// keeps its own frame.
TEST(LavfTimeline, TimestampsOverruleAStatedRate) {
  std::vector<int64_t> fast;
  for (int i = 0; i < 20; ++i) fast.push_back(i * 20);
  const Ratio rate[] = {{25, 1}};
  const auto f = FrameTimeline::build(stamps_of(fast, 20, 0), {1, 1000}, rate);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->one_to_one());
  EXPECT_EQ(f->rate(), (Ratio{50, 1}));
  EXPECT_EQ(f->slot_count(), 20);
}

TEST(LavfTimeline, KeyframesAndTimestampLookup) {
  const Ratio tb{1, 25};
  const Ratio rate[] = {{25, 1}};
  const auto t = FrameTimeline::build(stamps_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 4), tb, rate);
  ASSERT_TRUE(t);
  const std::vector<std::size_t> key_before = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8};
  for (std::size_t i = 0; i < key_before.size(); ++i) EXPECT_EQ(t->keyframe_at_or_before(i), key_before[i]);
  EXPECT_EQ(t->picture_of_pts(7), std::optional<std::size_t>(7));
  EXPECT_EQ(t->picture_of_pts(70), std::nullopt);

  // A stream whose first pictures are not keyframes: the search falls back to 0.
  std::vector<PictureStamp> late{{0, 1, false}, {1, 1, false}, {2, 1, true}, {3, 1, false}};
  const auto l = FrameTimeline::build(late, tb, rate);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->keyframe_at_or_before(1), 0u);
  EXPECT_EQ(l->keyframe_at_or_before(3), 2u);
}

// The leading pictures of an open group at the start of a cut stream (stored after the
// first keyframe, shown before it) are no frames; pictures stored before the first
// keyframe stay.
TEST(LavfTimeline, LeadingPicturesOfACutOpenGroupAreDropped) {
  const Ratio tb{1, 25};
  const Ratio rate[] = {{25, 1}};
  // Decode order: I3 B1 B2 P6 B4 B5.
  const std::vector<PictureStamp> cut{{3, 1, true}, {1, 1, false}, {2, 1, false},
                                      {6, 1, false}, {4, 1, false}, {5, 1, false}};
  const auto t = FrameTimeline::build(cut, tb, rate);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->picture_count(), 4u);
  EXPECT_EQ(t->first_pts(), 3);
  EXPECT_EQ(t->picture_of_pts(1), std::nullopt);
  EXPECT_EQ(t->picture_of_pts(6), std::optional<std::size_t>(3));

  const std::vector<PictureStamp> unflagged_start{{0, 1, false}, {2, 1, true}, {1, 1, false}, {3, 1, false}};
  const auto u = FrameTimeline::build(unflagged_start, tb, rate);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->picture_count(), 3u);  // 0 stays, 1 (stored after the key) goes
  EXPECT_EQ(u->picture_of_pts(0), std::optional<std::size_t>(0));
}

// Implausible or overflowing inputs give a bounded timeline or none.
TEST(LavfTimeline, HostileTimestamps) {
  EXPECT_FALSE(FrameTimeline::build({}, {1, 25}, {}));
  EXPECT_FALSE(FrameTimeline::build(stamps_of({0, 1}, 1, 1), {0, 25}, {}));

  struct Case {
    const char* what;
    std::vector<int64_t> pts;
    Ratio time_base;
    Ratio stated;
  };
  const std::vector<Case> cases = {
      {"extreme span", {INT64_MIN + 1, 0, INT64_MAX}, {1, 1000}, {25, 1}},
      {"tick-rate stated as the frame rate", {0, 3600, 7200, 10800}, {1, 90000}, {90000, 1}},
      {"duplicated stamps", {5, 5, 5, 6, 6}, {1, 25}, {25, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ratio rate[] = {c.stated};
    const auto t = FrameTimeline::build(stamps_of(c.pts, 0, 1), c.time_base, rate);
    ASSERT_TRUE(t);
    EXPECT_GE(t->slot_count(), 1);
    EXPECT_LE(t->slot_count(), kMaxTimelineFrames);
    EXPECT_TRUE(t->rate().valid());
    EXPECT_LE(t->rate().num, INT32_MAX);
    EXPECT_LE(t->rate().den, INT32_MAX);
    for (int32_t k : {0, 1, t->slot_count() - 1, t->slot_count()}) EXPECT_LT(t->picture_of_slot(k), t->picture_count());
  }
}

// Stamps that every rate turns into mostly repeated pictures are no timing: a time base of
// 2^31 seconds a tick (one changed byte of a header) would make millions of frames of three.
TEST(LavfTimeline, StampsThatNoRateFitsAreRefused) {
  const Ratio stated[] = {{25, 1}};
  EXPECT_FALSE(FrameTimeline::build(stamps_of({0, 1, 2}, 0, 1), {INT32_MAX, 1}, stated));
  EXPECT_FALSE(FrameTimeline::build(stamps_of({0, 1, 2}, 0, 1), {INT32_MAX, 25}, stated));
  // ... and of 2^-31 seconds a tick: eleven pictures in the first 1/25 s.
  EXPECT_FALSE(FrameTimeline::build(stamps_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 1), {1, INT32_MAX}, stated));
  // A real pause of a few frames' length still fits.
  const auto t = FrameTimeline::build(stamps_of({0, 1, 2, 40}, 0, 1), {1, 25}, stated);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->slot_count(), 41);
}

}  // namespace
}  // namespace zenfir
