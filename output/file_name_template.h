#pragma once

// The default output name ("defaultsavefile"): a template of characters and %-escapes.

#include <optional>
#include <string>
#include <string_view>

namespace zenfir {

class EditSession;

struct TemplateFields {
  std::string_view edit_path;     // the edit's (first) file
  std::string_view project_path;  // the project file, may be empty
  int width = 0;                  // output size
  int height = 0;
  int start = 0;                  // selection, 0-based
  int end = 0;
  int display_base = 1;           // "startframe": 0 or 1
  std::string_view start_profile; // the selection start frame's profile name
};

// %p folder (with its "/"), %f file name without folder and extension, %a the project's
// name likewise, %w, %h output size, %t, %b selection start and end (display base added),
// %c the profile name after its last "<" or ">", %e nothing, % + other: that character.
std::string expand_file_name_template(std::string_view text, const TemplateFields& fields);

// The name the output gets before its extension is set, or nullopt when the template does
// not apply: a template starting with "*" always applies (the "*" is skipped), any other
// only when the current name is empty. A composed name with a file-name part gets ".xxx",
// so that replacing the extension afterwards never cuts into dots the template produced.
std::optional<std::string> default_output_name(std::string_view setting, std::string_view current_output,
                                               const TemplateFields& fields);

// The fields of the edit (output size given by the caller).
TemplateFields template_fields(const EditSession& edit, int width, int height, int display_base);

}  // namespace zenfir
