#pragma once

// Path text helpers used wherever a path is taken apart. Paths use "/" only.

#include <string>
#include <string_view>

namespace zenfir {

// The name after the last "/" (the whole text when there is none).
std::string path_filename(std::string_view path);
// Everything up to and including the last "/" ("" when there is none), so that
// path_folder(p) + path_filename(p) == p.
std::string path_folder(std::string_view path);
// The extension of the name, with its dot: ".avi" for "/x/y.avi", ".gz" for "a.tar.gz".
// Empty when the name has no dot, or when its only dot is the first character (".hidden"),
// or for "." and "..". A dot in a folder name is never an extension ("/a.b/c" → "").
std::string path_extension(std::string_view path);
// The path with its extension replaced by ext (which should start with a dot), or with ext
// appended when there is no extension; an empty ext removes the extension.
std::string path_replace_extension(std::string_view path, std::string_view ext);
// The path without its extension.
std::string path_remove_extension(std::string_view path);

// Paths compared as the file system compares names: byte for byte.
bool path_equal(std::string_view a, std::string_view b);
// ASCII case-insensitive comparison for extensions (".AVI" matches ".avi").
bool extension_equal(std::string_view a, std::string_view b);
// Whether the path's name matches a pattern list such as "*.avi;*.AVI" or "*.mpg; *.m2v".
// Patterns are separated by ";" (blanks around them ignored); "*" and "*.*" match every
// name; "*.ext" matches names whose extension equals ".ext" case-insensitively; any other
// pattern matches the whole name case-insensitively.
bool path_matches_patterns(std::string_view path, std::string_view patterns);

// ASCII case-insensitive equality (section names, keys, extensions).
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace zenfir
