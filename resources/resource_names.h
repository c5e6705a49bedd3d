#pragma once

// Language files may repeat the symbolic names of the program's resources; the program
// never uses them, but a name that disagrees with the program's shows a translation
// made for other ids, which is worth telling the translator.

#include <string>
#include <vector>

#include "resources/resource_types.h"

namespace zenfir {

// One line per entry that `language` names otherwise than `program` does (or names
// where the program gives no name), in the order strings, commands, controls:
// "string 1000 is named LOAD_FAILED; the program's name is READ_FAILED".
std::vector<std::string> resource_name_conflicts(const ResourceBundle& language,
                                                 const ResourceBundle& program);

}  // namespace zenfir
