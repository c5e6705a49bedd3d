// The compression dialogs driven by a scripted user: what the controls show, how the
// typed values are stored, and that Cancel leaves everything as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/codec_table.h"
#include "output/compression_dialogs.h"
#include "output/video_encoder_lavc.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

// Runs the compression dialogs without a screen: a scripted user stands in for the dialog runner,
// edits the slots and answers OK or Cancel, and the tests then look at the record, the codec table
// and the templates that were opened. A test hands its scripts to play() before it opens a dialog.
// The runner gives a script a working copy of the slots and the dialog's hook, and the script has
// to call that hook after a change for the dialog to react to it. Entries of the table keep flags
// and settings, so dialogs opened in one test share them.
uint32_t code(const char* text) { return fourcc_from_text(text); }

// The user: told the template, acts on the slots through the hook, answers OK or Cancel.
using Script = std::function<int(const DialogTemplate&, DialogSlots&, const DialogCommandHook&)>;

class CompressionDialogs : public testing::Test {
 protected:
  void SetUp() override {
    table_.enumerate(nullptr, probe_lavc_encoder);
    table_.set_messages(boxed_user_messages());  // as the Engine hands them
  }
  // The runner captures the fixture and a message box hook may capture a test's local, so both are
  // replaced by empty functions before those objects go away.
  void TearDown() override {
    set_dialog_runner({});
    set_message_box_hook({});
  }

  // Each dialog opened takes the next script; the slots seen are kept.
  void play(std::vector<Script> scripts) {
    scripts_ = std::move(scripts);
    set_dialog_runner([this](const DialogTemplate& t, DialogSlots& slots, std::string_view title,
                             const DialogCommandHook& hook) {
      // Recorded before a script is taken, so a dialog that opens with no script left still shows
      // up here; it is cancelled without a call to its hook.
      opened_.push_back(t.name);
      titles_.emplace_back(title);
      if (scripts_.empty()) return kDialogCancel;
      // Copied out and removed before it runs, because a script can press a button that opens
      // another dialog: the runner is then entered again and has to find the next script at the
      // front.
      Script script = scripts_.front();
      scripts_.erase(scripts_.begin());
      DialogSlots working = slots;
      // Lets the dialog prepare its controls before the script looks at them; the hook's answer
      // makes no difference here.
      if (hook && hook(kDialogOpened, working)) {
      }
      const int result = script(t, working, hook);
      // The caller's slots change only on OK. For another answer they stay as they were and the
      // hook is told, which lets the dialog undo what earlier hook calls did.
      if (result == kDialogOk) slots = working;
      else if (hook) hook(kDialogCancelled, working);
      return result;
    });
  }

  // Gives the position in the combo box, which follows compressor_list() and not the table index,
  // or -1 when the list lacks the codec.
  int position_of(const DialogSlots& s, const char* fourcc) {
    const auto list = table_.compressor_list();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (table_.entry_fourcc(list[i]) == code(fourcc)) return static_cast<int>(i);
    return -1;
  }

  static void choose(DialogSlots& s, const DialogCommandHook& hook, int position) {
    // The hook gets just a control number and the slots, so the new selection has to be in the
    // slots before the call.
    s.combo[kVcmsetCompressorCombo].selected = position;
    hook(kDialogComboBase + kVcmsetCompressorCombo, s);
  }

  CodecTable table_;
  std::vector<Script> scripts_;
  std::vector<std::string> opened_;
  std::vector<std::string> titles_;
};

TEST_F(CompressionDialogs, ChoosingACodecStoresItsTypedValues) {
  struct Case {
    int quality_typed;
    int quality_stored;
  };
  // Quality is typed in percent and stored in hundredths of a percent: 75 becomes 75 * 100 = 7500.
  // Values outside 0 to 100 are cut to the nearest end, so 150 is stored as 10000 and -3 as 0.
  for (const Case c : {Case{75, 7500}, Case{150, 10000}, Case{-3, 0}, Case{0, 0}}) {
    // Enumerated again for each case, as the script expects the codec's default of 90 and not the
    // quality typed in the pass before.
    table_.enumerate(nullptr, probe_lavc_encoder);
    VideoCompressorImage record{};
    play({[&](const DialogTemplate& t, DialogSlots& s, const DialogCommandHook& hook) {
      EXPECT_EQ(t.name, "VCMSET");
      choose(s, hook, position_of(s, "MJPG"));
      EXPECT_EQ(s.edit[kVcmsetQualityEdit], 90) << "MJPG's default quality shows as 90";
      s.edit[kVcmsetQualityEdit] = c.quality_typed;
      s.edit[kVcmsetKeyframeEdit] = 44;  // MJPG has no key frame interval: ignored
      return kDialogOk;
    }});
    ASSERT_EQ(compressor_dialog(table_, record), 1);
    EXPECT_EQ(record.fourcc, code("MJPG"));
    EXPECT_EQ(record.quality, c.quality_stored) << c.quality_typed;
    EXPECT_EQ(record.keyframe, 0);
    EXPECT_EQ(record.datarate, 0);
    EXPECT_GT(record.state_size, 0) << "MJPG keeps its configuration by default";
    EXPECT_TRUE(table_.entry(table_.find(code("MJPG"))).flags & kCodecKeepOpen);
  }
}

TEST_F(CompressionDialogs, OpensOnTheRecordsCodecWithTheRecordsValues) {
  VideoCompressorImage record{};
  table_.select(record, code("H264"));
  // Has to show as 6000 / 100 = 60 and, as the script does not retype it, survive the change to
  // FFV1 and back.
  record.quality = 6000;
  record.keyframe = 90;
  record.datarate = 0;
  play({[&](const DialogTemplate&, DialogSlots& s, const DialogCommandHook& hook) {
    EXPECT_EQ(s.combo[kVcmsetCompressorCombo].selected, position_of(s, "H264"));
    EXPECT_EQ(s.edit[kVcmsetQualityEdit], 60);
    EXPECT_EQ(s.edit[kVcmsetKeyframeEdit], 90);
    EXPECT_EQ(s.edit[kVcmsetDataRateEdit], 0);
    // Away and back: the typed values of the first codec were kept in its entry.
    s.edit[kVcmsetKeyframeEdit] = 15;
    choose(s, hook, position_of(s, "FFV1"));
    choose(s, hook, position_of(s, "H264"));
    EXPECT_EQ(s.edit[kVcmsetKeyframeEdit], 15);
    return kDialogOk;
  }});
  ASSERT_EQ(compressor_dialog(table_, record), 1);
  EXPECT_EQ(record.fourcc, code("H264"));
  EXPECT_EQ(record.quality, 6000);
  EXPECT_EQ(record.keyframe, 15);
}

TEST_F(CompressionDialogs, UnknownCodecOpensOnUncompressedAndCancelChangesNothing) {
  VideoCompressorImage record{};
  // The table has no such codec, so the dialog has to fall back to the last item of its list.
  record.fourcc = code("WXYZ");
  record.quality = 1234;
  const VideoCompressorImage before = record;
  play({[&](const DialogTemplate&, DialogSlots& s, const DialogCommandHook& hook) {
    EXPECT_EQ(s.combo[kVcmsetCompressorCombo].selected, static_cast<int>(table_.compressor_list().size()) - 1);
    // A real choice before Cancel, so the byte comparison below shows that the hook does not write
    // to the record.
    choose(s, hook, position_of(s, "H264"));
    return kDialogCancel;
  }});
  EXPECT_EQ(compressor_dialog(table_, record), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_F(CompressionDialogs, DefaultsButtonRestoresTheCodecsOwnValues) {
  const int x264 = table_.find(code("H264"));
  // Changed before select(), so that the preset checks at the end see a reset of both the entry
  // and the state saved in the record.
  table_.settings(x264).preset = 0;
  VideoCompressorImage record{};
  table_.select(record, code("H264"));
  record.quality = 100;
  record.datarate = 999;
  play({[&](const DialogTemplate&, DialogSlots& s, const DialogCommandHook& hook) {
    // The button rewrites the slots at once: the record's 100, which is 1 percent, gives way to
    // 54, and OK then stores 54 * 100 = 5400.
    EXPECT_TRUE(hook(kCtlVcmsetDefaults, s));
    EXPECT_EQ(s.edit[kVcmsetQualityEdit], 54);
    EXPECT_EQ(s.edit[kVcmsetKeyframeEdit], 250);
    EXPECT_EQ(s.edit[kVcmsetDataRateEdit], 300);
    return kDialogOk;
  }});
  ASSERT_EQ(compressor_dialog(table_, record), 1);
  EXPECT_EQ(record.quality, 5400);
  EXPECT_EQ(table_.settings(x264).preset, kDefaultPresetIndex);
  EXPECT_EQ(table_.settings_for_record(record).preset, kDefaultPresetIndex);
}

TEST_F(CompressionDialogs, ConfigureButtonEditsTheCodecsOwnSettingsIntoTheRecord) {
  VideoCompressorImage record{};
  table_.select(record, code("H264"));
  // The second script runs to its end inside the hook call of the first, since the button opens
  // its dialog from there.
  play({
      [&](const DialogTemplate&, DialogSlots& s, const DialogCommandHook& hook) {
        hook(kCtlVcmsetConfigure, s);
        return kDialogOk;
      },
      [&](const DialogTemplate& t, DialogSlots& s, const DialogCommandHook&) {
        EXPECT_EQ(t.name, "VCMCONF");
        EXPECT_EQ(s.combo[0].items.size(), encoder_presets().size());
        EXPECT_EQ(s.combo[0].selected, kDefaultPresetIndex);
        s.combo[0].selected = 1;  // superfast
        s.edit[0] = 3;            // threads
        s.check[0] = 1;           // CRF given directly
        // Typed in whole units and stored in tenths, so 18 is read back as 180.
        s.edit[2] = 18;
        return kDialogOk;
      },
  });
  ASSERT_EQ(compressor_dialog(table_, record), 1);
  EXPECT_EQ(opened_, (std::vector<std::string>{"VCMSET", "VCMCONF"}));
  EXPECT_EQ(titles_[1], table_.entry(table_.find(code("H264"))).name);
  const CodecSettings s = table_.settings_for_record(record);
  EXPECT_EQ(s.preset, 1);
  EXPECT_EQ(s.threads, 3);
  EXPECT_EQ(s.direct_quality, 180);
}

TEST_F(CompressionDialogs, CodecOptionsStoreChecksPerEntryAndCancelRestoresThem) {
  const int x264 = table_.find(code("H264"));
  const int ulrg = table_.find(code("ULRG"));
  const int yuy2 = table_.find(kFourccYuy2);
  // The cancelled run has to end with exactly these flags, and the second run then starts from
  // them too.
  std::vector<uint32_t> before;
  for (int i = 0; i < table_.count(); ++i) before.push_back(table_.entry(i).flags);

  auto script = [&](int answer) {
    // The answer is copied because it is a parameter of the outer lambda and is gone when the
    // script runs; the other captures are locals of the test and still alive.
    return [&, answer](const DialogTemplate& t, DialogSlots& s, const DialogCommandHook& hook) {
      EXPECT_EQ(t.name, "CODEC");
      DialogChoice& list = s.list[kCtlCodecList - kDialogListBase];
      EXPECT_EQ(static_cast<int>(list.items.size()), table_.count());
      list.selected = x264;
      hook(kCtlCodecList, s);
      EXPECT_EQ(s.text[0], table_.entry(x264).name);
      // Boxes belong to the selected entry, so they are changed before the selection moves on to
      // the next one.
      s.check[1] = 0;  // no YUY2 input for H.264
      list.selected = ulrg;
      hook(kCtlCodecList, s);
      EXPECT_EQ(s.check[1], -1) << "ULRG takes no YUY2: the box is disabled";
      s.check[2] = 0;
      list.selected = yuy2;
      hook(kCtlCodecList, s);
      EXPECT_EQ(s.check[1], -1);
      EXPECT_EQ(s.check[2], -1);
      // No list notification follows this change, so it is left to the answer; on this entry even
      // OK must not alter the flags.
      s.check[0] = 0;
      return answer;
    };
  };
  play({script(kDialogCancel)});
  EXPECT_EQ(codec_options_dialog(table_), 0);
  for (int i = 0; i < table_.count(); ++i) EXPECT_EQ(table_.entry(i).flags, before[i]) << i;

  play({script(kDialogOk)});
  EXPECT_EQ(codec_options_dialog(table_), 1);
  // Clearing box 1 removed kCodecCompressYuy2 here; for ULRG, clearing box 2 removed
  // kCodecKeepState.
  EXPECT_EQ(table_.entry(x264).flags & kCodecUserOptions, kCodecDecompressYuy2 | kCodecKeepState);
  EXPECT_EQ(table_.entry(ulrg).flags & kCodecUserOptions, kCodecDecompressYuy2 | kCodecCompressYuy2)
      << "a disabled box keeps its bit";
  EXPECT_EQ(table_.entry(yuy2).flags, 0x30000000u) << "the special entry had no options and got none";
  // The changed option now decides the writer's pixel format.
  BITMAPINFOHEADER h;
  // With YUY2 input switched off the writer gets 24-bit RGB; YUY2 would have 16 bits per pixel.
  table_.output_bitmap(code("H264"), h, 320, 240);
  EXPECT_EQ(h.biBitCount, 24);
}

TEST_F(CompressionDialogs, WithoutUserInterfaceEveryDialogCancels) {
  set_dialog_runner({});
  VideoCompressorImage record{};
  table_.select(record, code("FFV1"));
  const VideoCompressorImage before = record;
  EXPECT_EQ(compressor_dialog(table_, record), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_EQ(codec_options_dialog(table_), 0);
  EXPECT_EQ(codec_config_dialog(table_, table_.find(code("FFV1"))), 0);
  EXPECT_EQ(codec_config_dialog(table_, table_.find(kFourccYuy2)), 0) << "special entries have no configuration";
}

TEST_F(CompressionDialogs, AboutBoxNamesTheEncoderAndTheLibrary) {
  std::string shown;
  set_message_box_hook([&](std::string_view text, std::string_view, MessageStyle) {
    shown = text;
    return kIdOk;
  });
  codec_about(table_, table_.find(code("H264")));
  EXPECT_NE(shown.find("libx264"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Lavc"), std::string::npos) << shown;
}

}  // namespace
}  // namespace zenfir
