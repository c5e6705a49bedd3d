#pragma once

// Joining AVI files one after another ("AVIファイルの連結") and combining the video of one
// file with the audio of another ("AVIファイルの合成"), as stream copies: the stored
// chunks are read through source readers in compressed-access mode and handed unchanged
// to the AVI writer, with the progress display and abort check of an output.
//
// Every write is checked: a full disk stops the copy with message 1001 and the file is
// closed consistently with what was written. The output is compared with every input by
// name (ignoring case) and by identity (device and inode, so that links and other
// spellings count), and never replaces one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/avi_writer.h"
#include "resources/user_messages.h"

namespace zenfir {

class ReaderTable;

inline constexpr int kMaxJoinFiles = 32;

struct AviCopyTexts {
  std::string title;    // "ISBJ"
  std::string comment;  // "ICMT"
  std::string rights;   // "ICOP"
};

struct AviCopyContext {
  // Tells the failures and asks the questions (1025, 1047).
  UserMessages messages;
  // The maximum frame count (setting "frame").
  int max_frames = 320000;
  // The audio interleave interval in frames (the edit's audio settings).
  int interleave = 1;
  // The file the edit was loaded from, which is never written over ("" for none).
  std::string edit_file;
  // The table the inputs are opened with; nullptr: the program's.
  ReaderTable* table = nullptr;
  AviWriterOptions writer_options;
  // Asked before every frame; true stops the copy (the file is closed normally). Unset:
  // output_abort_check with message 1018.
  std::function<bool()> abort_check;
  // Told the output frame number (1-based) before it is written, and the total.
  std::function<void(int done, int total)> progress;
};

enum class AviCopyResult {
  written,    // the whole file (1)
  aborted,    // stopped by the user; the file holds the frames so far (1)
  cancelled,  // nothing written, no message (0)
  failed,     // a message was shown (0)
};

// The result as the commands return it: 1 when a file was written, also after an abort.
constexpr int avi_copy_return(AviCopyResult r) {
  return r == AviCopyResult::written || r == AviCopyResult::aborted ? 1 : 0;
}

// Joins inputs (in order) into output.
AviCopyResult avi_join_files(const std::vector<std::string>& inputs, const std::string& output,
                             const AviCopyTexts& texts, AviCopyContext& context);
// The video of video_file with the audio of audio_file into output. The audio is copied
// whole, also where it is longer than the video.
AviCopyResult avi_mix_files(const std::string& video_file, const std::string& audio_file, const std::string& output,
                            const AviCopyTexts& texts, AviCopyContext& context);

// Whether two paths name the same file: equal ignoring case, or the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// The INFO data of the texts ("INFO" and a sub-chunk per text that is not empty; empty
// when all are empty).
std::vector<uint8_t> avi_copy_info(const AviCopyTexts& texts);

}  // namespace zenfir
