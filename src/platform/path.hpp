#pragma once
// Path text helpers. Paths the program builds are joined with '/'; '\' is
// still recognised as a separator where a path is taken apart.

#include <initializer_list>
#include <string>
#include <string_view>

namespace keelo::platform {

inline bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// Joins parts with '/', skipping empty parts; no separator is added where the
// left part ends with one or the right part begins with one, and one of the
// two is dropped where both do.
std::string pathJoin(std::initializer_list<std::string_view> parts);

// The last component without the part from its last '.'; a component without
// a '.', or whose only '.' is its first character, is its own stem.
std::string_view pathStem(std::string_view path) noexcept;

// The path without its last component (trailing separators ignored); a root
// keeps its separator; a single component gives "".
std::string_view directoryPart(std::string_view path) noexcept;

bool isAbsolute(std::string_view path) noexcept;

}  // namespace keelo::platform
