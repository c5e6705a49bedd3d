#pragma once

// Texts of the string table by id. The current language (set by the language module)
// is asked first; a text it lacks falls back to the program's own table.

#include <functional>
#include <optional>
#include <string>

namespace zenfir {

// Answers a text for an id, or nullopt when the language does not translate it.
using StringOverlay = std::function<std::optional<std::string>(int id)>;

// Installs (or, with an empty function, removes) the language overlay. Meant to be set
// at start-up before other threads read texts; reads and the swap are nevertheless safe
// to run concurrently.
void set_string_overlay(StringOverlay overlay);

// The text of a string id: the overlay's, else the program's own, else "".
std::string string_text(int id);

// The program's own text only (ignores the overlay); "" when the id is not in the table.
std::string program_string_text(int id);

}  // namespace zenfir
