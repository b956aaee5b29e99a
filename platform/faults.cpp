// Simulated faults: their storage (in the layer's state), the file handle
// that puts them in front of the backend's, and their text form.
//
// The text form (QUARTOL_FAULTS):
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
// that is not UTF-8 at all is taken as CP1252 bytes. Parsing only reads the
// text; ApplyFaults puts the result in place.
#include <charconv>
#include <stdexcept>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "base/utf8.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace internal {

DriveFaults* FaultsFor(const std::string& absolute) {
  const int i = absolute.empty() ? -1 : base::DriveIndex(absolute[0]);
  return i < 0 ? nullptr : &S().faults[static_cast<size_t>(i)];
}

// Counts one file operation; returns the armed code when it is the nth.
uint32_t CountOperation() {
  if (S().nth_countdown == 0) return 0;
  if (--S().nth_countdown == 0) {
    S().nth_fired = true;
    return S().nth_code;
  }
  return 0;
}

// The lists belong to the drive of absolute: a listed path without a drive
// letter lies on that drive, from its root, wherever the current directory is.
bool ListedPath(const std::vector<std::string>& list, const std::string& absolute) {
  for (const auto& p : list) {
    std::string on_drive = p;
    if (p.size() < 2 || p[1] != ':') {
      const bool rooted = !p.empty() && (p[0] == '\\' || p[0] == '/');
      on_drive = absolute.substr(0, 2) + (rooted ? "" : "\\") + p;
    }
    std::string resolved;
    if (ResolvePath(on_drive, resolved) && base::EqualsNoCase(resolved, absolute)) return true;
  }
  return false;
}

namespace {

// Fault of any access to the drive of a path: not ready.
uint32_t DriveFault(const std::string& absolute) {
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && f->not_ready) return kErrNotReady;
  return 0;
}

}  // namespace

uint32_t ChangeFault(const std::string& absolute) {
  if (uint32_t e = DriveFault(absolute)) return e;
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && f->write_protected) return kErrWriteProtect;
  return 0;
}

uint32_t DriveError(const std::string& absolute) {
  if (uint32_t e = DriveFault(absolute)) return e;
  Backend& b = CurrentBackend();
  if (!b.DriveExists(absolute[0])) return kErrPathNotFound;
  return b.DriveReady(absolute[0]);
}

namespace {

// A file handle with the drive's simulated faults in front of the backend's.
class FaultHandle : public FileHandle {
 public:
  FaultHandle(std::unique_ptr<FileHandle> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}

  uint32_t Read(void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (uint32_t e = CountOperation()) return e;
    const DriveFaults* f = FaultsFor(path_);
    if (f != nullptr && f->not_ready) return kErrNotReady;
    if (f != nullptr && ListedPath(f->read_error, path_)) return kErrCrc;
    return inner_->Read(buf, n, count);
  }
  uint32_t Write(const void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (uint32_t e = CountOperation()) return e;
    DriveFaults* f = FaultsFor(path_);
    if (f != nullptr && f->not_ready) return kErrNotReady;
    if (f != nullptr && f->write_protected) return kErrWriteProtect;
    uint32_t take = n;
    if (f != nullptr && f->full_after) {
      // A full disk takes what still fits and reports the short count.
      if (*f->full_after < take) take = static_cast<uint32_t>(*f->full_after);
    }
    const uint32_t e = inner_->Write(buf, take, count);
    if (f != nullptr && f->full_after) *f->full_after -= count;
    // A simulated free-space figure shrinks as the disk fills, as a real one does.
    if (f != nullptr && f->free_space) *f->free_space -= std::min<uint64_t>(*f->free_space, count);
    return e;
  }
  uint32_t Seek(uint64_t pos) override { return inner_->Seek(pos); }
  uint64_t Position() const override { return inner_->Position(); }
  uint32_t Size(uint64_t& size) override { return inner_->Size(size); }
  uint32_t Truncate() override {
    if (uint32_t e = ChangeFault(path_)) return e;
    return inner_->Truncate();
  }
  uint32_t Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<FileHandle> inner_;
  std::string path_;
};

}  // namespace

uint32_t OpenWithFaults(const std::string& absolute, OpenMode mode,
                        std::unique_ptr<FileHandle>& out) {
  out.reset();
  if (uint32_t e = CountOperation()) return e;
  if (uint32_t e = (mode == OpenMode::Read ? DriveFault(absolute) : ChangeFault(absolute)))
    return e;
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && ListedPath(f->in_use, absolute)) return kErrSharingViolation;
  std::unique_ptr<FileHandle> inner;
  const uint32_t e = CurrentBackend().OpenFile(absolute, mode, inner);
  if (e != 0) return e;
  out = std::make_unique<FaultHandle>(std::move(inner), absolute);
  return 0;
}

}  // namespace internal

using internal::S;

void SetDriveFaults(char letter, const DriveFaults& faults) {
  const int i = base::DriveIndex(letter);
  if (i >= 0) S().faults[static_cast<size_t>(i)] = faults;
}

DriveFaults& DriveFaultsOf(char letter) {
  const int i = base::DriveIndex(letter);
  if (i < 0) throw std::invalid_argument("drive letter");
  return S().faults[static_cast<size_t>(i)];
}

void FailNthOperation(uint64_t n, uint32_t code) {
  S().nth_countdown = n;
  S().nth_code = code;
  S().nth_fired = false;
}

bool NthOperationFired() {
  return S().nth_fired;
}

void ApplyFaults(const FaultSettings& faults) {
  S().faults = faults.drives;
  FailNthOperation(faults.nth_operation, faults.nth_code);
}

namespace {

// A CP1252 part of the text, quoted for a one-line message.
std::string Quoted(std::string_view cp1252) {
  return base::Quoted(base::ToUtf8(cp1252));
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

ParsedFaults ParseFaults(std::string_view setting_in) {
  ParsedFaults result;
  std::string& error = result.error;
  std::string setting;
  if (auto cp = base::FromUtf8(setting_in)) {
    setting = std::move(*cp);
  } else if (base::IsValidUtf8(setting_in)) {
    error = base::Quoted(setting_in) + " holds a character outside code page 1252";
    return result;
  } else {
    setting = std::string(setting_in);
  }

  FaultSettings parsed;
  bool have_op = false;
  uint64_t op_n = 0;
  uint64_t op_code = 0;

  size_t i = 0;
  while (i <= setting.size()) {
    size_t j = setting.find(';', i);
    if (j == std::string::npos) j = setting.size();
    const std::string_view entry = base::Trim(std::string_view(setting).substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;

    const size_t colon = entry.find(':');
    const size_t eq = entry.find('=');
    // "op=N:CODE"
    if (eq != std::string_view::npos && eq < colon &&
        base::EqualsNoCase(base::Trim(entry.substr(0, eq)), "op")) {
      if (colon == std::string_view::npos) {
        error = Quoted(entry) + " is not of the form op=N:CODE";
        return result;
      }
      if (have_op) {
        error = Quoted(entry) + ": only one op= fault can be armed";
        return result;
      }
      if (!Number(base::Trim(entry.substr(eq + 1, colon - eq - 1)), op_n) || op_n == 0) {
        error = Quoted(entry) + ": the operation number must be 1 or more";
        return result;
      }
      if (!Number(base::Trim(entry.substr(colon + 1)), op_code) || op_code == 0 ||
          op_code > 0xFFFFFFFFull) {
        error = Quoted(entry) + ": the code must be a non-zero error code";
        return result;
      }
      have_op = true;
      continue;
    }

    if (colon == std::string_view::npos) {
      error = Quoted(entry) + " is not of the form DRIVE:FAULT or op=N:CODE";
      return result;
    }
    const std::string_view letter = base::Trim(entry.substr(0, colon));
    const char drive = letter.size() == 1 ? base::FoldCase(letter[0]) : '\0';
    if (drive < 'A' || drive > 'Z') {
      error = Quoted(letter) + " is not a drive letter (in " + Quoted(entry) + ")";
      return result;
    }
    DriveFaults& f = parsed.drives[static_cast<size_t>(drive - 'A')];
    const std::string_view fault = base::Trim(entry.substr(colon + 1));
    const size_t feq = fault.find('=');
    const std::string_view key = base::Trim(fault.substr(0, feq));
    const bool has_value = feq != std::string_view::npos;
    const std::string_view value =
        has_value ? base::Trim(fault.substr(feq + 1)) : std::string_view();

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
    if (!ok) return result;
  }

  if (have_op) {
    parsed.nth_operation = op_n;
    parsed.nth_code = static_cast<uint32_t>(op_code);
  }
  result.faults = std::move(parsed);
  return result;
}

}  // namespace platform
