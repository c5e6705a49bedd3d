/*
 * Tests the option area of the save dialog from its rules up to the dialog on screen. The first
 * tests give a context of output kind and present streams to the functions that choose the greyed
 * controls and adapt the dialog template. The next ones take a SaveDialogState through the dialog
 * slots and back, where a greyed box must not lose its option. The fixture at the end runs the
 * file dialog itself, with a script acting as the user, and then looks at the state the dialog
 * changed in place.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <set>

#include "ui/save_dialog_wiring.h"
#include "edit/edit_session.h"
#include "edit/session_image.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"
#include "tests/gui/gui_fixture.h"

namespace zenfir {
namespace {

// Drops order and repeats, so that the comparison does not depend on the order in which the ids
// are listed.
std::set<int> as_set(const std::vector<int>& ids) { return {ids.begin(), ids.end()}; }

TEST(SaveOptionControlsTest, DisabledControlsFollowStreamsAndOutputType) {
  struct Case {
    SaveOptionContext context;
    std::set<int> disabled;
  };
  // A missing stream greys its own boxes, and the output kind adds its own set. The last row shows
  // that the two add up: three ids for the plugin kind, two for the missing picture and four for
  // the missing sound.
  const Case cases[] = {
      {{kOutputAvi, true, true}, {}},
      {{kOutputAvi, false, true}, {kCtlSaveOptionVideo, kCtlSaveOptionVideoCopy}},
      {{kOutputAvi, true, false},
       {kCtlSaveOptionAudio, kCtlSaveOptionNoAudio, kCtlSaveOptionAudioCopy, kCtlSaveOptionAudioWav}},
      {{kOutputWav, true, true},
       {kCtlSaveOptionVideo, kCtlSaveOptionVideoCopy, kCtlSaveOptionNoAudio, kCtlSaveOptionAudioWav,
        kCtlSaveOptionVideoLabel, kCtlSaveOptionExinfo, kCtlSaveOptionInfoLabel, kCtlSaveOptionInterleave}},
      {{kOutputPlugin, true, true}, {kCtlSaveOptionLog, kCtlSaveOptionExinfo, kCtlSaveOptionInterleave}},
      {{kOutputPlugin, false, false},
       {kCtlSaveOptionLog, kCtlSaveOptionExinfo, kCtlSaveOptionInterleave, kCtlSaveOptionVideo,
        kCtlSaveOptionVideoCopy, kCtlSaveOptionAudio, kCtlSaveOptionNoAudio, kCtlSaveOptionAudioCopy,
        kCtlSaveOptionAudioWav}},
  };
  for (const Case& c : cases) {
    const std::vector<int> ids = save_option_disabled_controls(c.context);
    EXPECT_EQ(as_set(ids), c.disabled) << "kind " << c.context.kind << " video " << c.context.has_video << " audio "
                                       << c.context.has_audio;
    // The set comparison above hides repeats. A list of 3 ids with one repeated would give a set
    // of 2 and fail here.
    EXPECT_EQ(ids.size(), as_set(ids).size()) << "an id listed twice";
  }
}

TEST(SaveOptionControlsTest, TemplateShowsLabelsThroughFreeTextSlotsAndGreysDisabledControls) {
  const DialogTemplate* base = dialog_template(kDlgSaveOption);
  ASSERT_NE(base, nullptr);
  // The label slots must not be taken by a control of the template itself.
  for (const DialogControl& c : base->controls)
    for (int slot : {kSaveVideoLabelSlot, kSaveAudioLabelSlot, kSaveInfoLabelSlot})
      EXPECT_NE(c.id, kDialogTextBase + slot);

  // A WAV output with both streams present: the picture and info labels are greyed because of the
  // output kind, while the audio label stays active.
  const DialogTemplate area = save_option_template(*base, {kOutputWav, true, true});
  // Labels are given another id in place; no control is added or dropped.
  ASSERT_EQ(area.controls.size(), base->controls.size());
  // The label's own id is gone, since it now answers to kDialogTextBase plus its slot number.
  EXPECT_EQ(area.find_control(kCtlSaveOptionVideoLabel), nullptr);
  EXPECT_EQ(area.find_control(kCtlSaveOptionInfoLabel), nullptr);
  const DialogControl* audio_label = area.find_control(kDialogTextBase + kSaveAudioLabelSlot);
  ASSERT_NE(audio_label, nullptr);
  EXPECT_FALSE(audio_label->has(control_style::disabled));
  const DialogControl* video_label = area.find_control(kDialogTextBase + kSaveVideoLabelSlot);
  ASSERT_NE(video_label, nullptr);
  EXPECT_TRUE(video_label->has(control_style::disabled));
  // Greyed controls stay in the template and only carry the disabled style.
  for (int id : {kCtlSaveOptionVideo, kCtlSaveOptionExinfo, kCtlSaveOptionInterleave}) {
    ASSERT_NE(area.find_control(id), nullptr) << id;
    EXPECT_TRUE(area.find_control(id)->has(control_style::disabled)) << id;
  }
  EXPECT_FALSE(area.find_control(kCtlSaveOptionAudio)->has(control_style::disabled));
  EXPECT_FALSE(area.find_control(kCtlSaveOptionBatch)->has(control_style::disabled));
}

TEST(SaveOptionSlotsTest, DisabledBoxesKeepTheirOptionAndInterleaveIsAtLeastOne) {
  SaveDialogState state;
  state.video_copy = true;
  state.no_audio = false;
  state.log_output = true;
  state.audio_copy = true;
  state.audio_wav = true;
  state.interleave = 0;
  DialogSlots slots;
  // No picture: the video copy box is greyed, and a state it cannot show must survive.
  fill_save_option_slots(state, {kOutputAvi, false, true}, slots);
  // -1 marks a greyed box, as opposed to 0 for clear and 1 for ticked. The slots in order are
  // video copy, no audio, log, audio copy and audio WAV.
  EXPECT_EQ(slots.check[0], -1);
  EXPECT_EQ(slots.check[1], 0);
  EXPECT_EQ(slots.check[2], 1);
  EXPECT_EQ(slots.check[3], 1);
  EXPECT_EQ(slots.check[4], 1);
  // The state held 0, but the field already shows the lowest value allowed, 1.
  EXPECT_EQ(slots.edit[0], 1);

  slots.check[2] = 0;
  slots.check[4] = 0;
  // Starts from the old state, because reading leaves an option alone when its slot is -1. That is
  // how video_copy stays true below although its box could not show it.
  SaveDialogState back = state;
  read_save_option_slots(slots, back);
  EXPECT_TRUE(back.video_copy);
  EXPECT_FALSE(back.log_output);
  EXPECT_FALSE(back.audio_wav);
  EXPECT_TRUE(back.audio_copy);

  // Values under 1 are raised to 1 and the others pass unchanged. The first entry is written out
  // as a pair so that the type of the braced ones can be deduced.
  for (const auto& [typed, stored] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {300, 300}}) {
    slots.edit[0] = typed;
    read_save_option_slots(slots, back);
    EXPECT_EQ(back.interleave, stored) << typed;
  }
}

// The context does have an audio stream here: it is the ticked no_audio option that greys the copy
// box. The hidden audio_copy must still come back as true.
TEST(SaveOptionSlotsTest, WithoutAudioTheCopyBoxIsGreyed) {
  SaveDialogState state;
  state.no_audio = true;
  state.audio_copy = true;
  DialogSlots slots;
  fill_save_option_slots(state, {kOutputAvi, true, true}, slots);
  EXPECT_EQ(slots.check[1], 1);
  EXPECT_EQ(slots.check[3], -1);
  read_save_option_slots(slots, state);
  EXPECT_TRUE(state.audio_copy);
}

TEST(SaveDescriptionTest, AudioAndVideoLines) {
  struct AudioCase {
    WaveFormat format;
    const char* text;
  };
  WaveFormat unknown = pcm16_format(2, 44100);
  // Only the tag is changed, so the rate and channel part of the text must stay as for PCM.
  unknown.tag = 0x7777;
  const AudioCase audio[] = {
      {pcm16_format(2, 44100), "PCM 44.100kHz 2ch"},
      {pcm16_format(1, 8000), "PCM 8.000kHz 1ch"},
      {pcm16_format(6, 48000), "PCM 48.000kHz 6ch"},
      {pcm16_format(2, 22050), "PCM 22.050kHz 2ch"},
  };
  // The rate is given in kHz with three decimals, so 22050 becomes 22.050.
  for (const AudioCase& c : audio) EXPECT_EQ(audio_description(c.format), c.text);
  // A tag nobody names still gives a line that says which one it is.
  EXPECT_NE(audio_description(unknown).find("44.100kHz 2ch"), std::string::npos);
  // A leading space would mean that the part before the rate came out empty.
  EXPECT_FALSE(audio_description(unknown).starts_with(" "));

  // The first flag gives the fixed word for uncompressed video, the second appends the note that
  // it cannot be recompressed.
  EXPECT_EQ(video_description("H.264", false, false), "H.264");
  EXPECT_EQ(video_description("", true, false), "未圧縮");
  EXPECT_EQ(video_description("XVID", false, true), "XVID (再圧縮不可)");
}

// The file dialog driven as a user would: the option area is filled from the state, its
// boxes are read back, the labels show the descriptions, and "バッチ登録" closes it as OK.
class SaveDialogScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::test::application();
    SessionGeometry geometry;
    geometry.max_width = 64;
    geometry.max_height = 64;
    geometry.max_frames = 100;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
    // The stream flags and the wave format are set by hand, so no media file has to be opened. The
    // numbers agree with each other: 2 channels of 16 bits make blocks of 4 bytes, and 48000 of
    // them a second make 192000 bytes.
    SourceReaderImage& media = edit_->image().media;
    media.state = kReaderVideo | kReaderAudio;
    media.wave.wFormatTag = 1;
    media.wave.nChannels = 2;
    media.wave.nSamplesPerSec = 48000;
    media.wave.wBitsPerSample = 16;
    media.wave.nBlockAlign = 4;
    media.wave.nAvgBytesPerSec = 192000;
    state_.kind = kOutputAvi;
    state_.path = dir_.file("clip.avi");
    // The length is passed because the filter holds NULs inside: 15 characters and a NUL, then 5
    // and a NUL, 22 in all. Without it the string would end at the first NUL.
    state_.filter = std::string("AviFile (*.avi)\0*.avi\0", 22);
    state_.caption = "AVI出力";
    state_.interleave = 2;
    state_.info_line = " 64x64  30.000fps  0:01";
  }

  // Runs the dialog with `script` acting on it once it is up.
  bool run(const std::function<void(QFileDialog&)>& script) {
    bool scripted = false;
    // run_save_dialog returns only when the dialog is closed, so the script is queued beforehand
    // and runs from the dialog's own event loop. It has to close the dialog itself, or the call
    // below would not come back.
    QTimer::singleShot(0, [&] {
      gui::test::pump_until([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      scripted = true;
      script(*d);
    });
    const bool ok = run_save_dialog(*edit_, state_);
    // Stays false if no file dialog came up, so a test cannot pass without its script having run.
    EXPECT_TRUE(scripted);
    return ok;
  }

  test::TempDir dir_;
  std::unique_ptr<EditSession> edit_;
  // Both the input of the dialog and its result: the tests read their expectations from it after
  // run().
  SaveDialogState state_;
};

TEST_F(SaveDialogScriptTest, OkTakesTheNameAndTheOptions) {
  std::string audio_label, info_label, title;
  const std::string chosen = dir_.file("out.avi");
  const bool ok = run([&](QFileDialog& d) {
    title = d.windowTitle().toStdString();
    // Widgets are found by the object name "control_" plus the id. If one is missing, the text
    // stays empty and the comparison after the run fails.
    if (auto* l = d.findChild<QLabel*>(QStringLiteral("control_%1").arg(kDialogTextBase + kSaveAudioLabelSlot)))
      audio_label = l->text().toStdString();
    if (auto* l = d.findChild<QLabel*>(QStringLiteral("control_%1").arg(kDialogTextBase + kSaveInfoLabelSlot)))
      info_label = l->text().toStdString();
    if (auto* log = d.findChild<QCheckBox*>(QStringLiteral("control_%1").arg(kCtlSaveOptionLog))) log->setChecked(true);
    if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("control_%1").arg(kCtlSaveOptionInterleave))) e->setText("5");
    d.selectFile(QString::fromStdString(chosen));
    // accept is protected in QFileDialog but public in QDialog, so it is called through the base;
    // being virtual, it still runs the file dialog's version.
    static_cast<QDialog&>(d).accept();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(title, "AVI出力");
  EXPECT_EQ(audio_label, "PCM 48.000kHz 2ch");
  EXPECT_EQ(info_label, state_.info_line);
  EXPECT_EQ(state_.path, chosen);
  EXPECT_TRUE(state_.log_output);
  // SetUp put 2 here, so 5 can only come from the text typed in the field.
  EXPECT_EQ(state_.interleave, 5);
  EXPECT_FALSE(state_.batch_add);
}

TEST_F(SaveDialogScriptTest, BatchButtonClosesAsOk) {
  const std::string chosen = dir_.file("batch.avi");
  const bool ok = run([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(chosen));
    auto* batch = d.findChild<QPushButton*>(QStringLiteral("control_%1").arg(kCtlSaveOptionBatch));
    ASSERT_NE(batch, nullptr);
    batch->click();
    // A dialog still open here would be the fault: close it so that the test ends.
    if (d.isVisible()) d.reject();
  });
  EXPECT_TRUE(ok);
  // The return value is the same as for OK; this mark is what tells the two apart.
  EXPECT_TRUE(state_.batch_add);
  EXPECT_EQ(state_.path, chosen);
}

TEST_F(SaveDialogScriptTest, CancelGivesFalseWithoutBatchMark) {
  // Copied first, because the dialog works on state_ directly and the path must be compared with
  // its value before the run.
  const std::string proposed = state_.path;
  const bool ok = run([](QFileDialog& d) {
    if (auto* log = d.findChild<QCheckBox*>(QStringLiteral("control_%1").arg(kCtlSaveOptionLog))) log->click();
    d.reject();
  });
  EXPECT_FALSE(ok);
  // A box clicked before the cancel is still taken: the settings keep it.
  EXPECT_TRUE(state_.log_output);
  EXPECT_FALSE(state_.batch_add);
  EXPECT_EQ(state_.path, proposed);
}

}  // namespace
}  // namespace zenfir
