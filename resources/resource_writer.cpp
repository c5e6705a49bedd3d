#include <string>

#include "resources/resource_parser.h"

namespace zenfir {
namespace {

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

void append_name(std::string& out, std::string_view name) {
  // An empty name starts as not bare, so it is written as "" instead of leaving its field out.
  // MAIN_1 stays bare, while a name with a space or a non-ASCII byte is quoted.
  bool bare = !name.empty();
  for (char c : name) {
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    bare = bare && name_char;
  }
  // A bare name that looks like a keyword is still a name in its position; quoting only
  // what needs it keeps the output close to hand-written files.
  if (bare) {
    out += name;
  } else {
    append_quoted(out, name);
  }
}

void append_items(std::string& out, const std::vector<MenuItem>& items, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const MenuItem& item : items) {
    out += indent;
    switch (item.kind) {
      case MenuItemKind::separator:
        out += "separator\n";
        break;
      case MenuItemKind::command:
        out += "item " + std::to_string(item.id) + " ";
        if (!item.name.empty()) out += item.name + " ";
        append_quoted(out, item.text);
        if (item.grayed) out += " grayed";
        if (item.checked) out += " checked";
        if (item.radio) out += " radio";
        out += '\n';
        break;
      case MenuItemKind::popup:
        out += "popup ";
        append_quoted(out, item.text);
        if (item.grayed) out += " grayed";
        out += '\n';
        append_items(out, item.items, depth + 1);
        out += indent + "end\n";
        break;
    }
  }
}

struct FlagName {
  uint32_t flag;
  const char* name;
};

// The row order is the order in which flags are written: default_button and sort together give "
// default sort". A style bit without a row here is dropped from the output, so a new control_style
// flag needs one.
constexpr FlagName kFlagNames[] = {
    {control_style::default_button, "default"}, {control_style::disabled, "disabled"},
    {control_style::hidden, "hidden"},          {control_style::group, "group"},
    {control_style::number, "number"},          {control_style::read_only, "readonly"},
    {control_style::multiline, "multiline"},    {control_style::align_right, "right"},
    {control_style::align_center, "center"},    {control_style::vscroll, "vscroll"},
    {control_style::hscroll, "hscroll"},        {control_style::sort, "sort"},
    {control_style::editable, "editable"},      {control_style::vertical, "vertical"},
    {control_style::border, "border"},          {control_style::multi_select, "multiselect"},
    {control_style::notify, "notify"},
};

}  // namespace

std::string format_resources(const ResourceBundle& bundle) {
  std::string out;
  if (!bundle.language.empty()) out += "language " + bundle.language + "\n";
  if (!bundle.strings.empty()) {
    out += "strings\n";
    for (const auto& [id, text] : bundle.strings) {
      out += "  " + std::to_string(id) + " ";
      if (const auto name = bundle.string_names.find(id); name != bundle.string_names.end()) {
        out += name->second + " ";
      }
      append_quoted(out, text);
      out += '\n';
    }
    out += "end\n";
  }
  for (const auto& [name, menu] : bundle.menus) {
    out += "\nmenu ";
    append_name(out, name);
    out += '\n';
    append_items(out, menu.items, 1);
    out += "end\n";
  }
  for (const auto& [name, dialog] : bundle.dialogs) {
    out += "\ndialog ";
    append_name(out, name);
    out += " " + std::to_string(dialog.width) + " " + std::to_string(dialog.height) + "\n";
    out += "  title ";
    append_quoted(out, dialog.title);
    out += "\n  font ";
    append_quoted(out, dialog.font_name);
    out += " " + std::to_string(dialog.font_size) + "\n";
    for (const DialogControl& c : dialog.controls) {
      out += "  ";
      out += control_type_keyword(c.type);
      out += " " + std::to_string(c.id) + " ";
      if (!c.name.empty()) out += c.name + " ";
      append_quoted(out, c.text);
      out += " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.w) +
             " " + std::to_string(c.h);
      for (const FlagName& f : kFlagNames) {
        if (c.style & f.flag) {
          out += ' ';
          out += f.name;
        }
      }
      out += '\n';
    }
    out += "end\n";
  }
  return out;
}

}  // namespace zenfir
