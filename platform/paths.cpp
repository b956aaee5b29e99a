// Paths in Windows form against the process-wide current directory, and the
// wildcard match of names.
#include "platform/paths.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/internal.h"

namespace platform {

using internal::S;

// Windows wildcard match, case-insensitive: * any run, ? one character.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || base::FoldCase(pattern[p]) == base::FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '.')) {
    // "*.*" and "name.*" also match names without an extension.
    if (pattern[p] == '.' && p + 1 < pattern.size() && pattern[p + 1] != '*') return false;
    ++p;
  }
  return p == pattern.size();
}

bool ResolvePath(std::string_view path, std::string& absolute) {
  if (path.empty()) return false;
  std::string p(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string base_dir = S().current_dir;  // "X:\..." always
  std::string rest;
  char drive = base_dir[0];
  if (p.size() >= 2 && p[1] == ':') {
    const int di = base::DriveIndex(p[0]);
    if (di < 0) return false;
    drive = static_cast<char>('A' + di);
    rest = p.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      // Drive-relative: the current directory when it is on that drive,
      // else the root of the drive.
      if (drive == S().current_dir[0]) {
        rest = S().current_dir.substr(2) + "\\" + rest;
      } else {
        rest = "\\" + rest;
      }
    }
  } else if (p[0] == '\\') {
    if (p.size() >= 2 && p[1] == '\\') return false;  // network paths are not ours
    rest = p;
  } else {
    rest = S().current_dir.substr(2) + "\\" + p;
  }
  // rest begins with a backslash: split, drop empty and "." parts, apply "..".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i, j - i);
    // Windows drops trailing dots and blanks of a name part.
    while (!part.empty() && part != "." && part != ".." &&
           (part.back() == ' ' || part.back() == '.'))
      part.pop_back();
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      for (char c : part)
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
            static_cast<unsigned char>(c) < 32)
          // Wildcards are allowed only in the last part (searches check that).
          if (!((c == '*' || c == '?') && j == rest.size())) return false;
      parts.push_back(part);
    }
    i = j + 1;
  }
  absolute = std::string(1, drive) + ":\\";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) absolute += '\\';
    absolute += parts[k];
  }
  return true;
}

uint32_t SetCurrentDirectory(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = internal::DriveError(abs)) return e == kErrPathNotFound ? kErrInvalidDrive : e;
  uint32_t attr = 0;
  if (uint32_t e = CurrentBackend().GetAttributes(abs, attr)) return e;
  if ((attr & kAttrDirectory) == 0) return kErrPathNotFound;
  S().current_dir = abs;
  return 0;
}

void ChDir(std::string_view path) {
  if (uint32_t e = SetCurrentDirectory(path)) S().io_result = e;
}

std::string GetCurrentDirectory() {
  return S().current_dir;
}

}  // namespace platform
