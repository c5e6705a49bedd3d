#pragma once

// The header of named resource ids (resources/resource_ids.h): one constant per named
// string, command and dialog control and per menu and dialog, so that code refers to
// them by the names the resource files give instead of copies of the numbers.

#include <optional>
#include <string>
#include <vector>

#include "resources/resource_parser.h"

namespace zenfir::resc {

// The symbols one resource file gave, with the file's path for messages.
struct FileSymbols {
  std::string path;
  std::vector<ResourceSymbol> symbols;
};

// The C++ name of a symbol's constant: kStr, kCmd, kCtl (with the dialog's name), kMenu
// or kDlg followed by the name's words ("LOAD_FAILED" -> kStrLoadFailed). Empty for a
// menu or dialog whose name is not symbolic: it gets no constant.
std::string constant_name(const ResourceSymbol& symbol);

// The header's text, sorted by kind and id so that it does not depend on the order of the
// files. nullopt when the files together give one name to different ids, one command
// different names, or two symbols the same constant; `error` then names the file and
// line ("menus.zrc: line 12: ...").
std::optional<std::string> id_header(const std::vector<FileSymbols>& files, std::string& error);

}  // namespace zenfir::resc
