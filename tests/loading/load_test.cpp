/*
 * Drives load_file over media described in memory and checks what the edit holds afterwards: frame
 * table, frame rate, selection, audio format, messages and history. Each fixture test registers
 * descriptions with add, loads through load or load_with_dialog, and reads the frame table back
 * with video_at and audio_at. The load calls back into the fixture through the hooks of context_,
 * which record messages, history and dialog requests and supply the dialog's answer. The media map
 * and the message box hook are process-wide, so SetUp resets both before a test configures
 * anything. One test leaves the fixture aside and calls choose_edit_rate directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "edit/load.h"
#include "input/source_reader.h"
#include "loading/synthetic_reader.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

using test::SyntheticMedia;
using test::synthetic_files;

// The tests pick a rate by its position in this list, so the order matters: entry 0 is "*" (no
// conversion), 1 is 30000/1001, 4 is 60, 6 is 30 and 19, the last, is 1.
constexpr const char* kDefaultRates =
    "*,30000/1001,24000/1001,60000/1001,60,50,30,25,24,20,15,12,10,8,6,5,4,3,2,1";

// The channel count stays 0, so the media has no audio, and the picture keeps the default 64x48.
SyntheticMedia video(int32_t rate, int32_t scale, int32_t frames) {
  SyntheticMedia m;
  m.rate = rate;
  m.scale = scale;
  m.frames = frames;
  return m;
}

// Takes a copy, so the caller's description stays silent. The sample count depends on the sample
// rate alone, not on the picture's length: 44100 gives 88200 samples, also for a clip of 12
// frames.
SyntheticMedia with_audio(SyntheticMedia m, uint32_t sample_rate = 44100) {
  m.channels = 2;
  m.sample_rate = sample_rate;
  m.samples = sample_rate * 2;
  return m;
}

// The rate, frame count and picture size keep their defaults; only the video flag tells the reader
// that there is no picture.
SyntheticMedia audio_only(uint32_t sample_rate = 48000) {
  SyntheticMedia m = with_audio(SyntheticMedia{}, sample_rate);
  m.video = false;
  return m;
}

// Gives each test its own edit, reader table and hooks. The recorded vectors grow over a test's
// loads; a test that looks at the messages of one load clears messages_ first.
class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    synthetic_files().clear();
    set_message_box_unattended(false);
    // The hook captures this and copies the text, since a string_view need not outlive the call.
    // Answering kIdOk at once lets the load go on without a user.
    set_message_box_hook([this](std::string_view text, std::string_view, MessageStyle) {
      messages_.emplace_back(text);
      return kIdOk;
    });
    SessionGeometry geometry;
    // The limits are kept small so that tests can cross them: pictures of 1288 or 728 pixels are
    // too large, and 1000 + 100 frames overflow a table of 1024.
    geometry.max_width = 1280;
    geometry.max_height = 720;
    geometry.max_frames = 1024;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
    rates_ = parse_fps_list(kDefaultRates);
    context_.readers = &table_.table();
    // A test that changes rates_ has to assign context_.rates again, as FrameRateChoice does for
    // each of its lists.
    context_.rates = rates_;
    context_.hooks.add_to_history = [this](const std::string& path) { history_.push_back(path); };
    // Reads the member when the hook is called, so a test can change field_order_ between loads
    // without installing a new hook.
    context_.hooks.field_order = [this] { return field_order_; };
    context_.hooks.messages = boxed_user_messages();  // as the Engine hands them
    context_.hooks.choose_file = [this](LoadDialogRequest& request) -> std::optional<std::string> {
      // Stored before the answers are filled in, so requests_ shows what the load offered and not
      // what the test chose.
      requests_.push_back(request);
      // An empty answer stands for Cancel.
      if (!dialog_answer_) return std::nullopt;
      // Control ids are turned into array positions by subtracting the base id. The same holds for
      // the rate box below, whose selection is written for append and audio requests too.
      for (int id : dialog_checks_) request.options.check[id - kDialogCheckBase] = 1;
      request.options.combo[kCtlLoadOptionRate - kDialogComboBase].selected = dialog_rate_;
      return dialog_answer_;
    };
  }
  void TearDown() override {
    edit_.reset();
    // The installed hook points at this fixture; left in place, it would be called on a destroyed
    // object by the next message box in the process.
    set_message_box_hook({});
  }

  void add(const std::string& name, const SyntheticMedia& media) { synthetic_files()[name] = media; }
  // The tests rely on 1 for a load that went through and 0 for one that was refused or cancelled.
  int load(const std::string& name, uint32_t flags = 0) { return load_file(*edit_, name, flags, context_); }
  // Through the dialog with these boxes checked and this frame-rate entry chosen.
  int load_with_dialog(const std::string& name, uint32_t flags, std::vector<int> checks, int rate = 0) {
    // The answers stay set after the call, so a later load that shows the dialog gets them again
    // unless they are replaced or reset.
    dialog_answer_ = name;
    dialog_checks_ = std::move(checks);
    dialog_rate_ = rate;
    return load(name, flags | kLoadShowDialog);
  }

  // The decoded result is dereferenced without a check: frame must lie inside the edit and its
  // entry must hold a valid reference.
  SourceFrame video_at(int frame) const { return *decode_frame_ref(edit_->columns().video_ref[frame]); }
  SourceFrame audio_at(int frame) const { return *decode_frame_ref(edit_->columns().audio_ref[frame]); }
  const SourceReaderImage& media() const { return edit_->image().media; }
  // Builds the expected text from the same resource string as the program, so the tests depend on
  // message ids and arguments and not on wording.
  std::string message(int id, int a = 0, int b = 0) const { return format_string(id, a, b); }

  // Declared ahead of edit_ and context_ and therefore destroyed after them; context_.readers
  // points into it.
  test::SyntheticTable table_;
  std::unique_ptr<EditSession> edit_;
  std::vector<FrameRateEntry> rates_;
  LoadContext context_;
  std::vector<std::string> messages_;
  std::vector<std::string> history_;
  std::vector<LoadDialogRequest> requests_;
  std::optional<std::string> dialog_answer_;
  std::vector<int> dialog_checks_;
  int dialog_rate_ = 0;
  int field_order_ = 0;
};

TEST_F(Loading, OpenFillsTheFrameTable) {
  add("/m/clip.avi", with_audio(video(30, 1, 12)));
  ASSERT_EQ(load("/m/clip.avi"), 1) << (messages_.empty() ? "" : messages_[0]);
  EXPECT_TRUE(edit_->is_open());
  EXPECT_EQ(edit_->frame_count(), 12);
  EXPECT_EQ(edit_->file_path(), "/m/clip.avi");
  EXPECT_EQ(edit_->source_path(0), "/m/clip.avi");
  EXPECT_EQ(edit_->image().width, 64);
  EXPECT_EQ(edit_->image().height, 48);
  // The length of the edit is edit_->frame_count(). The count in the edit's media record is
  // expected to stay 0, even with twelve frames loaded.
  EXPECT_EQ(media().frame_count, 0);
  EXPECT_NE(media().state & kReaderAudio, 0u);
  EXPECT_NE(edit_->image().session_flags & kSessionFitWindow, 0u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(video_at(i), (SourceFrame{0, i}));
    EXPECT_EQ(audio_at(i), (SourceFrame{0, i}));
    // The cycle position repeats every five frames: frame 4 has 4, frame 5 starts again at 0 and
    // frame 11 has 1.
    EXPECT_EQ(edit_->columns().cycle_index[i], i % 5);
    EXPECT_EQ(edit_->columns().deinterlace[i], 0);
  }
  EXPECT_EQ(edit_->image().select_start, 0);
  // The selection's end is inclusive, so a full selection of 12 frames ends at 11.
  EXPECT_EQ(edit_->image().select_end, 11);
  EXPECT_EQ(history_, (std::vector<std::string>{"/m/clip.avi"}));
  EXPECT_TRUE(messages_.empty());
}

// 59.94 fps opened as 29.97 fps: every second frame without fpsnoconvert, all of them with.
TEST_F(Loading, RateConversionAndFpsNoConvert) {
  add("/m/5994.avi", video(60000, 1001, 100));
  // Entry 1 is 30000/1001, half the file's rate, so 100 source frames become 50 and edit frame 49
  // shows source frame 98.
  ASSERT_EQ(load_with_dialog("/m/5994.avi", 0, {}, 1), 1);
  EXPECT_EQ(media().video_stream.dwRate, 30000u);
  EXPECT_EQ(media().video_stream.dwScale, 1001u);
  ASSERT_EQ(edit_->frame_count(), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(video_at(i).source_frame, 2 * i) << i;
    // Audio references count in frames of the edit's rate, not of the file's, so they advance by
    // one while the video references advance by two.
    EXPECT_EQ(audio_at(i).source_frame, i) << i;
  }

  // With this setting the rate is still changed to 30000/1001 but no frame is dropped, so the same
  // 100 frames last twice as long.
  context_.settings.fpsnoconvert = true;
  ASSERT_EQ(load_with_dialog("/m/5994.avi", 0, {}, 1), 1);
  EXPECT_EQ(media().video_stream.dwRate, 30000u);
  ASSERT_EQ(edit_->frame_count(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(video_at(i).source_frame, i) << i;
}

TEST_F(Loading, FrameRateChoice) {
  struct Case {
    const char* what;
    int32_t rate, scale;
    const char* fpslist;
    int entry;  // -1: no dialog
    bool load30fps;
    uint32_t want_rate, want_scale;
    int frames;  // of a 10-frame file, at the edit's rate
  };
  // The frame counts follow from 10 * edit rate / file rate, rounded down but at least 1. Thus 30
  // to 30000/1001 gives 9.99 and so 9 frames, 25 to 30 gives 12, and 30 to 1 gives a third of a
  // frame and so 1. A whole number in the list comes out over a scale of 10000, as in 300000/10000
  // for "30", while a fraction keeps its own terms.
  const Case cases[] = {
      {"no conversion keeps the file's rate", 25, 1, kDefaultRates, 0, false, 25, 1, 10},
      {"load30fps snaps 29.97", 2997, 100, kDefaultRates, 0, true, 30000, 1001, 10},
      {"load30fps snaps 30", 30, 1, kDefaultRates, 0, true, 30000, 1001, 9},
      {"load30fps leaves 25", 25, 1, kDefaultRates, 0, true, 25, 1, 10},
      {"a chosen entry wins over load30fps", 2997, 100, kDefaultRates, 6, true, 300000, 10000, 10},
      {"\"30,*\" without dialog takes 30fps", 25, 1, "30,*", -1, false, 300000, 10000, 12},
      {"a slower rate", 30, 1, kDefaultRates, 19, false, 10000, 10000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rates_ = parse_fps_list(c.fpslist);
    context_.rates = rates_;
    context_.settings.load30fps = c.load30fps;
    // Each case overwrites the description under the same name and opens it over the edit of the
    // case before.
    add("/m/rate.avi", video(c.rate, c.scale, 10));
    // Without the dialog the first entry of the list decides: "30,*" converts to 30 fps, whereas a
    // list that begins with "*" keeps the file's rate.
    const int result = c.entry < 0 ? load("/m/rate.avi") : load_with_dialog("/m/rate.avi", 0, {}, c.entry);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(media().video_stream.dwRate, c.want_rate);
    EXPECT_EQ(media().video_stream.dwScale, c.want_scale);
    EXPECT_EQ(edit_->frame_count(), c.frames);
  }
}

// Readers may report no rate at all; the edit never ends up dividing by a zero rate.
TEST(EditRate, AMissingRateTakesTheEntryAfterNoConversion) {
  struct Case {
    const char* what;
    uint32_t rate, scale;
    const char* fpslist;
    int entry;
    bool ok;
    uint32_t want_rate, want_scale;
  };
  // The replacement is the entry that follows "*", going round to the start of the list when "*"
  // is last: in "30,*" entry 1 leads back to entry 0. A rate counts as missing when either its
  // numerator or its scale is zero. An index past the end, such as 99, behaves like entry 0 and so
  // keeps a valid 25/1.
  const Case cases[] = {
      {"no rate: the entry after no-conversion", 0, 0, kDefaultRates, 0, true, 30000, 1001},
      {"no scale: the same", 30, 0, kDefaultRates, 0, true, 30000, 1001},
      {"no-conversion second: the first entry", 0, 1, "30,*", 1, true, 300000, 10000},
      {"a chosen entry needs no replacement", 0, 0, kDefaultRates, 4, true, 600000, 10000},
      {"a list of no-conversion alone leaves no rate", 0, 0, "*", 0, false, 0, 0},
      {"an entry out of range counts as entry 0", 25, 1, kDefaultRates, 99, true, 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rates = parse_fps_list(c.fpslist);
    auto media = std::make_unique<SourceReaderImage>();
    media->video_stream.dwRate = c.rate;
    media->video_stream.dwScale = c.scale;
    EXPECT_EQ(choose_edit_rate(*media, rates, c.entry, false), c.ok);
    // After a refusal the rate is not compared, so the zeros in that row only fill the columns.
    if (!c.ok) continue;
    EXPECT_EQ(media->video_stream.dwRate, c.want_rate);
    EXPECT_EQ(media->video_stream.dwScale, c.want_scale);
  }
}

// A file that cannot replace the open edit leaves it as it was.
TEST_F(Loading, RefusedOpenKeepsTheCurrentEdit) {
  // Seven frames, against five in the files refused for their size, so that the frame count alone
  // shows which edit is open.
  add("/m/good.avi", with_audio(video(30, 1, 7)));
  SyntheticMedia narrow = video(30, 1, 5);
  narrow.width = 30;
  SyntheticMedia wide = video(30, 1, 5);
  // Just 8 pixels over the limit of 1280, as the height below is 8 over 720. Each picture breaks a
  // single limit, so both are seen to be checked.
  wide.width = 1288;
  SyntheticMedia tall = video(30, 1, 5);
  tall.height = 728;
  SyntheticMedia empty = video(30, 1, 0);
  add("/m/narrow.avi", narrow);
  add("/m/wide.avi", wide);
  add("/m/tall.avi", tall);
  add("/m/empty.avi", empty);
  add("/m/sound.wav", audio_only());
  struct Case {
    const char* path;
    std::string text;
  };
  // The refusal of a picture too large goes on with the ways to raise the limit.
  const std::string too_large = message(1006, 1280, 720) +
                                "\n\nThe largest picture is 1280x720: raise it for one run with --max-size WxH, or for "
                                "good in the system settings (width and height of section [system] in zenfir.ini).";
  // A missing file, a video of no frames and a file with sound alone all give message 1038; only
  // the size errors name the limits.
  const Case cases[] = {{"/m/missing.avi", message(1038)}, {"/m/narrow.avi", message(1007, 32, 32)},
                        {"/m/wide.avi", too_large}, {"/m/tall.avi", too_large},
                        {"/m/empty.avi", message(1038)}, {"/m/sound.wav", message(1038)}};
  // Opened once, ahead of the loop: every refusal has to leave this same edit usable for the next
  // case.
  ASSERT_EQ(load("/m/good.avi"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    messages_.clear();
    EXPECT_EQ(load(c.path), 0);
    EXPECT_EQ(messages_, (std::vector<std::string>{c.text}));
    EXPECT_TRUE(edit_->is_open());
    EXPECT_EQ(edit_->file_path(), "/m/good.avi");
    EXPECT_EQ(edit_->frame_count(), 7);
    EXPECT_EQ(edit_->source_path(0), "/m/good.avi");
    ASSERT_NE(edit_->source_reader(0), nullptr);
    // Fetching a picture shows that the old reader is still open and working, which the path and
    // frame count would not reveal.
    EXPECT_NE(source_get_frame(*edit_->source_reader(0), 3), nullptr);
    // Slot 1 must be free again, or refused files would gradually use up the limited number of
    // source files.
    EXPECT_FALSE(edit_->source_in_use(1));
  }
  // 32 × 32 is the smallest size that is accepted.
  SyntheticMedia smallest = video(30, 1, 2);
  smallest.width = smallest.height = 32;
  add("/m/small.avi", smallest);
  EXPECT_EQ(load("/m/small.avi"), 1);
  // Only the loads that succeeded enter the history; the six refused paths are absent.
  EXPECT_EQ(history_, (std::vector<std::string>{"/m/good.avi", "/m/small.avi"}));
}

TEST_F(Loading, AppendAddsFramesAndKeepsAPartialSelection) {
  add("/m/a.avi", video(30, 1, 10));
  add("/m/b.avi", video(30, 1, 4));
  ASSERT_EQ(load("/m/a.avi"), 1);
  ASSERT_EQ(load("/m/b.avi", kLoadAppend), 1);
  EXPECT_EQ(edit_->frame_count(), 14);
  // The current frame moves to the first appended one, here position 10.
  EXPECT_EQ(edit_->image().current_frame, 10);
  EXPECT_EQ(video_at(9), (SourceFrame{0, 9}));
  EXPECT_EQ(video_at(10), (SourceFrame{1, 0}));
  EXPECT_EQ(video_at(13), (SourceFrame{1, 3}));
  EXPECT_EQ(edit_->columns().cycle_index[13], 3);
  // The whole edit was selected: the selection grows with it.
  EXPECT_EQ(edit_->image().select_end, 13);

  // The selection no longer reaches over the whole edit, so the next append must leave both ends
  // alone.
  edit_->image().select_start = 2;
  edit_->image().select_end = 5;
  ASSERT_EQ(load("/m/b.avi", kLoadAppend), 1);
  EXPECT_EQ(edit_->frame_count(), 18);
  EXPECT_EQ(edit_->image().select_start, 2);
  EXPECT_EQ(edit_->image().select_end, 5);
  // Appends are not remembered.
  EXPECT_EQ(history_, (std::vector<std::string>{"/m/a.avi"}));
  EXPECT_EQ(edit_->file_path(), "/m/a.avi");
}

// The selection 5 to 14 holds ten frames. A file of 3 frames and one of 50 must both fill exactly
// those ten, with the edit staying at 30 frames and its neighbours untouched.
TEST_F(Loading, AppendIntoTheSelectionReplacesExactlyItsFrames) {
  add("/m/a.avi", video(30, 1, 30));
  add("/m/short.avi", video(30, 1, 3));
  add("/m/long.avi", video(30, 1, 50));
  for (const char* inserted : {"/m/short.avi", "/m/long.avi"}) {
    SCOPED_TRACE(inserted);
    // Opening again discards the previous round's edit, so the inserted file gets index 1 both
    // times.
    ASSERT_EQ(load("/m/a.avi"), 1);
    edit_->image().select_start = 5;
    edit_->image().select_end = 14;
    ASSERT_EQ(load_with_dialog(inserted, kLoadAppend, {kCtlLoadOptionSelection}), 1);
    EXPECT_EQ(edit_->frame_count(), 30);
    EXPECT_EQ(edit_->image().current_frame, 5);
    for (int p = 0; p < 30; ++p) {
      const bool inside = p >= 5 && p <= 14;
      EXPECT_EQ(video_at(p).file_index, inside ? 1 : 0) << p;
      if (inside) {
        // Audio counts from the start of the inserted file, and on past the end of the short one:
        // position 14 refers to frame 9 although that file has 3 frames.
        EXPECT_EQ(audio_at(p).source_frame, p - 5) << p;
      }
    }
  }
  // The open dialog offers no selection load; the append dialog does, without a rate box.
  ASSERT_GE(requests_.size(), 1u);
  const auto& append_request = requests_.back();
  EXPECT_EQ(append_request.kind, LoadKind::append);
  EXPECT_EQ(append_request.title, "追加読み込み");
  // A slot of -1 marks an option the dialog does not offer; the audio test below looks for a
  // negative value in the same sense.
  EXPECT_EQ(load_option_slots(LoadKind::open, rates_).check[kCtlLoadOptionSelection - kDialogCheckBase], -1);
  EXPECT_EQ(load_option_slots(LoadKind::open, rates_).combo[0].items.size(), rates_.size());
}

// Doubling turns 6 frames at 30000/1001 into 12 at 60000/1001, and the source frame numbers run on
// to 11.
TEST_F(Loading, DoubleRateAlternatesTheFieldModes) {
  add("/m/i.avi", video(30000, 1001, 6));
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    field_order_ = order;
    ASSERT_EQ(load_with_dialog("/m/i.avi", 0, {kCtlLoadOptionDoubleRate}), 1);
    ASSERT_EQ(edit_->frame_count(), 12);
    EXPECT_EQ(media().video_stream.dwRate, 60000u);
    for (int i = 0; i < 12; ++i) {
      // The two modes alternate from frame to frame, and the field order decides which comes
      // first: order 0 gives 3, 2, 3 and order 1 gives 2, 3, 2.
      const int expected = (order + i) % 2 == 0 ? 3 : 2;
      EXPECT_EQ(edit_->columns().deinterlace[i], expected) << i;
      EXPECT_EQ(video_at(i).source_frame, i) << i;
    }
  }
}

TEST_F(Loading, TheFullFrameTableKeepsWhatFits) {
  add("/m/a.avi", video(30, 1, 1000));
  add("/m/b.avi", video(30, 1, 100));
  ASSERT_EQ(load("/m/a.avi"), 1);
  ASSERT_EQ(load("/m/b.avi", kLoadAppend), 1);
  EXPECT_EQ(edit_->frame_count(), 1024);
  EXPECT_EQ(messages_, (std::vector<std::string>{message(1008, 1024)}));
  // 1024 - 1000 leaves room for 24 frames, so the last position holds frame 23 of the appended
  // file.
  EXPECT_EQ(video_at(1023), (SourceFrame{1, 23}));

  // A full table takes nothing more, but the load itself went through.
  messages_.clear();
  ASSERT_EQ(load("/m/b.avi", kLoadAppend), 1);
  EXPECT_EQ(edit_->frame_count(), 1024);
  EXPECT_EQ(messages_, (std::vector<std::string>{message(1008, 1024)}));
}

TEST_F(Loading, AudioLoadReplacesTheEditsAudio) {
  add("/m/v.avi", with_audio(video(30, 1, 20), 44100));
  add("/m/sound.wav", audio_only(48000));
  std::string remembered;
  // Captures a local by reference, so the hook may only be called while this test body runs.
  context_.hooks.remember_audio_extension = [&](const std::string& ext) { remembered = ext; };
  ASSERT_EQ(load("/m/v.avi"), 1);
  // The sound file takes slot 1 and every audio reference moves to it, while the video references
  // stay with file 0. The edit's wave format changes to 48000 Hz with it.
  ASSERT_EQ(load("/m/sound.wav", kLoadAudio), 1);
  EXPECT_EQ(edit_->frame_count(), 20);
  EXPECT_EQ(media().wave.nSamplesPerSec, 48000u);
  EXPECT_NE(media().state & kReaderAudio, 0u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(video_at(i), (SourceFrame{0, i}));
    EXPECT_EQ(audio_at(i), (SourceFrame{1, i}));
  }
  EXPECT_EQ(remembered, ".wav");
  EXPECT_EQ(history_, (std::vector<std::string>{"/m/v.avi"}));

  // Into a selection only the selected frames change.
  edit_->image().select_start = 4;
  edit_->image().select_end = 7;
  // The second sound file takes slot 2, and its frame 0 lands on the first selected position, 4.
  // Frames 3 and 8, just outside the selection, keep the earlier file.
  ASSERT_EQ(load_with_dialog("/m/sound.wav", kLoadAudio, {kCtlLoadOptionSelection}), 1);
  EXPECT_EQ(audio_at(3), (SourceFrame{1, 3}));
  EXPECT_EQ(audio_at(4), (SourceFrame{2, 0}));
  EXPECT_EQ(audio_at(7), (SourceFrame{2, 3}));
  EXPECT_EQ(audio_at(8), (SourceFrame{1, 8}));
  const auto& request = requests_.back();
  EXPECT_EQ(request.kind, LoadKind::audio);
  EXPECT_EQ(request.title, "音声読み込み");
  EXPECT_EQ(request.filter_kind, 2);
  EXPECT_LT(request.options.check[kCtlLoadOptionDoubleRate - kDialogCheckBase], 0);

  // A file without audio cannot be the edit's audio.
  messages_.clear();
  add("/m/silent.avi", video(30, 1, 20));
  EXPECT_EQ(load("/m/silent.avi", kLoadAudio), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{message(1003)}));
}

TEST_F(Loading, AppendingSilentVideoDropsTheEditsAudio) {
  add("/m/v.avi", with_audio(video(30, 1, 5)));
  add("/m/silent.avi", video(30, 1, 5));
  add("/m/other.avi", with_audio(video(30, 1, 5), 48000));
  ASSERT_EQ(load("/m/v.avi"), 1);
  // This file has 48000 Hz audio, while the edit opened with 44100 Hz and keeps that.
  ASSERT_EQ(load("/m/other.avi", kLoadAppend), 1);
  // The appended file delivers the edit's audio format.
  EXPECT_EQ(edit_->source_file(1).reader.wave.nSamplesPerSec, 44100u);
  EXPECT_NE(media().state & kReaderAudio, 0u);
  ASSERT_EQ(load("/m/silent.avi", kLoadAppend), 1);
  // One file without audio is enough to clear the flag for the whole edit, though both earlier
  // files have sound.
  EXPECT_EQ(media().state & kReaderAudio, 0u);
}

TEST_F(Loading, AppendReusesFilesNoFrameUses) {
  add("/m/a.avi", video(30, 1, 4));
  ASSERT_EQ(load("/m/a.avi"), 1);
  edit_->image().select_start = 0;
  edit_->image().select_end = 3;
  // Every append over the whole selection leaves the previous file unused.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(load_with_dialog("/m/a.avi", kLoadAppend, {kCtlLoadOptionSelection}), 1) << i;
  EXPECT_TRUE(messages_.empty());

  // With 64 files in use the next append is refused and the edit keeps its frames.
  ASSERT_EQ(load("/m/a.avi"), 1);
  // The open took one slot, so counting from 1 fills exactly the rest. 64 files of 4 frames make
  // 256 frames, well below the table's 1024, so only the file limit can refuse the next append.
  for (int i = 1; i < kMaxSourceFiles; ++i) ASSERT_EQ(load("/m/a.avi", kLoadAppend), 1);
  const int frames = edit_->frame_count();
  EXPECT_EQ(load("/m/a.avi", kLoadAppend), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{message(1005, 64)}));
  EXPECT_EQ(edit_->frame_count(), frames);
}

TEST_F(Loading, DialogCancelAndProjects) {
  add("/m/a.avi", video(30, 1, 4));
  ASSERT_EQ(load("/m/a.avi"), 1);
  // Cancel: nothing happens.
  dialog_answer_.reset();
  // An empty name brings up the dialog even without kLoadShowDialog, with the open edit's path as
  // the proposal.
  EXPECT_EQ(load("", 0), 0);
  EXPECT_EQ(edit_->frame_count(), 4);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].proposal, "/m/a.avi");
  EXPECT_TRUE(requests_[0].title.empty());

  // A project chosen in the open dialog is handed to project loading.
  std::vector<std::pair<std::string, uint32_t>> projects;
  context_.hooks.load_project = [&](const std::string& path, uint32_t flags) {
    projects.emplace_back(path, flags);
    return true;
  };
  // The upper-case extension has to be recognised as well. With kLoadProject, as in the next load,
  // the path reaches the hook without the dialog. Neither name is known to the synthetic reader,
  // so success can come only from the hook.
  EXPECT_EQ(load_with_dialog("/m/work.ZFP", 0, {}), 1);
  EXPECT_EQ(load("/m/other.zfp", kLoadProject), 1);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].first, "/m/work.ZFP");
  EXPECT_EQ(projects[1].first, "/m/other.zfp");
  EXPECT_EQ(edit_->frame_count(), 4);

  // While output runs nothing is loaded.
  edit_->image().session_flags |= kSessionBusy;
  EXPECT_EQ(load("/m/a.avi", kLoadAppend), 0);
  EXPECT_EQ(edit_->frame_count(), 4);
  edit_->image().session_flags &= ~kSessionBusy;
}

TEST_F(Loading, TemporaryProfileForANewEdit) {
  add("/m/a.avi", video(30, 1, 4));
  context_.hooks.current_profile = [] { return std::string("標準"); };
  std::vector<std::string> created;
  int compression_loads = 0;
  context_.hooks.create_temporary_profile = [&](const std::string& name) {
    created.push_back(name);
    return true;
  };
  context_.hooks.load_compression_settings = [&](EditSession&) { ++compression_loads; };
  // With tempconfig off the edit takes the current profile's name and no temporary profile is
  // asked for.
  ASSERT_EQ(load("/m/a.avi"), 1);
  EXPECT_EQ(edit_->profile_name(0), "標準");
  EXPECT_TRUE(created.empty());

  context_.settings.tempconfig = true;
  ASSERT_EQ(load("/m/a.avi"), 1);
  EXPECT_EQ(edit_->profile_name(0), "#temp0");
  EXPECT_EQ(created, (std::vector<std::string>{"#temp0"}));
  // Counted over both loads, so the compression settings were loaded just for the temporary
  // profile.
  EXPECT_EQ(compression_loads, 1);

  // The temporary profile could not be made: the edit keeps the current name.
  context_.hooks.create_temporary_profile = [](const std::string&) { return false; };
  ASSERT_EQ(load("/m/a.avi"), 1);
  EXPECT_EQ(edit_->profile_name(0), "標準");
}

TEST_F(Loading, AppendWithoutAnEditOpensIt) {
  add("/m/a.avi", video(30, 1, 4));
  add("/m/sound.wav", audio_only());
  // Audio needs an edit to go into and is refused without one, whereas an append falls back to a
  // plain open and even sets the file path.
  EXPECT_EQ(load("/m/sound.wav", kLoadAudio), 0);
  EXPECT_FALSE(edit_->is_open());
  ASSERT_EQ(load("/m/a.avi", kLoadAppend), 1);
  EXPECT_TRUE(edit_->is_open());
  EXPECT_EQ(edit_->file_path(), "/m/a.avi");
  EXPECT_EQ(edit_->frame_count(), 4);
}

TEST_F(Loading, ARelativeNameIsKeptAsAFullPath) {
  test::TempDir folder;
  // The file on disk is empty; its media comes from the synthetic description added below.
  test::write_file(folder.path() / "rel.avi", "");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  // The key is built from current_path() and not from folder.path(), because the two may be
  // spelled differently where the temporary folder is reached through a symbolic link.
  add((std::filesystem::current_path() / "rel.avi").string(), video(30, 1, 3));
  const int result = load("rel.avi");
  // The working directory belongs to the whole process and is restored before the first ASSERT,
  // which would leave the function on failure.
  std::filesystem::current_path(previous);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(std::filesystem::path(std::string(edit_->file_path())).is_absolute(), true);
  EXPECT_EQ(std::filesystem::path(std::string(edit_->file_path())).filename(), "rel.avi");
  EXPECT_EQ(history_.back(), edit_->file_path());
}

}  // namespace
}  // namespace zenfir
