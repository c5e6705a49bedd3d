/*
 * Runs outputs through a real plug-in library, the probe, which records the job it was given and
 * dumps the frames and audio it fetched. The fixture copies the probe into a temporary plug-in
 * folder, registers it, and opens the same library itself to read that record. Tests set the edit,
 * the plug-in's settings text and the services, call save_output or the host's service table, then
 * compare the record and the dump with values worked out separately. Further tests cover the
 * settings block, the choice dialog and the registration limit. The plug-in table and the
 * program's save services are shared by the process and must be put back.
 */
#include "output/output_plugins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "color/color_convert.h"
#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "output/output_progress.h"
#include "output/save_output.h"
#include "output/output_plugin_dialog.h"
#include "output/output_service.h"
#include "filter/host_services.h"
#include "platform/library.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/message_box.h"
#include "support/fault_reports.h"
#include "support/recorded_messages.h"
#include "support/required_tools.h"
#include "support/temp_dir.h"
#include "../output/save_fixture.h"

namespace zenfir::test {
namespace {

// The probe plug-in's record (tests/output_plugins/probe_output.c).
struct ProbeResult {
  // The test reads the plug-in's memory through this struct, so the order and types of the fields
  // must match the C record exactly.
  OUTPUT_JOB_INFO job;
  int32_t outputs;
  int32_t inits;
  int32_t past_end_count;
  int32_t negative_start_count;
  // Indexed by output frame, so only the first 256 frames of a job have a place here; the clips
  // used stay well below that.
  int32_t frame_flags[256];
  int32_t null_frame_past_end;
  int32_t settings_size;
  char settings[512];
};

// Gives an empty string when the file can't be read.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes the probe dumps for the edit frames kept, as the host must deliver them.
std::string expected_frames(EditSession& edit, const SaveServices& services, const std::vector<int>& frames) {
  // The order is that of the dump: all frames as RGB, then all as YUY2, then all as YC48. Each
  // format is gathered in its own string and the three are joined at the end.
  const int w = edit.image().width, h = edit.image().height;
  std::string rgb, yuy2, yc48;
  for (int f : frames) {
    const auto image = services.render(edit, f);
    // RGB rows are rounded up to a multiple of 4 bytes; 64 pixels give 192, which already is one.
    std::string a(((static_cast<std::size_t>(w) * 3 + 3) / 4 * 4) * h, '\0');
    yc48_to_rgb24(*image, reinterpret_cast<uint8_t*>(a.data()));
    rgb += a;
    std::string b(yuy2_row_bytes(w) * h, '\0');
    // BT.601 is also the matrix the job reports to the plug-in, so the expected bytes depend on
    // both staying the same.
    yc48_to_yuy2(*image, reinterpret_cast<uint8_t*>(b.data()), YuvForm::bt601);
    yuy2 += b;
    std::string c(yc48_file_row_bytes(w) * h, '\0');
    yc48_to_yc48_file(*image, reinterpret_cast<uint8_t*>(c.data()), YuvForm::bt601);
    yc48 += c;
  }
  return rgb + yuy2 + yc48;
}

// probe_ points into the library held by probe_lib_ and is valid only while that stays open. dir_
// comes first in the class, so the folder outlives the library and the edit.
class OutputPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools_present({"ffmpeg", "ffprobe"}));
    set_message_box_unattended(true);
    clear_output_abort();
    std::filesystem::create_directories(dir_.path() / "plugins");
    probe_path_ = dir_.path() / "plugins" / "probe.zfo";
    // The probe is copied so that registration searches a folder with exactly one plug-in, which
    // makes index 0 the probe in every test.
    std::filesystem::copy_file(ZENFIR_PROBE_OUTPUT, probe_path_);
    ASSERT_EQ(table().register_plugins(output_plugin_files(dir_.path()), nullptr), 1);
    // Opening the same path as the host yields the same loaded module, so the variables seen here
    // are the ones the host's calls change. Another copy of the file would have its own.
    probe_lib_.open(probe_path_);
    ASSERT_TRUE(probe_lib_.is_open());
    probe_ = static_cast<ProbeResult*>(probe_lib_.symbol("probe_result"));
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    table().unload_all();
    set_message_box_unattended(false);
    clear_output_abort();
  }
  static OutputPluginTable& table() { return output_plugin_table(); }

  // Chooses plug-in 0 for the new edit. Tests that store settings do so after this call, as they
  // belong to the edit.
  void open_clip(int frames) {
    clip_ = dir_.file("clip.avi");
    ASSERT_TRUE(make_clip(clip_, frames));
    edit_ = open_edit(clip_);
    ASSERT_TRUE(edit_);
    choose_output_plugin(edit_->image(), 0);
  }
  // out_ holds the dump of the latest run only, since every run writes to the same name.
  int run(SaveServices services, uint32_t mode = SAVE_SILENT | SAVE_PLUGIN) {
    out_ = dir_.file("out.probe");
    edit_->set_output_path(out_);
    return save_output(*edit_, mode, services);
  }

  TempDir dir_;
  std::filesystem::path probe_path_;
  Library probe_lib_;
  ProbeResult* probe_ = nullptr;
  std::string clip_, out_;
  std::unique_ptr<EditSession> edit_;
};

TEST_F(OutputPluginTest, ThePlugInGetsEveryFrameInEachFormatAndTheAudioSampleForSample) {
  open_clip(30);
  const SaveServices services = test_services();
  // The chunk size tells the probe how to fetch the audio: 1600 samples are exactly one frame at
  // 30 fps, 1000 fall across frame borders, and 7 makes very many small requests. The dump must be
  // the same for all three.
  for (int chunk : {1000, 1600, 7}) {
    PluginOutputBlock block(edit_->image());
    const std::string text = "chunk=" + std::to_string(chunk);
    // The extra byte is the terminating zero, so the plug-in can read the block as a C string.
    block.store_settings({reinterpret_cast<const std::byte*>(text.c_str()), text.size() + 1});
    ASSERT_EQ(run(services), 1) << chunk;
    EXPECT_EQ(probe_->settings, text);
    const OUTPUT_JOB_INFO& job = probe_->job;
    EXPECT_EQ(job.job_flags, OUTPUT_INFO_VIDEO | OUTPUT_INFO_AUDIO);
    EXPECT_EQ(job.frame_width, 64);
    EXPECT_EQ(job.frame_height, 48);
    EXPECT_EQ(job.frame_total, 30);
    // The rate is compared as a quotient, since 30/1 and 30000/1000 are equally right.
    EXPECT_EQ(job.frame_rate * 1.0 / job.frame_scale, 30.0);
    EXPECT_EQ(job.frame_bytes, 64 * 3 * 48);
    EXPECT_EQ(job.sample_rate, 48000);
    EXPECT_EQ(job.channel_count, 2);
    // One sample covers both channels: 2 × 16 bits = 4 bytes. The sample totals below are byte
    // counts divided by this.
    EXPECT_EQ(job.sample_bytes, 4);
    const std::string source_audio = audio_s16(clip_);
    // Asks for more than 20 of the 30 frames' worth of audio, so the comparisons below can't pass
    // on a nearly empty track.
    ASSERT_GT(source_audio.size(), 20u * 1600 * 4);
    EXPECT_EQ(job.sample_total, static_cast<int32_t>(source_audio.size() / 4));
    EXPECT_EQ(job.sample_total64, static_cast<int64_t>(source_audio.size() / 4));
    EXPECT_EQ(job.yuv_matrix, OUTPUT_YUV_BT601);
    std::vector<int> frames(30);
    for (int i = 0; i < 30; ++i) frames[i] = i;
    const std::string dump = read_all(out_);
    const std::string video = expected_frames(*edit_, services, frames);
    // The sizes are checked first because the dump is split at video.size() to separate the
    // pictures from the audio.
    ASSERT_EQ(dump.size(), video.size() + source_audio.size()) << chunk;
    EXPECT_TRUE(dump.compare(0, video.size(), video) == 0) << "frames differ, chunk " << chunk;
    EXPECT_TRUE(dump.substr(video.size()) == source_audio) << "audio differs, chunk " << chunk;
    EXPECT_EQ(probe_->past_end_count, 0);
    EXPECT_EQ(probe_->negative_start_count, 5) << "a start before 0 gives what is left of the count";
    EXPECT_EQ(probe_->null_frame_past_end, 1);
  }
  // Three outputs have run by now, yet the library was initialised once.
  EXPECT_EQ(probe_->inits, 1) << "loaded once, kept loaded";
}

TEST_F(OutputPluginTest, FrameFlagsAndTheFrameRateChange) {
  open_clip(100);
  // Key frame and copy reach the plug-in as bits 1 and 2, so frame 0 with both gives 3. Unlike in
  // the AVI writer's empty chunks, the copy flag of frame 0 is passed on as it is.
  edit_->columns().flags[0] = FRAME_KEYFRAME | FRAME_COPY;
  edit_->columns().flags[1] = FRAME_COPY;
  edit_->columns().flags[2] = FRAME_KEYFRAME;
  SaveServices services = test_services();
  ASSERT_EQ(run(services), 1);
  EXPECT_EQ(probe_->frame_flags[0], 3);
  EXPECT_EQ(probe_->frame_flags[1], 2);
  EXPECT_EQ(probe_->frame_flags[2], 1);
  EXPECT_EQ(probe_->frame_flags[3], 0);

  services.decimation = [](EditSession&) {
    DecimationSettings d;
    d.mode = 1;  // 24 from 30
    return d;
  };
  ASSERT_EQ(run(services), 1);
  const OUTPUT_JOB_INFO& job = probe_->job;
  // Four of five frames remain: 100 × 4 / 5 = 80.
  EXPECT_EQ(job.frame_total, 80);
  EXPECT_EQ(job.frame_rate * 1.0 / job.frame_scale, 24.0);
  std::vector<int> kept;
  // A second instance of the rule, separate from the one in the run, works out which edit frames
  // should have been delivered. The dump then shows that the plug-in's frame numbers count kept
  // frames without gaps.
  Decimation rule(*edit_, services.decimation(*edit_));
  for (int f = 0; f < 100; ++f)
    if (rule.keep_frame(f, f)) kept.push_back(f);
  ASSERT_EQ(kept.size(), 80u);
  const std::string video = expected_frames(*edit_, services, kept);
  const std::string dump = read_all(out_);
  EXPECT_TRUE(dump.compare(0, video.size(), video) == 0) << "the kept frames in order";
  EXPECT_EQ(dump.substr(video.size()), audio_s16(clip_)) << "the audio stays whole";
}

TEST_F(OutputPluginTest, WithoutAudioTheJobSaysSo) {
  open_clip(10);
  edit_->image().select_start = 2;
  // The end counts too: frames 2 to 6 are five.
  edit_->image().select_end = 6;
  SaveServices services = test_services();
  // An edit without audio.
  edit_->image().media.state &= ~kReaderAudio;
  ASSERT_EQ(run(services), 1);
  EXPECT_EQ(probe_->job.job_flags, static_cast<uint32_t>(OUTPUT_INFO_VIDEO));
  EXPECT_EQ(probe_->job.frame_total, 5);
  // Every audio field is zero, so a plug-in that skips the flags still finds nothing to fetch.
  EXPECT_EQ(probe_->job.sample_rate, 0);
  EXPECT_EQ(probe_->job.channel_count, 0);
  EXPECT_EQ(probe_->job.sample_total, 0);
  EXPECT_EQ(probe_->job.sample_bytes, 0);
  EXPECT_EQ(probe_->job.sample_total64, 0);
}

TEST_F(OutputPluginTest, AJobOfTheBatchListIsMarkedAsSuch) {
  open_clip(6);
  SaveServices services = test_services();
  // The same edit runs three times with the batch mark and the audio changed in between, which
  // shows that the flags are worked out anew for each job.
  services.batch_job = true;
  ASSERT_EQ(run(services), 1);
  EXPECT_EQ(probe_->job.job_flags, OUTPUT_INFO_VIDEO | OUTPUT_INFO_AUDIO | OUTPUT_INFO_BATCH);
  edit_->image().media.state &= ~kReaderAudio;
  ASSERT_EQ(run(services), 1);
  EXPECT_EQ(probe_->job.job_flags, static_cast<uint32_t>(OUTPUT_INFO_VIDEO | OUTPUT_INFO_BATCH));
  services.batch_job = false;
  ASSERT_EQ(run(services), 1);
  EXPECT_EQ(probe_->job.job_flags, static_cast<uint32_t>(OUTPUT_INFO_VIDEO));
}

TEST_F(OutputPluginTest, AFaultInsideTheOutputIsReportedWithItsLabelAndTheOutputFails) {
  open_clip(5);
  // This settings text makes the probe fault on purpose inside its output function.
  const std::string text = "crash=1";
  PluginOutputBlock(edit_->image()).store_settings({reinterpret_cast<const std::byte*>(text.c_str()), text.size() + 1});
  FaultReports faults;
  SaveServices services = test_services();
  services.skip_dialog = true;
  RecordedMessages told;
  services.messages = told.reporter();
  // Without SAVE_SILENT the failure is also told to the user; skip_dialog keeps the save dialog
  // away, and the recorder takes the message in place of a box.
  EXPECT_EQ(run(services, SAVE_PLUGIN), 0);
  ASSERT_EQ(faults.texts.size(), 1u);
  EXPECT_NE(faults.texts[0].find("OUTPUT_PLUGIN_TABLE::func_output()"), std::string::npos) << faults.texts[0];
  EXPECT_NE(faults.texts[0].find("Probe Writer"), std::string::npos);
  // The fault report and the message are separate channels, and each gets exactly one entry.
  ASSERT_EQ(told.told_ids().size(), 1u);
  EXPECT_EQ(told.told_ids()[0], kStrPluginOutputFailed);
}

TEST_F(OutputPluginTest, AnUnknownChoiceIsToldAndNothingRuns) {
  open_clip(5);
  // The name is stored without a check against the table, so the mistake comes to light when the
  // output starts.
  PluginOutputBlock(edit_->image()).choose("Nobody");
  SaveServices services = test_services();
  services.skip_dialog = true;
  RecordedMessages told;
  services.messages = told.reporter();
  EXPECT_EQ(run(services, SAVE_PLUGIN), 0);
  ASSERT_GE(told.told_ids().size(), 1u);
  EXPECT_EQ(told.told_ids()[0], kStrOutputPluginNotFound);
  // No other plug-in steps in for the missing one.
  EXPECT_EQ(probe_->outputs, 0);
}

TEST_F(OutputPluginTest, SettingsFollowTheChoiceAndTheDialog) {
  open_clip(5);
  PluginOutputBlock block(edit_->image());
  const std::string text = "chunk=5";
  // The name is already the probe's from open_clip, so choosing it again below is no change.
  ASSERT_TRUE(block.store_settings({reinterpret_cast<const std::byte*>(text.c_str()), text.size() + 1}));
  block.choose("Probe Writer");
  EXPECT_EQ(block.settings().size(), text.size() + 1) << "the same name keeps the settings";
  block.choose("Another");
  EXPECT_TRUE(block.settings().empty()) << "another name drops them";
  block.choose("Probe Writer");
  // One byte over the limit is refused and exactly the limit is accepted. The block is emptied
  // afterwards so the dialog starts without settings.
  std::vector<std::byte> big(OUTPUT_CONFIG_MAX_SIZE + 1);
  EXPECT_FALSE(block.store_settings(big));
  EXPECT_TRUE(block.store_settings(std::span(big).first(OUTPUT_CONFIG_MAX_SIZE)));
  block.store_settings({});

  // With false the call only asks whether a dialog exists; with true it runs the plug-in's dialog,
  // which stores "chunk=777".
  EXPECT_EQ(table().configure(block, nullptr, false), 1) << "it has a dialog";
  EXPECT_EQ(table().configure(block, nullptr, true), 1);
  const auto settings = block.settings();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data())), "chunk=777");
  PluginOutputBlock(edit_->image()).choose("Nobody");
  EXPECT_EQ(table().configure(PluginOutputBlock(edit_->image()), nullptr, true), 0);

  // The filter is a list of zero-terminated strings, so the length is given to keep the inner
  // zeros: 20 characters and a zero, then 7 and a zero, make 29. An unknown name falls back to the
  // AVI filter.
  EXPECT_EQ(table().file_filter("Probe Writer"), std::string("Probe dump (*.probe)\0*.probe\0", 29));
  EXPECT_EQ(table().file_filter("Nobody"), std::string("AviFile (*.avi)\0*.avi\0", 22));
  EXPECT_EQ(first_filter_extension(table().file_filter("Probe Writer")), ".probe");
  EXPECT_EQ(table().information_text(), "Probe Writer 1.0 ( probe.zfo )\n");
}

TEST_F(OutputPluginTest, AOneRunTextReplacesTheStoredSettingsForThatRunOnly) {
  open_clip(5);
  const std::string stored = "chunk=3";
  PluginOutputBlock(edit_->image()).store_settings({reinterpret_cast<const std::byte*>(stored.c_str()), stored.size() + 1});
  // Set before the run and used up by it, which is why the second run sees the stored text again.
  table().set_next_run_text("Probe Writer", "chunk=11\nextra=1");
  ASSERT_EQ(run(test_services()), 1);
  EXPECT_STREQ(probe_->settings, "chunk=11\nextra=1");
  // 8 characters, the line break and 7 more make 16, plus the terminating zero.
  EXPECT_EQ(probe_->settings_size, 17);
  ASSERT_EQ(run(test_services()), 1);
  EXPECT_STREQ(probe_->settings, "chunk=3");
}

TEST_F(OutputPluginTest, TheExoutDialogWorksOnACopyAndRunsThePlugInsOwnDialog) {
  open_clip(5);
  PluginOutputBlock(edit_->image()).choose("Gone");
  std::vector<DialogChoice> shown;
  int answer = kDialogCancel;
  // Takes the place of the real dialog: it notes what the plug-in list shows, presses the settings
  // button, and hands its working copy back only on OK. The lambda refers to locals, among them
  // the answer changed between the two calls, so it is removed before they go out of scope.
  set_dialog_runner([&](const DialogTemplate&, DialogSlots& slots, std::string_view, const DialogCommandHook& hook) {
    DialogSlots work = slots;
    shown.push_back(work.combo[0]);
    hook(kCtlExoutConfig, work);  // "設定"
    if (answer == kDialogOk) slots = work;
    return answer;
  });
  EXPECT_EQ(run_output_plugin_dialog(edit_->image(), nullptr), 0);
  EXPECT_EQ(PluginOutputBlock(edit_->image()).name(), "Gone") << "Cancel leaves the edit alone";
  answer = kDialogOk;
  EXPECT_EQ(run_output_plugin_dialog(edit_->image(), nullptr), 1);
  set_dialog_runner({});
  // The dialog ran twice, once cancelled and once confirmed.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].items, std::vector<std::string>{"Probe Writer"});
  EXPECT_EQ(shown[0].selected, 0) << "an unknown stored name starts at plug-in 0";
  const PluginOutputBlock block(edit_->image());
  EXPECT_EQ(block.name(), "Probe Writer");
  // The text set in the plug-in's own dialog reaches the edit together with the chosen name, and
  // only through OK.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.settings().data())), "chunk=777");
}

TEST_F(OutputPluginTest, AFilterStartsAnOutputThroughThePlugInByName) {
  open_clip(8);
  install_output_service();
  // The service saves with the program's shared settings, not with an argument, so the test
  // services are swapped in here and the saved ones put back at the end.
  SaveServices& program = program_save_services();
  const SaveServices saved = program;
  program = test_services();
  HOST_SERVICES* services = host_services();
  const std::string path = dir_.file("by_filter.probe");
  EXPECT_EQ(services->host_output(edit_.get(), path.c_str(), SAVE_SILENT, "Nobody"), 0) << "no such plug-in";
  // The count separates a refusal before the plug-in was called from a failure inside it.
  EXPECT_EQ(probe_->outputs, 0);
  EXPECT_EQ(services->host_output(edit_.get(), path.c_str(), SAVE_SILENT, "Probe Writer"), 1);
  EXPECT_EQ(probe_->outputs, 1);
  EXPECT_EQ(probe_->job.frame_total, 8);
  EXPECT_TRUE(std::filesystem::exists(path));
  // The path given to the service has become the edit's output name.
  EXPECT_EQ(std::string(edit_->output_path()), path);
  // While an output runs, no second one starts.
  edit_->image().session_flags |= 0x10;
  EXPECT_EQ(services->host_output(edit_.get(), path.c_str(), SAVE_SILENT, "Probe Writer"), 0);
  // The flag was set by hand, so it is also cleared by hand.
  edit_->image().session_flags &= ~0x10u;
  EXPECT_EQ(services->host_output(nullptr, path.c_str(), SAVE_SILENT, nullptr), 0);
  program = saved;
}

TEST_F(OutputPluginTest, FrameWrittenAndRecompressionCountFromTheSelectionAndStayInside) {
  open_clip(10);
  install_output_service();
  // Frames 2 to 5 are selected, so the valid numbers are 0 to 3, and n = 3 means edit frame 5.
  edit_->image().select_start = 2;
  edit_->image().select_end = 5;
  HOST_SERVICES* services = host_services();
  for (int n : {0, 3}) {
    EXPECT_EQ(services->host_frame_written(edit_.get(), n), 1) << n << ": no frame-rate change keeps every frame";
    EXPECT_EQ(services->host_needs_recompress(edit_.get(), n), 0) << n << ": every frame of the clip is a key frame";
  }
  // Just outside the selection on both sides, then values so large that adding the start matters:
  // INT32_MAX + 2 does not fit in 32 bits, so the range has to be checked without that sum.
  for (int n : {-1, 4, 1 << 30, INT32_MAX}) {
    EXPECT_EQ(services->host_frame_written(edit_.get(), n), 0) << n;
    EXPECT_EQ(services->host_needs_recompress(edit_.get(), n), 0) << n;
  }
  EXPECT_EQ(services->host_frame_written(nullptr, 0), 0);

  // The source file behind the edit, for slot 38 (a real file, so the values are its own).
  MEDIA_INFO info{};
  // The last argument is the file's slot in the edit; the clip is the only one, in slot 0.
  ASSERT_EQ(services->host_source_info(edit_.get(), &info, 0), 1);
  EXPECT_EQ(std::string(info.file_name), clip_);
  EXPECT_EQ(info.media_flags, static_cast<uint32_t>(MEDIA_INFO_VIDEO | MEDIA_INFO_AUDIO));
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.frame_count, 10);
  EXPECT_EQ(info.sample_rate, 48000);
  EXPECT_EQ(services->host_source_info(edit_.get(), &info, 1), 0) << "no file in slot 1";
}

TEST(OutputPluginRegistration, At32TheTableIsFullProgramFolderFirst) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "plugins");
  // Three beside the program, thirty in its plug-in folder: the last one found stays out.
  for (int i = 0; i < 33; ++i) {
    char name[32];
    // The two-digit numbers make the order by name the same as the order by number, so the entries
    // can be checked by index.
    std::snprintf(name, sizeof name, "p%02d.zfo", i);
    const auto folder = i < 3 ? dir.path() : dir.path() / "plugins";
    std::filesystem::copy_file(ZENFIR_PROBE_OUTPUT, folder / name);
  }
  std::filesystem::create_directories(dir.path() / "plugins" / "not_a_plugin.zfo");
  // The name sorts before the plug-ins of its folder, so the attempt to register it comes before
  // the table is full.
  write_file(dir.path() / "plugins" / "a_garbage.zfo", "not a library");
  OutputPluginTable table;
  const auto files = output_plugin_files(dir.path());
  // 33 copies plus the garbage file. The folder named like a plug-in is not listed, while the
  // garbage is listed and drops out only at registration.
  ASSERT_EQ(files.size(), 34u);
  EXPECT_EQ(table.register_plugins(files, nullptr), kMaxOutputPlugins);
  EXPECT_EQ(table.entry(0)->path.filename(), "p00.zfo");
  // The garbage file used up no entry: the first plug-in of the second folder follows directly on
  // the three beside the program.
  EXPECT_EQ(table.entry(3)->path.filename(), "p03.zfo");
  EXPECT_EQ(table.entry(31)->path.filename(), "p31.zfo");
  EXPECT_EQ(table.entry(32), nullptr) << "the 33rd plug-in is not registered";
  EXPECT_TRUE(table.entry(0)->registered());
  EXPECT_TRUE(table.entry(0)->has_config());
  EXPECT_FALSE(table.entry(0)->loaded()) << "registration does not keep the library";
  // All entries carry the same plug-in name, as they are copies of one library; the search gives
  // the first.
  EXPECT_EQ(table.find("Probe Writer"), 0);
  EXPECT_EQ(table.find("probe writer"), -1) << "names compare exactly";
}

}  // namespace
}  // namespace zenfir::test
