/*
 * Joins and cuts paths as plain text; the file system is not consulted, so "." and ".." get no
 * special treatment. pathStem and directoryPart return views into the caller's characters, which
 * must outlive them, while pathJoin builds a new string.
 */
#include "platform/path.hpp"

namespace keelo::platform {

std::string pathJoin(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) {
      bool leftEnds = isSeparator(joined.back());
      bool rightBegins = isSeparator(part.front());
      // Only one separator is dropped: "a/" and "//b" give "a//b".
      if (leftEnds && rightBegins) {
        part.remove_prefix(1);
      } else if (!leftEnds && !rightBegins) {
        joined.push_back('/');
      }
    }
    joined.append(part);
  }
  return joined;
}

std::string_view pathStem(std::string_view path) noexcept {
  std::size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && !isSeparator(path[begin - 1])) --begin;
  std::string_view name = path.substr(begin, end - begin);
  // "a.tar.gz" gives "a.tar". A path of separators alone has an empty name here, returned as it
  // is.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view directoryPart(std::string_view path) noexcept {
  // For "a//b/", end goes from 5 to 4 to 3, then dirEnd falls to 1, giving "a".
  std::size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  while (end > 0 && !isSeparator(path[end - 1])) --end;
  if (end == 0) return {};
  // Drop the separators between the directory and the last component, but
  // keep a leading root separator.
  std::size_t dirEnd = end;
  while (dirEnd > 1 && isSeparator(path[dirEnd - 1])) --dirEnd;
  if (dirEnd == 1 && isSeparator(path[0])) return path.substr(0, 1);
  return path.substr(0, dirEnd);
}

bool isAbsolute(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

}  // namespace keelo::platform
