/*
 * Runs the two AVI copy dialogs and starts the copy they describe. Each command first takes the
 * limits and the edit's file name into the copy context, then fills the dialog slots with
 * proposals and lets a hook answer the buttons. After OK it reads the slots back, marks the
 * session busy and turns the copy's result into 1 or 0. The join keeps its paths in a JoinList and
 * copies them into the list box after a change, so the JoinList decides what is joined, not the
 * box.
 */
#include "output/avi_copy_commands.h"

#include <algorithm>

#include "edit/audio_converter_image.h"
#include "edit/edit_session.h"
#include "edit/session_image.h"
#include "input/numbered_series.h"
#include "input/reader_table.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

using namespace std::string_literals;
// The s suffix keeps the embedded NULs; built from a plain literal the string would end after
// "AviFile (*.avi)".
const std::string kAviFilter = "AviFile (*.avi)\0*.avi\0AllFile (*.*)\0*.*\0"s;

// Positions in DialogSlots::text. Both dialogs use the three texts and the output; the last two
// belong to the mix.
constexpr int kSlotTitle = 0, kSlotComment = 1, kSlotRights = 2, kSlotOutput = 4, kSlotVideo = 5, kSlotAudio = 6;


std::string folder_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash + 1));
}

std::string with_extension(std::string_view path, std::string_view extension) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot counts as the start of an extension only after the last slash: "/v/clip.avi" becomes
  // "/v/clip.wav", while "/v1.2/clip" is kept whole and becomes "/v1.2/clip.wav".
  const std::size_t cut = dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? path.size() : dot;
  return std::string(path.substr(0, cut)) + std::string(extension);
}

// The path the dialogs propose from: the edit's output when it names a file, else the file.
std::string proposal_of(const EditSession& edit) {
  const std::string_view output = edit.output_path();
  if (edit.is_open() && !output.empty() && output.back() != '/') return std::string(output);
  return std::string(edit.file_path());
}

void fill_texts(const EditSession& edit, DialogSlots& slots) {
  if (!edit.is_open()) return;
  slots.set_text(kSlotTitle, edit.info_title());
  slots.set_text(kSlotComment, edit.info_comment());
  slots.set_text(kSlotRights, edit.info_rights());
}

AviCopyTexts texts_of(const DialogSlots& slots) {
  return {slots.text[kSlotTitle], slots.text[kSlotComment], slots.text[kSlotRights]};
}

void prepare(EditSession& edit, AviCopyContext& copy) {
  copy.max_frames = edit.max_frames();
  const EditSessionImage& s = edit.image();
  // The interleave interval sits inside the session's raw converter bytes, so they are decoded for
  // that one field.
  copy.interleave = converter_image_from_bytes(
                        {reinterpret_cast<const std::byte*>(s.audio_compression), kAudioConverterImageSize})
                        .interleave_frames;
  // Left empty without an open edit, which turns off the overwrite check against the edit's file.
  copy.edit_file = edit.is_open() ? std::string(edit.file_path()) : std::string{};
}

// The session's saving flag while the copy runs.
struct Saving {
  EditSessionImage& s;
  explicit Saving(EditSessionImage& image) : s(image) { s.session_flags |= kSessionBusy; }
  // Clears the flag whatever it was before, so two of these must not be nested on one session: the
  // inner one would end the busy state early.
  ~Saving() { s.session_flags &= ~kSessionBusy; }
};

// True only when the slot got a new path; a cancelled dialog leaves its text as it was.
bool browse(AviCopyCommandContext& context, DialogSlots& slots, int slot, std::string_view filter, bool save) {
  if (!context.choose_file) return false;
  const auto chosen = context.choose_file(slots.text[slot], filter, save);
  if (!chosen) return false;
  slots.set_text(slot, *chosen);
  return true;
}

}  // namespace

bool JoinList::add(const std::string& path, const UserMessages& messages) {
  if (paths_.size() >= static_cast<std::size_t>(kMaxJoinFiles)) {
    messages.tell(user_message(kStrJoinListFull, MessageStyle::ok | MessageStyle::icon_stop, kMaxJoinFiles));
    return false;
  }
  paths_.push_back(path);
  // Moves only with a successful add and survives remove() and clear(), so the next file dialog is
  // still proposed the last file added.
  last_added_ = path;
  return true;
}

int JoinList::add_series(const std::string& first, const UserMessages& messages) {
  if (!add(first, messages)) return 0;
  const NumberedSeries series(first);
  int added = 1;
  // With 30 paths in the list and a series of five files, two are added; the third finds the list
  // full, which tells the message and ends the loop with 2. A name without a number adds just
  // itself.
  for (std::int64_t i = 1; series.numbered(); ++i) {
    const std::string member = series.member(i);
    if (!series_member_exists(member) || !add(member, messages)) break;
    ++added;
  }
  return added;
}

void JoinList::remove(int index) {
  if (index >= 0 && index < static_cast<int>(paths_.size())) paths_.erase(paths_.begin() + index);
}

int avi_join(EditSession& edit, AviCopyCommandContext& context) {
  prepare(edit, context.copy);
  const std::string proposal = proposal_of(edit);
  JoinList list;
  list.set_last_added(proposal);
  DialogSlots slots;
  fill_texts(edit, slots);
  slots.set_text(kSlotOutput, folder_of(proposal));
  DialogChoice& shown = slots.list[kCtlAvichainFiles - kDialogListBase];
  const UserMessages& messages = context.copy.messages;
  const auto refresh = [&](DialogSlots& current) {
    DialogChoice& box = current.list[kCtlAvichainFiles - kDialogListBase];
    box.items = list.paths();
    // Removing the last of three entries while it is selected moves the selection from 2 to 1; an
    // emptied list gives -1, which JoinList::remove() ignores.
    box.selected = std::min<int>(box.selected, static_cast<int>(box.items.size()) - 1);
  };
  const auto hook = [&](int command, DialogSlots& current) {
    switch (command) {
      case kCtlAvichainAdd:
      case kCtlAvichainAddSeries: {
        if (!context.choose_file) return false;
        const auto chosen = context.choose_file(list.last_added(), input_build_open_filter(kOpenFilterVideo), false);
        if (!chosen) return false;
        if (command == kCtlAvichainAdd)
          list.add(*chosen, messages);
        else
          list.add_series(*chosen, messages);
        break;
      }
      case kCtlAvichainRemove:
        list.remove(current.list[kCtlAvichainFiles - kDialogListBase].selected);
        break;
      case kCtlAvichainRemoveAll:
        if (list.paths().empty()) return false;
        if (messages.ask(user_message(kStrBatchDeleteAll, MessageStyle::ok_cancel | MessageStyle::icon_question)) !=
            kIdOk)
          return false;
        list.clear();
        break;
      case kCtlAvichainBrowseOutput:
        return browse(context, current, kSlotOutput, kAviFilter, true);
      default:
        return false;
    }
    refresh(current);
    return true;
  };
  shown.items = list.paths();
  if (run_dialog(kDlgAvichain, slots, {}, hook) != kDialogOk) return 0;
  if (list.paths().empty()) return 0;
  Saving saving(edit.image());
  return avi_copy_return(avi_join_files(list.paths(), slots.text[kSlotOutput], texts_of(slots), context.copy));
}

int avi_mix(EditSession& edit, AviCopyCommandContext& context) {
  prepare(edit, context.copy);
  const std::string proposal = proposal_of(edit);
  DialogSlots slots;
  fill_texts(edit, slots);
  slots.set_text(kSlotOutput, folder_of(proposal));
  slots.set_text(kSlotVideo, proposal);
  // The sound is proposed beside the video under the same name; without a proposal the slot stays
  // empty instead of reading ".wav".
  slots.set_text(kSlotAudio, proposal.empty() ? std::string{} : with_extension(proposal, ".wav"));
  const auto hook = [&](int command, DialogSlots& current) {
    switch (command) {
      case kCtlAvimixBrowseOutput:
        return browse(context, current, kSlotOutput, kAviFilter, true);
      case kCtlAvimixBrowseVideo:
        return browse(context, current, kSlotVideo, input_build_open_filter(kOpenFilterVideo), false);
      case kCtlAvimixBrowseAudio:
        return browse(context, current, kSlotAudio, input_build_open_filter(kOpenFilterAudio), false);
      default:
        return false;
    }
  };
  if (run_dialog(kDlgAvimix, slots, {}, hook) != kDialogOk) return 0;
  Saving saving(edit.image());
  return avi_copy_return(avi_mix_files(slots.text[kSlotVideo], slots.text[kSlotAudio], slots.text[kSlotOutput],
                                       texts_of(slots), context.copy));
}

}  // namespace zenfir
