/*
 * Carries out the main window's editing commands on the open edit and keeps the menus in step with
 * it. handle_command tries the zoom and view flags first, then the moves, then the handlers for
 * dialogs, clipboard and frame settings, and returns true once an id is dealt with, even if
 * nothing changed. Edits report an EditChange, which after_change turns into a render of the
 * current frame. Slider and wheel end in the same moves, and the context menu posts its choice
 * back as a command. copied_ holds the picture that the paste commands use.
 */
#include "ui/editor_commands.h"

#include <cstdio>
#include <cstring>

#include "color/color_selection.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "edit/load.h"
#include "edit/playback_rate.h"
#include "edit/profiles.h"
#include "input/source_reader.h"
#include "edit/session_ops.h"
#include "edit/undo.h"
#include "engine/engine.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "output/compression_dialogs.h"
#include "output/decimation.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/menu.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "ui/main_view.h"

namespace zenfir {
namespace {

// These two set an end of the selection and then go to it; handle_command builds them from two
// ordinary move commands.
constexpr int kSetSelectionStartAndGo = 9003;
constexpr int kSetSelectionEndAndGo = 9004;
// A position in the menu bar counted from 0, not a command id, so it has to change if the popups
// are reordered.
constexpr int kEditPopupIndex = 3;

// The number of the first frame as the user sees it. Frames are counted from 0 internally, so this
// is added when a number is shown and taken off when one is read.
int base() { return system_settings().startframe != 0 ? 1 : 0; }

// The clipboard's rows as the edit keeps a pasted image.
std::vector<std::byte> bitmap_bytes(const gui::OwnedImage& image) {
  return pasted_image_bytes(image.width, image.height, image.pixels);
}

// The edit items of the context menu.
constexpr int kContextEditItems[] = {kCmdCopyPicture,       kCmdPastePicture, kCmdCopyToClipboard,
                                     kCmdPasteFromClipboard, kCmdCopyOutputImage, kCmdCutSelection,
                                     kCmdDeleteSelection,    kCmdUndo,         kCmdSelectAll,
                                     kCmdToggleMark};

// A radio range as the menu names it: inclusive, ids the menu does not have are skipped, and
// a chosen id that is not there clears the marks of the others.
void set_radio(gui::Menu& menu, int first, int last, int chosen) {
  if (menu.check_radio(first, last, chosen)) return;
  for (int id = first; id <= last; ++id)
    if (menu.contains(id)) menu.check_item(id, false);
}

// The per-frame popups: deinterlace 5196 + mode and profile 5206 + index, over the ranges
// 5196..5202 and 5206..5216.
constexpr int kDeinterlaceRadioLast = 5202;
constexpr int kProfileRadioLast = 5216;

}  // namespace

EditorCommands::EditorCommands(Engine& engine, MainView& view, gui::Window& window)
    : engine_(engine), view_(view), window_(window) {}

// Null also for an open edit without frames, so callers can rely on at least one frame being there
// to index.
EditSession* EditorCommands::open_edit() const {
  EditSession* edit = engine_.edit();
  return edit && edit->is_open() && edit->frame_count() > 0 ? edit : nullptr;
}

// Built afresh for each command, since the keys held and the step settings can change between two
// of them.
MoveContext EditorCommands::move_context() const {
  const SystemSettings& s = system_settings();
  MoveContext context;
  context.shift_held = key_state_(gui::kVkShift);
  context.ctrl_held = key_state_(gui::kVkControl);
  context.shift_select = s.shiftselect != 0;
  context.steps = {s.moveA, s.moveB, s.moveC, s.moveD};
  // The decimation takes the frame's place within the selection as well as its number: with the
  // selection starting at 100, frame 130 is asked for as (30, 130).
  context.frame_is_written = [](EditSession& edit, int frame) {
    Decimation decimation(edit, program_decimation_settings(edit));
    return decimation.keep_frame(frame - edit.image().select_start, frame);
  };
  return context;
}

FrameEditContext EditorCommands::edit_context() {
  FrameEditContext context;
  context.confirm_delete_all = [] {
    return message_box(kStrBatchDeleteAll, MessageStyle::ok_cancel | MessageStyle::icon_question) == kIdOk;
  };
  context.discard_filter_caches = [] { filter_chain().discard_all_caches(); };
  context.create_profile = [this](EditSession& edit, int index, const std::string& name) {
    ProfileManager* profiles = engine_.profiles();
    // The profile has to exist before its name is given to the index. If there is no manager or
    // the creation fails, the edit is left untouched and false comes back.
    return profiles && profiles->create(name) && edit.set_profile_name(index, name);
  };
  context.compression_dialog = [](EditSession& edit, int index) {
    // The dialog works directly on the edit's slot storage, seen as a VideoCompressorImage, so
    // what it changes is in the edit without copying back. The index has to be a valid slot.
    auto* slot = reinterpret_cast<VideoCompressorImage*>(edit.image().compression_slots[index]);
    // Only a result of 1 counts as accepted.
    return compressor_dialog(*slot) == 1;
  };
  return context;
}

// EditChange::none skips the render, so a cancelled or ineffective edit costs nothing.
void EditorCommands::after_change(EditChange change) {
  if (change == EditChange::none) return;
  engine_.render_current_frame();
}

void EditorCommands::go_to(int frame) {
  EditSession* edit = open_edit();
  if (!edit) return;
  // The move context is passed here too, so the modifier keys held are known for jumps by slider
  // and dialog as well.
  set_current_frame(*edit, frame, move_context());
  engine_.render_current_frame();
}

// True means the id is used up and needs no other handler; it does not mean that something
// changed.
bool EditorCommands::handle_command(int id) {
  // Zoom and view flags come before the test for an open edit because they work without one. Both
  // change check marks, hence the menu update.
  if (view_.handle_zoom_command(id)) {
    engine_.render_current_frame();
    update_menus();
    return true;
  }
  if (view_.handle_flag_command(id)) {
    engine_.render_current_frame();
    update_menus();
    return true;
  }
  EditSession* edit = open_edit();
  if (id == kSetSelectionStartAndGo || id == kSetSelectionEndAndGo) {
    if (!edit) return true;
    // One context serves both moves, so a key released in between cannot make them differ. The end
    // has to be set first, since the second move goes to it.
    const MoveContext context = move_context();
    run_move_command(*edit, id == kSetSelectionStartAndGo ? kCmdSetSelectionStart : kCmdSetSelectionEnd, context);
    run_move_command(*edit, id == kSetSelectionStartAndGo ? kCmdGoToSelectionStart : kCmdGoToSelectionEnd, context);
    engine_.render_current_frame();
    return true;
  }
  if (is_move_command(id)) {
    if (edit) {
      run_move_command(*edit, id, move_context());
      engine_.render_current_frame();
    }
    return true;
  }
  if (!edit) {
    // Without an edit these ids are used up silently, while others are passed on with false. A
    // command added to the handlers below has to be added here too, or it would be reported as
    // unknown whenever no edit is open.
    switch (id) {
      case kCmdGoToFrame: case kCmdSelectRange: case kCmdDeleteSelection: case kCmdCutSelection: case kCmdUndo:
      case kCmdCopyPicture: case kCmdPastePicture: case kCmdPastePictureToSelection: case kCmdCopyToClipboard:
      case kCmdPasteFromClipboard: case kCmdCopyOutputImage: case kCmdCopyFrameNumber: case kCmdSelectionDeinterlace:
      case kCmdSelectionNewProfile: case kCmdSelectionNewCompression: case kCmdToggleKeyframe: case kCmdToggleMark:
      case kCmdToggleDecimateFirst: case kCmdToggleCopyFrame: case kCmdPlaybackRate:
        return true;
      default:
        return (id >= kCmdFrameDeinterlace0 && id <= kCmdFrameDeinterlace5) ||
               (id >= kCmdFrameProfile0 && id <= kCmdFrameProfile9);
    }
  }
  // Each handler returns true for its own ids even after a Cancel, so an id never reaches two of
  // them.
  if (handle_dialog_command(*edit, id) || handle_clipboard_command(*edit, id) || handle_frame_setting(*edit, id))
    return true;
  switch (id) {
    case kCmdDeleteSelection:
      after_change(delete_selection(*edit, edit_context()));
      return true;
    case kCmdCutSelection:
      after_change(cut_selection(*edit));
      return true;
    case kCmdUndo:
      // undo_edit has its own result type, so the render is decided here and not in after_change.
      if (undo_edit(*edit) != UndoResult::nothing) engine_.render_current_frame();
      return true;
    case kCmdCopyPicture:
      copied_ = copy_picture(*edit);
      // The paste items depend on copied_, so they are enabled as soon as a picture is there.
      update_menus();
      return true;
    case kCmdPastePicture:
      // With nothing copied the command still counts as handled.
      if (copied_) after_change(paste_picture(*edit, *copied_));
      return true;
    case kCmdPastePictureToSelection:
      if (copied_) after_change(paste_picture_to_selection(*edit, *copied_));
      return true;
    default:
      return false;
  }
}

bool EditorCommands::handle_dialog_command(EditSession& edit, int id) {
  EditSessionImage& image = edit.image();
  switch (id) {
    case kCmdGoToFrame: {
      DialogSlots slots;
      // With numbering from 1, frame 41 is offered as 42, and entering 100 goes to frame 99.
      slots.edit[0] = image.current_frame + base();
      if (run_dialog("MOVE", slots) == kDialogOk) go_to(slots.edit[0] - base());
      return true;
    }
    case kCmdSelectRange: {
      DialogSlots slots;
      slots.edit[0] = image.select_start + base();
      slots.edit[1] = image.select_end + base();
      if (run_dialog("SELECT", slots) == kDialogOk) {
        // Takes the numbers as shown together with the base, unlike the frame dialog above, which
        // takes the base off itself.
        set_selection_as_shown(edit, slots.edit[0], slots.edit[1], base());
        engine_.render_current_frame();
      }
      return true;
    }
    case kCmdSelectionDeinterlace: {
      DialogSlots slots;
      // The row picked is passed on as the mode, so the order is fixed: the first entry is mode 0,
      // the last mode 5.
      slots.combo[0].items = {"標準", "反転", "奇数", "偶数", "二重化", "自動"};
      slots.combo[0].selected = 0;
      // A combo box with nothing selected gives -1, which is not a mode and is dropped.
      if (run_dialog("INTER", slots) == kDialogOk && slots.combo[0].selected >= 0)
        after_change(set_selection_deinterlace(edit, slots.combo[0].selected, edit_context()));
      return true;
    }
    case kCmdPlaybackRate: {
      DialogSlots slots;
      const SourceReaderImage& media = image.media;
      // The present rates are set through texts 2 and 3; the new ones are read from texts 0 and 1
      // after OK.
      slots.set_text(2, frame_rate_label(media.video_stream.dwRate, media.video_stream.dwScale));
      const bool audio = (media.state & 0x4) != 0;
      if (audio) slots.set_text(3, sample_rate_label(media.wave.nSamplesPerSec));
      if (run_dialog("FILE_INFO", slots) == kDialogOk) {
        PlaybackRateHooks hooks;
        hooks.set_audio_rate = [](EditSession& e, const WAVEFORMATEX& target, const WAVEFORMATEX& reference) {
          // Goes through every possible source file, skipping places without a reader and sources
          // whose state lacks the audio bit tested above.
          for (int i = 0; i < kMaxSourceFiles; ++i) {
            SourceReaderHandle* reader = e.source_reader(i);
            if (reader && (e.source_file(i).reader.state & 0x4)) source_set_audio_rate(*reader, target, reference);
          }
        };
        hooks.edit_altered = [](EditSession& e) { broadcast_filter_message(kFilterMessageEditAltered, 0, 0, &e); };
        // Renders only if the new rate was applied.
        if (apply_playback_rate(edit, slots.text[0], audio ? slots.text[1] : std::string(), hooks))
          engine_.render_current_frame();
      }
      return true;
    }
    case kCmdSelectionNewProfile:
      after_change(selection_to_new_profile(edit, edit_context()));
      return true;
    case kCmdSelectionNewCompression:
      after_change(selection_to_new_compression(edit, edit_context()));
      return true;
    default:
      return false;
  }
}

bool EditorCommands::handle_clipboard_command(EditSession& edit, int id) {
  switch (id) {
    case kCmdCopyFrameNumber: {
      char text[32];
      // Copies the number as shown to the user, base included. 32 bytes are ample, as a 32-bit int
      // needs at most 11 characters and the NUL.
      std::snprintf(text, sizeof text, "%d", edit.image().current_frame + base());
      gui::set_clipboard_text(text);
      return true;
    }
    case kCmdCopyOutputImage: {
      const gui::ImageView image = view_.display_image();
      // An invalid view leaves the clipboard's contents alone.
      if (image.valid()) gui::set_clipboard_image(image);
      return true;
    }
    // Fetches the current source frame after deinterlacing, converts it from YC48 into a buffer of
    // its own and offers that to the clipboard. If the fetch gives nothing, the clipboard stays as
    // it is.
    case kCmdCopyToClipboard: {
      FILTER_FRAME_INFO record{};
      void* source = filter_chain().fetch_deinterlaced_source(edit, edit.image().current_frame, record);
      if (!source) return true;
      gui::OwnedImage out;
      out.width = edit.image().width;
      out.height = edit.image().height;
      // Widened before the multiplication, so a large image does not overflow int.
      out.pixels.resize(static_cast<std::size_t>(gui::bgr24_stride(out.width)) * out.height);
      ColorFrame frame;
      frame.image = record.image;
      frame.line_bytes = record.line_bytes;
      // Points into out, so out.pixels must not be resized before the conversion is done.
      frame.pixels = out.pixels.data();
      frame.pixel_bytes = out.pixels.size();
      frame.width = out.width;
      frame.height = out.height;
      if (color_from_yc48(frame) != ColorPath::refused) gui::set_clipboard_image(out.view());
      // The frame buffers held the fetched frame: show the current one again.
      engine_.render_current_frame();
      return true;
    }
    case kCmdPasteFromClipboard: {
      // Any image format the clipboard offers arrives as 24-bit rows; only the size must match.
      const auto image = gui::clipboard_image();
      // The image is not scaled: a 640x480 picture is ignored in a 1280x720 edit. The command is
      // used up all the same.
      if (!image || image->width != edit.image().width || image->height != edit.image().height) return true;
      after_change(paste_image_into_current_frame(edit, bitmap_bytes(*image)));
      return true;
    }
    default:
      return false;
  }
}

// The setting is the id's distance from the first of its range: kCmdFrameProfile0 + 3 selects
// profile 3. The ids of each range therefore have to stay consecutive.
bool EditorCommands::handle_frame_setting(EditSession& edit, int id) {
  if (id >= kCmdFrameDeinterlace0 && id <= kCmdFrameDeinterlace5) {
    after_change(set_frame_deinterlace(edit, id - kCmdFrameDeinterlace0, edit_context()));
    return true;
  }
  if (id >= kCmdFrameProfile0 && id <= kCmdFrameProfile9) {
    after_change(set_frame_profile(edit, id - kCmdFrameProfile0));
    return true;
  }
  // 0 stands for "not a flag command", so each flag listed here has to be nonzero.
  uint8_t flag = 0;
  if (id == kCmdToggleKeyframe) flag = FRAME_KEYFRAME;
  if (id == kCmdToggleMark) flag = FRAME_MARK;
  if (id == kCmdToggleDecimateFirst) flag = FRAME_DECIMATE_FIRST;
  if (id == kCmdToggleCopyFrame) flag = FRAME_COPY;
  if (flag == 0) return false;
  after_change(toggle_frame_flag(edit, flag));
  return true;
}

void EditorCommands::slider_moved(int position) {
  EditSession* edit = open_edit();
  // A position equal to the current frame is dropped, so moving the slider to the frame already
  // shown does not render it again.
  if (!edit || edit->image().current_frame == position) return;
  go_to(position);
}

// Only the sign counts: deltas of 120 and 240 both go back one frame. The step runs as a command,
// so the modifier keys apply as they do for the menu.
void EditorCommands::wheel(int delta) {
  if (delta == 0 || !open_edit()) return;
  handle_command(delta > 0 ? kCmdPreviousFrame : kCmdNextFrame);
}

void EditorCommands::context_menu(gui::Point screen) {
  const MenuResource* resource = menu_resource("CONTEXT");
  if (!resource) return;
  auto menu = gui::Menu::from_resource(*resource, gui::Menu::Kind::popup);
  // The items may sit in a first popup of the resource or directly in the menu. popup belongs to
  // menu, which has to live until the tracking is over.
  gui::Menu* popup = menu->count() > 0 && menu->popup_at(0) ? menu->popup_at(0) : menu.get();
  // The zoom value is added to the first zoom id, so those ids have to follow each other in the
  // order of the zoom values.
  popup->check_radio(kCmdZoom25, kCmdZoomWindow, kCmdZoom25 + view_.zoom());
  EditSession* edit = open_edit();
  const bool usable = edit && !edit->is_busy();
  // All edit items are switched together first; undo and paste are narrowed afterwards, and in the
  // other order this loop would undo that.
  for (int item : kContextEditItems) popup->enable_item(item, usable);
  if (usable) {
    popup->enable_item(kCmdUndo, edit->undo().has_undo());
    popup->enable_item(kCmdPastePicture, copied_.has_value());
  }
  const int chosen = popup->track(window_, screen);
  // 0 means the menu was dismissed. A choice is posted, so it takes the same path as a command
  // from the menu bar.
  if (chosen != 0) gui::post_command(window_, chosen);
}

// Has to be called after whatever changes the zoom, the flags, copied_ or the edit's state, since
// the menus do not follow by themselves. Does nothing when the window has no menu bar.
void EditorCommands::update_menus() {
  gui::Menu* bar = window_.menu_bar();
  if (!bar) return;
  EditSession* edit = open_edit();
  const bool usable = edit && !edit->is_busy();
  bar->enable_at(kEditPopupIndex, usable);
  bar->check_radio(kCmdZoom25, kCmdZoomWindow, kCmdZoom25 + view_.zoom());
  for (int id : {kCmdViewWaveform, kCmdViewTime, kCmdViewPreviewDuringSave, kCmdViewDatarate, kCmdViewDecimation,
                 kCmdViewRecompress, kCmdViewSourceKeyframes, kCmdViewAlwaysOnTop, kCmdViewFilterOnlyDuringSave})
    bar->check_item(id, view_.flag(MainView::flag_of_command(id)));
  // There is no display overlay here.
  bar->enable_item(kCmdViewOverlay, false);
  bar->check_item(kCmdViewOverlay, false);
  // The columns are read only with a usable edit: open_edit has made sure of at least one frame,
  // so the clamped index is valid.
  if (usable) {
    bar->enable_item(kCmdUndo, edit->undo().has_undo());
    bar->enable_item(kCmdPastePicture, copied_.has_value());
    bar->enable_item(kCmdPastePictureToSelection, copied_.has_value());
    const int frame = clamp_frame(*edit, edit->image().current_frame);
    // The mark is the first id plus the frame's stored value: mode 2 marks kCmdFrameDeinterlace0 +
    // 2. The range reaches past the ids that have commands, which set_radio allows for.
    set_radio(*bar, kCmdFrameDeinterlace0, kDeinterlaceRadioLast,
              kCmdFrameDeinterlace0 + edit->columns().deinterlace[frame]);
    set_radio(*bar, kCmdFrameProfile0, kProfileRadioLast, kCmdFrameProfile0 + edit->columns().profile_index[frame]);
  }
}

}  // namespace zenfir
