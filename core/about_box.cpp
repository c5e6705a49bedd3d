/*
 * Shows the program's information boxes: a menu id selects a title string and a callback that
 * builds the text, and both go to one message box. The About entry has its own text and needs no
 * callback.
 */
#include "core/about_box.h"

#include "core/command_line.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr MessageStyle kInfoStyle = MessageStyle::ok | MessageStyle::icon_information;

}  // namespace

std::string about_text() { return std::string(kProgramName) + " version " + std::string(kProgramVersion); }

void show_about_box() { message_box_text(about_text(), string_text(kStrVersionInfo), kInfoStyle); }

std::optional<int> info_title_string(int menu_id) {
  switch (menu_id) {
    case kCmdAbout: return kStrVersionInfo;
    case kCmdFilterPluginInfo: return kStrFilterPluginInfo;
    case kCmdInputPluginInfo: return kStrInputPluginInfo;
    case kCmdOutputPluginInfo: return kStrOutputPluginInfo;
    case kCmdOverlayInfo: return kStrOverlayInfo;
    case kCmdLanguageInfo: return kStrLanguageInfo;
    case kCmdColorPluginInfo: return kStrColorPluginInfo;
    default: return std::nullopt;
  }
}

// Returns false, showing nothing, for an id without a title, so a caller can pass on other
// commands.
bool show_info_box(int menu_id, const InfoLists& lists) {
  const auto title = info_title_string(menu_id);
  if (!title) return false;
  if (menu_id == kCmdAbout) {
    show_about_box();
    return true;
  }
  const std::function<std::string()>* list = nullptr;
  // Has to cover the same ids as info_title_string(), apart from About; an id added only there
  // would show a box with empty text.
  switch (menu_id) {
    case kCmdFilterPluginInfo: list = &lists.filter_plugins; break;
    case kCmdInputPluginInfo: list = &lists.input_plugins; break;
    case kCmdOutputPluginInfo: list = &lists.output_plugins; break;
    case kCmdOverlayInfo: list = &lists.overlay; break;
    case kCmdLanguageInfo: list = &lists.languages; break;
    case kCmdColorPluginInfo: list = &lists.color_plugins; break;
  }
  // Checks the pointer and then the callback, since calling an empty std::function throws; an
  // unset list still shows its titled box.
  const std::string text = (list && *list) ? (*list)() : std::string();
  message_box_text(text, string_text(*title), kInfoStyle);
  return true;
}

}  // namespace zenfir
