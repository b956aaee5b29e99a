// The text form of the simulated faults (QUARTOL_FAULTS).
//
//   faults  = entry { ";" entry }          blanks around an entry are ignored
//   entry   = LETTER ":" fault             a fault of one drive
//           | "op=" N ":" CODE             the Nth counted file operation fails with CODE
//   fault   = "notready"                   every access: 21
//           | "writeprotect"               every change: 19
//           | "free=" BYTES                the free space the drive reports
//           | "fullafter=" BYTES           bytes that still fit; then writes fall short
//           | "inuse=" PATH                a file opened elsewhere: 32 (repeatable)
//           | "readerror=" PATH            reads of the file fail: 23 (repeatable)
//
// Example: "D:notready; E:writeprotect; C:free=14999999;
//           D:inuse=\DIVEVAVOR\Handbuch.pdf; op=12:5"
//
// Keywords are case-insensitive. PATH is a path on that drive ("\A\B", "A\B"
// or "D:\A\B"); it may not hold ';' or wildcards. The text is UTF-8; a text
// that is not UTF-8 at all is taken as CP1252 bytes (the Windows build hands
// its environment over that way). Parsing is all or nothing: on an error no
// fault changes.
#include <array>
#include <charconv>

#include "base/cp1252.h"
#include "platform/platform.h"

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Quoted(std::string_view cp1252) {
  return "\"" + base::ToUtf8(cp1252) + "\"";
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (base::cp1252_detail::DecodeUtf8(s.data(), s.size(), i) == 0xFFFFFFFF) return false;
  return true;
}

bool Number(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A fault's path as an absolute path on the drive.
bool DrivePath(char drive, std::string_view entry, std::string_view value, std::string& out,
               std::string& error) {
  if (value.empty()) {
    error = Quoted(entry) + " names no file";
    return false;
  }
  if (value.find_first_of("*?") != std::string_view::npos) {
    error = Quoted(entry) + ": a path may not hold wildcards";
    return false;
  }
  std::string path;
  if (value.size() >= 2 && value[1] == ':') {
    if (base::FoldCase(value[0]) != drive) {
      error = Quoted(entry) + ": the path lies on another drive";
      return false;
    }
    path = std::string(value);
    if (path.size() == 2 || (path[2] != '\\' && path[2] != '/')) path.insert(2, "\\");
  } else if (value[0] == '\\' || value[0] == '/') {
    path = std::string(1, drive) + ":" + std::string(value);
  } else {
    path = std::string(1, drive) + ":\\" + std::string(value);
  }
  if (!ResolvePath(path, out) || out.size() <= 3) {
    error = Quoted(entry) + ": " + Quoted(value) + " is not a file path";
    return false;
  }
  return true;
}

constexpr const char* kKnown =
    "notready, writeprotect, free=BYTES, fullafter=BYTES, inuse=PATH, readerror=PATH";

}  // namespace

bool ParseFaults(std::string_view setting_in, std::string& error) {
  std::string setting;
  if (auto cp = base::FromUtf8(setting_in)) {
    setting = std::move(*cp);
  } else if (ValidUtf8(setting_in)) {
    error = "\"" + std::string(setting_in) + "\" holds a character outside code page 1252";
    return false;
  } else {
    setting = std::string(setting_in);
  }

  std::array<DriveFaults, 26> faults;
  for (int i = 0; i < 26; ++i)
    faults[static_cast<size_t>(i)] = DriveFaultsOf(static_cast<char>('A' + i));
  bool have_op = false;
  uint64_t op_n = 0;
  uint64_t op_code = 0;

  size_t i = 0;
  while (i <= setting.size()) {
    size_t j = setting.find(';', i);
    if (j == std::string::npos) j = setting.size();
    const std::string_view entry = Trim(std::string_view(setting).substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;

    const size_t colon = entry.find(':');
    const size_t eq = entry.find('=');
    // "op=N:CODE"
    if (eq != std::string_view::npos && eq < colon &&
        base::EqualsNoCase(Trim(entry.substr(0, eq)), "op")) {
      if (colon == std::string_view::npos) {
        error = Quoted(entry) + " is not of the form op=N:CODE";
        return false;
      }
      if (have_op) {
        error = Quoted(entry) + ": only one op= fault can be armed";
        return false;
      }
      if (!Number(Trim(entry.substr(eq + 1, colon - eq - 1)), op_n) || op_n == 0) {
        error = Quoted(entry) + ": the operation number must be 1 or more";
        return false;
      }
      if (!Number(Trim(entry.substr(colon + 1)), op_code) || op_code == 0 ||
          op_code > 0xFFFFFFFFull) {
        error = Quoted(entry) + ": the code must be a non-zero error code";
        return false;
      }
      have_op = true;
      continue;
    }

    if (colon == std::string_view::npos) {
      error = Quoted(entry) + " is not of the form DRIVE:FAULT or op=N:CODE";
      return false;
    }
    const std::string_view letter = Trim(entry.substr(0, colon));
    const char drive = letter.size() == 1 ? base::FoldCase(letter[0]) : '\0';
    if (drive < 'A' || drive > 'Z') {
      error = Quoted(letter) + " is not a drive letter (in " + Quoted(entry) + ")";
      return false;
    }
    DriveFaults& f = faults[static_cast<size_t>(drive - 'A')];
    const std::string_view fault = Trim(entry.substr(colon + 1));
    const size_t feq = fault.find('=');
    const std::string_view key = Trim(fault.substr(0, feq));
    const bool has_value = feq != std::string_view::npos;
    const std::string_view value = has_value ? Trim(fault.substr(feq + 1)) : std::string_view();

    auto flag = [&](bool& field) {
      if (has_value) {
        error = Quoted(entry) + ": " + Quoted(key) + " takes no value";
        return false;
      }
      field = true;
      return true;
    };
    auto bytes = [&](std::optional<uint64_t>& field) {
      uint64_t n = 0;
      if (!has_value || !Number(value, n)) {
        error = Quoted(entry) + ": " + Quoted(key) + " needs a number of bytes (" +
                base::ToUtf8(key) + "=BYTES)";
        return false;
      }
      field = n;
      return true;
    };
    auto path = [&](std::vector<std::string>& list) {
      std::string p;
      if (!DrivePath(drive, entry, value, p, error)) return false;
      list.push_back(std::move(p));
      return true;
    };

    bool ok;
    if (base::EqualsNoCase(key, "notready")) {
      ok = flag(f.not_ready);
    } else if (base::EqualsNoCase(key, "writeprotect")) {
      ok = flag(f.write_protected);
    } else if (base::EqualsNoCase(key, "free")) {
      ok = bytes(f.free_space);
    } else if (base::EqualsNoCase(key, "fullafter")) {
      ok = bytes(f.full_after);
    } else if (base::EqualsNoCase(key, "inuse")) {
      ok = path(f.in_use);
    } else if (base::EqualsNoCase(key, "readerror")) {
      ok = path(f.read_error);
    } else {
      error = "unknown fault " + Quoted(key) + " in " + Quoted(entry) + " (known: " + kKnown + ")";
      ok = false;
    }
    if (!ok) return false;
  }

  for (int k = 0; k < 26; ++k)
    SetDriveFaults(static_cast<char>('A' + k), faults[static_cast<size_t>(k)]);
  if (have_op) FailNthOperation(op_n, static_cast<uint32_t>(op_code));
  return true;
}

}  // namespace platform
