/*
 * Looks up a box title by menu id and shows the matching text under it. The title lookup runs
 * first and doubles as the test for known ids, so an id added only to the second switch would
 * still be refused. The text of a list is produced by the caller's function at the moment its box
 * is asked for.
 */
#include "core/about_box.h"

#include "core/command_line.h"
#include "resources/message_box.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr MessageStyle kInfoStyle = MessageStyle::ok | MessageStyle::icon_information;

}  // namespace

std::string about_text() { return std::string(kProgramName) + " version " + std::string(kProgramVersion); }

void show_about_box() { message_box_text(about_text(), string_text(1033), kInfoStyle); }

std::optional<int> info_title_string(int menu_id) {
  switch (menu_id) {
    case kMenuAbout: return 1033;
    case kMenuFilterPluginInfo: return 1029;
    case kMenuInputPluginInfo: return 1030;
    case kMenuOutputPluginInfo: return 1031;
    case kMenuOverlayInfo: return 1032;
    case kMenuLanguageInfo: return 1034;
    case kMenuColorPluginInfo: return 1044;
    default: return std::nullopt;
  }
}

bool show_info_box(int menu_id, const InfoLists& lists) {
  const auto title = info_title_string(menu_id);
  if (!title) return false;
  if (menu_id == kMenuAbout) {
    show_about_box();
    return true;
  }
  const std::function<std::string()>* list = nullptr;
  switch (menu_id) {
    case kMenuFilterPluginInfo: list = &lists.filter_plugins; break;
    case kMenuInputPluginInfo: list = &lists.input_plugins; break;
    case kMenuOutputPluginInfo: list = &lists.output_plugins; break;
    case kMenuOverlayInfo: list = &lists.overlay; break;
    case kMenuLanguageInfo: list = &lists.languages; break;
    case kMenuColorPluginInfo: list = &lists.color_plugins; break;
  }
  // The first test covers an id without a case above, the second a list nobody set: calling an
  // empty std::function would throw std::bad_function_call.
  const std::string text = (list && *list) ? (*list)() : std::string();
  message_box_text(text, string_text(*title), kInfoStyle);
  return true;
}

}  // namespace zenfir
