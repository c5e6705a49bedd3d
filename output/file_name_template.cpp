/*
 * Builds a proposed output name from a template and the state of the edit. template_fields
 * collects the values, default_output_name decides whether the template applies, and
 * expand_file_name_template then substitutes the values in one left-to-right pass. The path and
 * profile fields are string views, so the strings behind them must outlive the TemplateFields.
 */
#include "output/file_name_template.h"

#include "edit/edit_session.h"
#include "platform/path.h"

namespace zenfir {

namespace {
std::string bare_name(std::string_view path) { return path_remove_extension(path_filename(path)); }
}  // namespace

std::string expand_file_name_template(std::string_view text, const TemplateFields& f) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A single "%" at the very end has no escape character to read, so it is dropped.
    if (++i >= text.size()) break;
    switch (text[i]) {
      case 'p': out += path_folder(f.edit_path); break;
      case 'f': out += bare_name(f.edit_path); break;
      case 'a': out += bare_name(f.project_path); break;
      case 'w': out += std::to_string(f.width); break;
      case 'h': out += std::to_string(f.height); break;
      // Widened before the addition, so a start at the top of the int range cannot overflow.
      case 't': out += std::to_string(int64_t{f.start} + f.display_base); break;
      case 'b': out += std::to_string(int64_t{f.end} + f.display_base); break;
      case 'c': {
        const std::string_view name = f.start_profile;
        // For "<a>b" cut is 2 and "b" is appended; a name that ends in ">" adds nothing.
        const std::size_t cut = name.find_last_of("<>");
        out += cut == std::string_view::npos ? name : name.substr(cut + 1);
        break;
      }
      case 'e': break;
      default: out += text[i]; break;
    }
  }
  return out;
}

std::optional<std::string> default_output_name(std::string_view setting, std::string_view current_output,
                                               const TemplateFields& fields) {
  const bool always = !setting.empty() && setting.front() == '*';
  if (always) setting.remove_prefix(1);
  if (!always && !current_output.empty()) return std::nullopt;
  if (setting.empty()) return std::nullopt;
  std::string name = expand_file_name_template(setting, fields);
  if (!path_filename(name).empty()) name += ".xxx";
  return name;
}

TemplateFields template_fields(const EditSession& edit, int width, int height, int display_base) {
  TemplateFields f;
  f.edit_path = edit.file_path();
  f.project_path = edit.project_path();
  f.width = width;
  f.height = height;
  f.start = edit.image().select_start;
  f.end = edit.image().select_end;
  f.display_base = display_base;
  const int start = edit.image().select_start;
  // The check keeps the table index in range; for an empty edit the profile stays empty and %c
  // expands to nothing.
  if (start >= 0 && start < edit.frame_count()) f.start_profile = edit.profile_name(edit.columns().profile_index[start]);
  return f;
}

}  // namespace zenfir
