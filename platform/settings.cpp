/*
 * Turns the QUARTOL_* environment variables into a Settings value and stops at the first malformed
 * one with a one-line message. ReadSettings pulls each variable through an Environment callback,
 * which ProcessEnvironment supplies for the real process. When the host is Posix it also reads the
 * drive map, start folder, mutex folder, platform id and work area. The drive text goes through
 * ParseDriveMap and HostPath, and DriveMap's index operators turn letters into slots.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <vector>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "platform/faults.h"

#ifdef _WIN32
// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on
#endif

namespace platform {

// A character that is not a letter gives index 26, and at() on the 26-slot array throws
// std::out_of_range.
std::optional<HostFolder>& DriveMap::operator[](char letter) {
  const int i = base::DriveIndex(letter);
  return folders.at(static_cast<size_t>(i < 0 ? 26 : i));
}

const std::optional<HostFolder>& DriveMap::operator[](char letter) const {
  const int i = base::DriveIndex(letter);
  return folders.at(static_cast<size_t>(i < 0 ? 26 : i));
}

// The drive map and host paths belong to the POSIX backend. The Windows
// program is built without them, and so without the file system library.
#ifndef _WIN32
namespace fs = std::filesystem;

ParsedDriveMap ParseDriveMap(std::string_view setting) {
  ParsedDriveMap parsed;
  DriveMap result;
  size_t i = 0;
  // Running while i <= size lets a text without a final ';' still yield its last entry. For
  // example, "c=/a; ;D=/b" gives "c=/a", a blank entry that is skipped, and "D=/b".
  while (i <= setting.size()) {
    size_t j = setting.find(';', i);
    if (j == std::string_view::npos) j = setting.size();
    const std::string_view entry = base::Trim(setting.substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      parsed.error = base::Quoted(entry) + " is not of the form LETTER=FOLDER";
      return parsed;
    }
    const std::string_view letter = base::Trim(entry.substr(0, eq));
    const std::string_view folder = base::Trim(entry.substr(eq + 1));
    if (letter.size() != 1 || base::DriveIndex(letter[0]) < 0) {
      parsed.error = base::Quoted(letter) + " is not a drive letter";
      return parsed;
    }
    const char up = base::UpperAscii(letter[0]);
    // The letter is upcased before the lookup, so "c" and "C" count as one drive mapped twice.
    if (result[up]) {
      parsed.error = std::string("drive ") + up + " is mapped twice";
      return parsed;
    }
    if (folder.empty()) {
      parsed.error = std::string("drive ") + up + " has no folder";
      return parsed;
    }
    std::error_code ec;
    const fs::path p = HostPath(folder);
    // The error_code overloads do not throw, and exists answers false on an error, so an
    // unreadable path is reported as missing.
    if (!fs::exists(p, ec)) {
      parsed.error = "the folder " + base::Quoted(folder) + " of drive " + up + " does not exist";
      return parsed;
    }
    if (!fs::is_directory(p, ec)) {
      parsed.error = base::Quoted(folder) + " of drive " + up + " is not a folder";
      return parsed;
    }
    // canonical needs a path it can resolve. If it fails, absolute keeps the path unresolved but
    // anchored at the current folder.
    fs::path absolute = fs::canonical(p, ec);
    if (ec) absolute = fs::absolute(p);
    result[up] = absolute;
  }
  // drives is set only after every entry has passed, so each refusal leaves it unset and error
  // filled.
  parsed.drives = std::move(result);
  return parsed;
}

fs::path HostPath(std::string_view utf8) {
  return fs::path(std::string(utf8));
}
#endif

Environment ProcessEnvironment() {
  // The callback reads the variable at each call, so it sees the environment as it is then.
  return [](const char* name) -> std::optional<std::string> {
#ifdef _WIN32
    const int wn = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide_name(static_cast<size_t>(wn > 0 ? wn : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name.data(), wn);
    std::vector<wchar_t> buf(256);
    DWORD n = 0;
    // GetEnvironmentVariableW returns the value's length when it fits, else the size needed, so
    // the buffer grows to n and the call repeats. A zero return without the not-found error is a
    // set but empty variable, which is why the last error is cleared first.
    for (;;) {
      ::SetLastError(0);
      n = ::GetEnvironmentVariableW(wide_name.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < buf.size()) break;
      buf.resize(n);
    }
    const int size = static_cast<int>(n);
    const int u = ::WideCharToMultiByte(CP_UTF8, 0, buf.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(u > 0 ? u : 0), '\0');
    if (u > 0) ::WideCharToMultiByte(CP_UTF8, 0, buf.data(), size, out.data(), u, nullptr, nullptr);
    return out;
#else
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
#endif
  };
}

namespace {

// "WIDTHxHEIGHT", each a decimal number, 320x200 to 16384x16384.
std::optional<WorkArea> ParseWorkArea(std::string_view text) {
  // field is the number being read: the width until the 'x', then the height. Checking before each
  // digit keeps the value near a million at most, so the int cannot overflow. For example,
  // "1024x768" gives 1024 and then 768.
  WorkArea area;
  int* field = &area.width;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (*field > 100000) return std::nullopt;
      *field = *field * 10 + (c - '0');
      digits = true;
    } else if (c == 'x' && field == &area.width && digits) {
      field = &area.height;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  // This refuses a text with no 'x' or no digits after it, such as "800" or "800x".
  if (field != &area.height || !digits) return std::nullopt;
  if (area.width < 320 || area.height < 200 || area.width > 16384 || area.height > 16384)
    return std::nullopt;
  return area;
}

}  // namespace

ParsedSettings ReadSettings(const Environment& environment, Host host) {
  ParsedSettings result;
  Settings& s = result.settings;
  const bool posix = host == Host::Posix;
  // The value of a set, non-empty variable.
  auto get = [&](const char* name) -> std::optional<std::string> {
    auto v = environment(name);
    if (v && v->empty()) v.reset();
    return v;
  };
  // refuse returns result with whatever was filled so far, so the variables read earlier keep
  // their values.
  auto refuse = [&](const char* name, const std::string& message) {
    result.error = std::string(name) + ": " + message;
    return result;
  };

  // These take any text and are read first, so they survive a later refusal.
  if (const auto v = get("QUARTOL_SCRIPT")) s.script = *v;
  if (const auto v = get("QUARTOL_TRANSCRIPT")) s.transcript = *v;
  if (const auto v = get("QUARTOL_LOG")) s.log = *v;
    // The Windows build never has the POSIX backend: its part is left out of
    // that program (with the file system library it needs).
#ifndef _WIN32
  {
    if (posix) {
      if (const auto v = get("QUARTOL_DRIVES")) {
        ParsedDriveMap map = ParseDriveMap(*v);
        if (!map.drives) return refuse("QUARTOL_DRIVES", map.error);
        s.drives = std::move(*map.drives);
      }
      if (const auto v = get("QUARTOL_START_DIR")) {
        const auto cp = base::FromUtf8(*v);
        if (!cp)
          return refuse("QUARTOL_START_DIR",
                        base::Quoted(*v) + " holds a character outside code page 1252");
        s.start_dir = *cp;
      }
      if (const auto v = get("QUARTOL_MUTEX_DIR")) {
        std::error_code ec;
        const fs::path dir = HostPath(*v);
        // A folder that does not exist yet is accepted; only an existing non-folder is refused.
        if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
          return refuse("QUARTOL_MUTEX_DIR", base::Quoted(*v) + " is not a folder");
        s.mutex_dir = dir;
      }
      if (const auto v = get("QUARTOL_PLATFORM_ID")) {
        if (*v != "1" && *v != "2")
          return refuse("QUARTOL_PLATFORM_ID",
                        base::Quoted(*v) + " is neither 1 (Windows 9x) nor 2 (NT family)");
        // Here the value is exactly "1" or "2", so its one character minus '0' is the id.
        s.platform_id = static_cast<uint32_t>((*v)[0] - '0');
      }
    }
  }
#endif
  if (const auto v = get("QUARTOL_FAULTS")) {
    ParsedFaults faults = ParseFaults(*v);
    if (!faults.faults) return refuse("QUARTOL_FAULTS", faults.error);
    s.faults = std::move(faults.faults);
  }
  // The work area is read only for a Posix host and after the faults, so a bad QUARTOL_FAULTS is
  // reported first.
  if (posix) {
    if (const auto v = get("QUARTOL_WORK_AREA")) {
      s.work_area = ParseWorkArea(*v);
      if (!s.work_area)
        return refuse("QUARTOL_WORK_AREA",
                      base::Quoted(*v) + " is not WIDTHxHEIGHT (320x200 to 16384x16384)");
    }
  }
  return result;
}

}  // namespace platform
