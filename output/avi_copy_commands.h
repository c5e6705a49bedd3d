#pragma once

// The commands "AVIファイルの連結" (1057) and "AVIファイルの合成" (1058): the dialogs
// "AVICHAIN" and "AVIMIX" with their proposals from the edit, then the copy of
// output/avi_copy.h. Both return 1 when a file was written (also after an abort), else 0.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/avi_copy.h"

namespace zenfir {

class EditSession;

struct AviCopyCommandContext {
  AviCopyContext copy;
  // Shows the open (save == false) or save dialog with a proposed path and a filter list
  // ("desc\0pattern\0...\0"); nullopt when cancelled. Unset: always cancelled.
  std::function<std::optional<std::string>(const std::string& proposed, std::string_view filter, bool save)> choose_file;
};

// The join list of the dialog: at most 32 paths in order, and the last added path.
class JoinList {
 public:
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& last_added() const { return last_added_; }
  void set_last_added(std::string path) { last_added_ = std::move(path); }
  // False (message 1024 with 32 told through `messages`) when the list is full.
  bool add(const std::string& path, const UserMessages& messages);
  // The file and each following member of its numbered series that exists, until one is
  // missing or the list is full; the number added.
  int add_series(const std::string& first, const UserMessages& messages);
  void remove(int index);
  void clear() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
  std::string last_added_;
};

int avi_join(EditSession& edit, AviCopyCommandContext& context);
int avi_mix(EditSession& edit, AviCopyCommandContext& context);

}  // namespace zenfir
