// The generic part of the platform layer: path resolution against the
// process-wide current directory, the typed-file layer with its pending I/O
// result, directory searches with the runtime's attribute rules, fault
// simulation, virtual time and the end of the process. Backends only supply
// the primitive calls.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "base/cp1252.h"

namespace platform {

namespace {

// The installed backend lives in a function-local static, so it is constructed on first use
// whatever the order of static initialisation, and stays empty until SetBackend fills it.
std::unique_ptr<Backend>& BackendSlot() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

// The current directory is always absolute, "X:\" or "X:\A\B" with no trailing backslash;
// ResolvePath reads its first character as the drive and the rest from index 2 as the path, and
// SetCurrentDirectory stores only what ResolvePath produced.
std::string g_current_dir = "C:\\";
uint32_t g_error_mode = 0;
// The pending I/O result: Fail and ChDir set it, IoResult hands it out and clears it, PeekIoResult
// reads it without clearing.
uint32_t g_io_result = 0;

bool g_virtual_clock = false;
uint32_t g_virtual_ticks = 0;
// 0 means no override, and PlatformId then asks the backend.
uint32_t g_platform_override = 0;
bool g_intercept_exit = false;

std::vector<std::function<void()>>& HaltRoutines() {
  static std::vector<std::function<void()>> routines;
  return routines;
}
std::vector<Observer*>& Observers() {
  static std::vector<Observer*> observers;
  return observers;
}

// ---- Faults ----------------------------------------------------------------

std::array<DriveFaults, 26>& Faults() {
  static std::array<DriveFaults, 26> faults;
  return faults;
}
uint64_t g_nth_countdown = 0;
uint32_t g_nth_code = 0;
bool g_nth_fired = false;

// Lower case is folded by subtracting 32, so 'c' and 'C' both give 2; any character outside A to Z
// gives -1.
int DriveIndex(char letter) {
  const char up = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  if (up < 'A' || up > 'Z') return -1;
  return up - 'A';
}

// An empty path or one not starting with a letter has no faults (nullptr); "d:\x" gives the entry
// at index 3.
DriveFaults* FaultsFor(const std::string& absolute) {
  const int i = absolute.empty() ? -1 : DriveIndex(absolute[0]);
  return i < 0 ? nullptr : &Faults()[static_cast<size_t>(i)];
}

// Counts one file operation; returns the armed code when it is the nth.
uint32_t CountOperation() {
  // With a countdown of 3 the first two counted operations bring it to 2 and 1 and pass; the third
  // brings it to 0, marks the fault as fired and returns the armed code. After that the countdown
  // stays 0, so the fault strikes once until FailNthOperation arms it again.
  if (g_nth_countdown == 0) return 0;
  if (--g_nth_countdown == 0) {
    g_nth_fired = true;
    return g_nth_code;
  }
  return 0;
}

// The lists belong to the drive of absolute: a listed path without a drive
// letter lies on that drive, from its root, wherever the current directory is.
bool ListedPath(const std::vector<std::string>& list, const std::string& absolute) {
  // Each entry is resolved like a program path and compared case-insensitively: with absolute
  // "C:\TMP\A.TXT", the entry "\tmp\a.txt" becomes "C:\tmp\a.txt", and "a.txt" becomes "C:\a.txt",
  // so both are taken from the drive root.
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

// Fault of any access to the drive of a path: not ready.
uint32_t DriveFault(const std::string& absolute) {
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && f->not_ready) return kErrNotReady;
  return 0;
}

// A change needs the drive ready first, so a drive that is both not ready and write-protected
// reports not ready.
uint32_t ChangeFault(const std::string& absolute) {
  if (uint32_t e = DriveFault(absolute)) return e;
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && f->write_protected) return kErrWriteProtect;
  return 0;
}

// absolute must not be empty. The simulated not-ready fault is checked before the backend is
// asked; a drive the backend does not know gives path-not-found, which SetCurrentDirectory turns
// into invalid-drive.
uint32_t DriveError(const std::string& absolute) {
  if (uint32_t e = DriveFault(absolute)) return e;
  Backend& b = CurrentBackend();
  if (!b.DriveExists(absolute[0])) return kErrPathNotFound;
  return b.DriveReady(absolute[0]);
}

// A file handle with the drive's simulated faults in front of the backend's.
class FaultHandle : public FileHandle {
 public:
  // Wraps a backend handle with the absolute path it was opened under, so each read and write
  // looks up the faults of that drive at the time of the call, and faults set after the open still
  // apply.
  FaultHandle(std::unique_ptr<FileHandle> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}

  uint32_t Read(void* buf, uint32_t n, uint32_t& count) override {
    // count is zeroed first, so every failing path reports no bytes moved.
    count = 0;
    // The armed operation is counted before the drive checks, so the nth fault strikes even on a
    // drive that is not ready.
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
    // With full_after at 100 and a write of 512 bytes, only 100 are passed on, full_after drops to
    // 0 and every later write passes 0 bytes; the caller sees the short count and no error code.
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
  // Seeks, positions, sizes and closes are neither counted nor faulted; only reads, writes and
  // truncation meet the simulated faults.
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

uint32_t OpenWithFaults(const std::string& absolute, OpenMode mode,
                        std::unique_ptr<FileHandle>& out) {
  // out is cleared first, so on any failure the caller holds no handle.
  out.reset();
  if (uint32_t e = CountOperation()) return e;
  // Reading needs only a ready drive; the other modes also fail on a write-protected one. A path
  // listed as in use fails whatever the mode.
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

void Notify(const std::function<void(Observer&)>& fn) {
  // The list is copied before the calls, so an observer that adds or removes observers during its
  // callback does not disturb the iteration.
  const auto copy = Observers();
  for (Observer* o : copy) fn(*o);
}

// Windows wildcard match, case-insensitive: * any run, ? one character.
bool MatchPattern(std::string_view pattern, std::string_view name) {
  // Backtracking match: for "a*c" against "abc", 'a' matches, the star is noted at p=1, 'c' fails
  // against 'b', so the star takes one more character (n=2) and 'c' then matches 'c'. The trailing
  // loop lets "*.*" match "readme" and "name.*" match "name", while "a.b" still rejects "a".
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

// The matching entries of one search, taken when FindFirst ran, and the index of the next one
// FindNext returns; later changes to the folder do not show in a running search.
struct SearchState {
  std::vector<SearchRec> entries;
  size_t next = 0;
};

}  // namespace

std::string FileTime::Text() const {
  // Fixed form "dd.mm.yyyy hh:mm:ss" with zero-padded fields; 32 bytes hold it for any field
  // values that fit the widths.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute,
                second);
  return buf;
}

// ---- Start-up -----------------------------------------------------------------

void SetBackend(std::unique_ptr<Backend> backend) {
  BackendSlot() = std::move(backend);
}
bool HasBackend() {
  return BackendSlot() != nullptr;
}
Backend& CurrentBackend() {
  // Calls before SetBackend throw instead of dereferencing null; HasBackend lets callers check
  // first.
  if (!BackendSlot()) throw std::logic_error("no platform backend installed");
  return *BackendSlot();
}

// ---- Paths -----------------------------------------------------------------------

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  return MatchPattern(pattern, name);
}

bool ResolvePath(std::string_view path, std::string& absolute) {
  if (path.empty()) return false;
  std::string p(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string base_dir = g_current_dir;  // "X:\..." always
  std::string rest;
  char drive = base_dir[0];
  // With current directory "C:\DATA": "D:x" becomes "D:\x" because D is not the current drive, and
  // "C:x" becomes "\DATA\x" on C.
  if (p.size() >= 2 && p[1] == ':') {
    const int di = DriveIndex(p[0]);
    if (di < 0) return false;
    drive = static_cast<char>('A' + di);
    rest = p.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      // Drive-relative: the current directory when it is on that drive,
      // else the root of the drive.
      if (drive == g_current_dir[0]) {
        rest = g_current_dir.substr(2) + "\\" + rest;
      } else {
        rest = "\\" + rest;
      }
    }
  } else if (p[0] == '\\') {
    if (p.size() >= 2 && p[1] == '\\') return false;  // network paths are not ours
    rest = p;
  } else {
    rest = g_current_dir.substr(2) + "\\" + p;
  }
  // rest begins with a backslash: split, drop empty and "." parts, apply "..".
  std::vector<std::string> parts;
  size_t i = 0;
  // The loop runs to i == rest.size() so the last part is read even after a trailing backslash.
  // "\DATA\..\a" gives DATA, then pops it, then a: "C:\a"; ".." at the root stays at the root, and
  // "file. " becomes "file".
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
      // j == rest.size() marks the last part, so "C:\*.txt" passes while "C:\*\x" is rejected;
      // ':', quotes, angle brackets, '|' and control characters are rejected in any part.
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
  // The directory is changed only after the drive, the entry and its directory attribute all check
  // out; a file at that path gives path-not-found and leaves the current directory as it was.
  if (uint32_t e = DriveError(abs)) return e == kErrPathNotFound ? kErrInvalidDrive : e;
  uint32_t attr = 0;
  if (uint32_t e = CurrentBackend().GetAttributes(abs, attr)) return e;
  if ((attr & kAttrDirectory) == 0) return kErrPathNotFound;
  g_current_dir = abs;
  return 0;
}

void ChDir(std::string_view path) {
  // Only a failure touches the pending result; success leaves an earlier error in place.
  if (uint32_t e = SetCurrentDirectory(path)) g_io_result = e;
}

std::string GetCurrentDirectory() {
  return g_current_dir;
}

std::optional<uint64_t> GetDiskFreeSpace(std::string_view root) {
  if (root.empty()) return std::nullopt;
  // Only the first character is read, so "C:\", "C:" and "c" all name drive C.
  const int di = DriveIndex(root[0]);
  if (di < 0) return std::nullopt;
  const char letter = static_cast<char>('A' + di);
  const DriveFaults& f = Faults()[static_cast<size_t>(di)];
  if (f.not_ready) return std::nullopt;
  Backend& b = CurrentBackend();
  if (!b.DriveExists(letter) || b.DriveReady(letter) != 0) return std::nullopt;
  // A simulated figure replaces the backend's answer, but only for a drive that exists and is
  // ready.
  if (f.free_space) return f.free_space;
  return b.FreeSpace(letter);
}

uint32_t CreateDirectory(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  // A malformed path fails before counting, so it takes no operation number; the count comes
  // before the drive checks, so an armed fault strikes regardless of the drive's state.
  if (uint32_t e = CountOperation()) return e;
  if (uint32_t e = DriveError(abs)) return e;
  if (uint32_t e = ChangeFault(abs)) return e;
  return CurrentBackend().CreateDirectory(abs);
}

uint32_t RemoveDirectory(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = CountOperation()) return e;
  if (uint32_t e = DriveError(abs)) return e;
  if (uint32_t e = ChangeFault(abs)) return e;
  return CurrentBackend().RemoveDirectory(abs);
}

namespace {
// Not counted as an operation, so FileExists and DirectoryExists leave the operation numbers
// alone; any drive error or backend error reads as "does not exist".
bool Attributes(std::string_view path, uint32_t& attr) {
  std::string abs;
  if (!ResolvePath(path, abs)) return false;
  if (DriveError(abs) != 0) return false;
  return CurrentBackend().GetAttributes(abs, attr) == 0;
}
}  // namespace

bool FileExists(std::string_view path) {
  uint32_t attr = 0;
  return Attributes(path, attr) && (attr & kAttrDirectory) == 0;
}

bool DirectoryExists(std::string_view path) {
  uint32_t attr = 0;
  return Attributes(path, attr) && (attr & kAttrDirectory) != 0;
}

uint32_t DeleteFile(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = CountOperation()) return e;
  if (uint32_t e = DriveError(abs)) return e;
  if (uint32_t e = ChangeFault(abs)) return e;
  const DriveFaults* f = FaultsFor(abs);
  if (f != nullptr && ListedPath(f->in_use, abs)) return kErrSharingViolation;
  return CurrentBackend().DeleteFile(abs);
}

uint32_t RenameFile(std::string_view from, std::string_view to) {
  std::string abs_from, abs_to;
  if (!ResolvePath(from, abs_from) || !ResolvePath(to, abs_to)) return kErrPathNotFound;
  // The rename is counted even when the drives differ; after the device check both names lie on
  // one drive, so the faults of abs_from cover both, and the destination is checked for being in
  // use too.
  if (uint32_t e = CountOperation()) return e;
  if (std::toupper(static_cast<unsigned char>(abs_from[0])) !=
      std::toupper(static_cast<unsigned char>(abs_to[0])))
    return kErrNotSameDevice;
  if (uint32_t e = DriveError(abs_from)) return e;
  if (uint32_t e = ChangeFault(abs_from)) return e;
  const DriveFaults* f = FaultsFor(abs_from);
  if (f != nullptr && (ListedPath(f->in_use, abs_from) || ListedPath(f->in_use, abs_to)))
    return kErrSharingViolation;
  return CurrentBackend().RenameFile(abs_from, abs_to);
}

uint32_t FindFirst(std::string_view path, uint32_t attr, SearchRec& rec) {
  // Any earlier search held by rec is dropped first, so a failed FindFirst leaves rec without a
  // search and FindNext then reports no more files.
  FindClose(rec);
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = CountOperation()) return e;
  if (uint32_t e = DriveError(abs)) return e;
  const size_t cut = abs.rfind('\\');
  if (cut == 2 && abs.size() == 3) return kErrFileNotFound;  // "X:\" names no entry
  // "C:\*.txt" splits at index 2 into folder "C:\" and pattern "*.txt"; "C:\A\*.txt" gives folder
  // "C:\A".
  std::string dir = abs.substr(0, cut == 2 ? 3 : cut);
  const std::string pattern = abs.substr(cut + 1);
  if (dir.find('*') != std::string::npos || dir.find('?') != std::string::npos)
    return kErrPathNotFound;
  std::vector<SearchRec> all;
  if (uint32_t e = CurrentBackend().ListDirectory(dir, pattern, all)) return e;
  // Plain files always match; folders, hidden and system entries only when asked for.
  const uint32_t exclude = ~attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
  auto state = std::make_shared<SearchState>();
  for (auto& e : all)
    if ((e.attr & exclude) == 0 && MatchPattern(pattern, e.name)) state->entries.push_back(e);
  if (state->entries.empty()) return kErrFileNotFound;
  rec.state = state;
  // The first match is delivered at once through FindNext, so a successful FindFirst already fills
  // rec.
  return FindNext(rec);
}

uint32_t FindNext(SearchRec& rec) {
  auto* state = static_cast<SearchState*>(rec.state.get());
  // No search (never started or closed) and an exhausted one both report no more files.
  if (state == nullptr || state->next >= state->entries.size()) return kErrNoMoreFiles;
  const SearchRec& e = state->entries[state->next++];
  rec.name = e.name;
  rec.attr = e.attr;
  rec.size = e.size;
  rec.time = e.time;
  return 0;
}

void FindClose(SearchRec& rec) {
  rec.state.reset();
}

uint32_t GetFileTime(std::string_view path, FileTime& time) {
  SearchRec rec;
  // All attribute classes are asked for so folders and hidden or system files also give their
  // time; with a wildcard path the first match's time is taken. The search counts as a file
  // operation.
  const uint32_t e = FindFirst(path, kAttrDirectory | kAttrHidden | kAttrSystem, rec);
  if (e == 0) time = rec.time;
  FindClose(rec);
  return e;
}

uint32_t SetErrorMode(uint32_t mode) {
  // The mode is only stored and handed back; nothing here acts on it.
  const uint32_t old = g_error_mode;
  g_error_mode = mode;
  return old;
}
uint32_t GetErrorMode() {
  return g_error_mode;
}

// ---- Process ---------------------------------------------------------------------

uintptr_t CreateMutex(std::string_view name, uint32_t& last_error) {
  uintptr_t handle = 0;
  last_error = CurrentBackend().CreateMutex(std::string(name), handle);
  return handle;
}

void CloseHandle(uintptr_t handle) {
  // A zero handle is ignored, so closing a mutex that was never created is harmless.
  if (handle != 0) CurrentBackend().CloseHandle(handle);
}

uint32_t GetTickCount() {
  if (g_virtual_clock) return g_virtual_ticks;
  return CurrentBackend().GetTickCount();
}

void UseVirtualClock(uint32_t start) {
  g_virtual_clock = true;
  g_virtual_ticks = start;
}
bool ClockIsVirtual() {
  return g_virtual_clock;
}
void AdvanceClock(uint32_t ms) {
  // Unsigned arithmetic wraps modulo 2^32, as the real counter does.
  g_virtual_ticks += ms;
}  // wraps like the real counter
void SetTickCount(uint32_t ticks) {
  g_virtual_ticks = ticks;
}

void Beep(uint32_t freq, uint32_t ms) {
  Notify([&](Observer& o) { o.OnBeep(freq, ms); });
  // Under the virtual clock no sound is made and time moves on by the beep's length, so code that
  // waits on GetTickCount sees the duration pass.
  if (g_virtual_clock) {
    AdvanceClock(ms);
  } else {
    CurrentBackend().Beep(freq, ms);
  }
}

uint32_t PlatformId() {
  if (g_platform_override != 0) return g_platform_override;
  return CurrentBackend().PlatformId();
}
void SetPlatformIdOverride(uint32_t id) {
  g_platform_override = id;
}

uint8_t PortIn(uint16_t port) {
  return CurrentBackend().PortIn(port);
}
void PortOut(uint16_t port, uint8_t value) {
  // Observers see the value before the backend does, including writes that reach the port.
  Notify([&](Observer& o) { o.OnPortOut(port, value); });
  CurrentBackend().PortOut(port, value);
}

void AddHaltRoutine(std::function<void()> routine) {
  HaltRoutines().push_back(std::move(routine));
}
void ClearHaltRoutines() {
  HaltRoutines().clear();
}

void Halt(uint32_t code) {
  // Each routine runs once, last registered first, even if one halts again.
  while (!HaltRoutines().empty()) {
    // Each routine is taken off the list before it runs, so a routine that calls Halt itself does
    // not run again; routines added while halting also run, newest first.
    auto routine = std::move(HaltRoutines().back());
    HaltRoutines().pop_back();
    routine();
  }
  ExitProcess(code);
}

void ExitProcess(uint32_t code) {
  Notify([&](Observer& o) { o.OnExit(code); });
  // Output is flushed before either path, because neither the thrown ProcessExit nor _Exit flushes
  // C or C++ streams on its own.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // With exit interception on, the stack unwinds through the exception, so a caller that catches
  // ProcessExit keeps the process alive.
  if (g_intercept_exit) throw ProcessExit{code};
  if (HasBackend()) CurrentBackend().Terminate(code);
  // Reached only when no backend is installed or its Terminate returns; _Exit runs no atexit
  // handlers or static destructors.
  std::_Exit(static_cast<int>(code));
}

void InterceptExit(bool on) {
  g_intercept_exit = on;
}

void AddObserver(Observer* observer) {
  Observers().push_back(observer);
}
void RemoveObserver(Observer* observer) {
  auto& v = Observers();
  v.erase(std::remove(v.begin(), v.end(), observer), v.end());
}

// ---- Pending I/O result ----------------------------------------------------------

uint8_t FileMode = 2;

uint32_t IoResult() {
  const uint32_t r = g_io_result;
  g_io_result = 0;
  return r;
}
uint32_t PeekIoResult() {
  return g_io_result;
}
void SetIoResult(uint32_t code) {
  g_io_result = code;
}

namespace {
void Fail(uint32_t code) {
  // Zero is ignored, so a later success never hides an earlier error; a new nonzero code replaces
  // the pending one.
  if (code != 0) g_io_result = code;
}
}  // namespace

// ---- Typed files -------------------------------------------------------------------

TypedFile::~TypedFile() {
  // The close result is dropped: a destructor has nowhere to report it.
  if (handle_) handle_->Close();
}

// The handle moves across, so the moved-from file holds none and its destructor closes nothing.
TypedFile::TypedFile(TypedFile&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::move(other.handle_)),
      record_size_(other.record_size_),
      read_only_(other.read_only_) {}

TypedFile& TypedFile::operator=(TypedFile&& other) noexcept {
  if (this != &other) {
    // The handle held before is closed first; the incoming one is taken without being reopened.
    if (handle_) handle_->Close();
    name_ = std::move(other.name_);
    handle_ = std::move(other.handle_);
    record_size_ = other.record_size_;
    read_only_ = other.read_only_;
  }
  return *this;
}

void TypedFile::Assign(std::string_view name) {
  // A file still open is closed silently; the record size stays until the next Open.
  if (handle_) {
    handle_->Close();
    handle_.reset();
  }
  name_ = std::string(name);
}

bool TypedFile::Open(OpenMode mode, uint32_t record_size) {
  if (handle_) {
    handle_->Close();
    handle_.reset();
  }
  // A record size of 0 becomes 1, so FilePos, FileSize and the block transfers never divide by
  // zero.
  record_size_ = record_size == 0 ? 1 : record_size;
  std::string abs;
  if (!ResolvePath(name_, abs)) {
    // An empty name reads as a missing file, any other malformed name as a missing path.
    Fail(name_.empty() ? kErrFileNotFound : kErrPathNotFound);
    return false;
  }
  // The drive is checked before OpenWithFaults counts the operation, so a missing or not-ready
  // drive takes no operation number here.
  if (uint32_t e = DriveError(abs)) {
    Fail(e);
    return false;
  }
  const uint32_t e = OpenWithFaults(abs, mode, handle_);
  if (e != 0) {
    handle_.reset();
    Fail(e);
    return false;
  }
  return true;
}

void TypedFile::Reset(uint32_t record_size) {
  const bool ro = (FileMode & 3) == 0;
  // read_only_ changes only on success; a failed open leaves the flag of the last open.
  if (Open(ro ? OpenMode::Read : OpenMode::ReadWrite, record_size)) read_only_ = ro;
}

void TypedFile::Rewrite(uint32_t record_size) {
  if (Open(OpenMode::Create, record_size)) read_only_ = false;
}

void TypedFile::Close() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return;
  }
  const uint32_t e = handle_->Close();
  // The handle is dropped whatever Close reports, so the file counts as closed even after a close
  // error.
  handle_.reset();
  Fail(e);
}

void TypedFile::Erase() {
  if (handle_) {
    // An open file cannot be erased; close it first.
    Fail(kErrAccessDenied);
    return;
  }
  Fail(DeleteFile(name_));
}

void TypedFile::Seek(int64_t record) {
  if (!handle_) return Fail(kIoFileNotOpen);
  if (record < 0) return Fail(131);  // negative seek
  // Record 3 with record size 128 seeks to byte 384.
  Fail(handle_->Seek(static_cast<uint64_t>(record) * record_size_));
}

int64_t TypedFile::FilePos() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return 0;
  }
  // A position in the middle of a record rounds down to the record it lies in.
  return static_cast<int64_t>(handle_->Position() / record_size_);
}

int64_t TypedFile::FileSize() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return 0;
  }
  uint64_t size = 0;
  if (uint32_t e = handle_->Size(size)) {
    Fail(e);
    return 0;
  }
  return static_cast<int64_t>(size / record_size_);
}

bool TypedFile::Eof() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    // Failures report end of file, so read loops stop instead of spinning.
    return true;
  }
  uint64_t size = 0;
  if (uint32_t e = handle_->Size(size)) {
    Fail(e);
    return true;
  }
  return handle_->Position() >= size;
}

void TypedFile::Read(void* record) {
  BlockRead(record, 1, nullptr);
}
void TypedFile::Write(const void* record) {
  BlockWrite(record, 1, nullptr);
}

void TypedFile::BlockRead(void* buf, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!handle_) return Fail(kIoFileNotOpen);
  const uint64_t want = static_cast<uint64_t>(count) * record_size_;
  // 2^20 records of 8192 bytes want 2^33 bytes, beyond one 32-bit transfer, and fail before
  // anything is read.
  if (want > 0xFFFFFFFFull) return Fail(kIoReadPastEnd);
  uint32_t got = 0;
  const uint32_t e = handle_->Read(buf, static_cast<uint32_t>(want), got);
  if (e != 0) return Fail(e);
  if (done != nullptr) {
    *done = got / record_size_;
    // A partial record at the end is not transferred.
    if (got % record_size_ != 0) handle_->Seek(handle_->Position() - got % record_size_);
  } else if (got < want) {
    // Without a done pointer any short read is an error; with one it is the caller's to check.
    Fail(kIoReadPastEnd);
  }
}

void TypedFile::BlockWrite(const void* buf, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!handle_) return Fail(kIoFileNotOpen);
  if (read_only_) return Fail(kErrAccessDenied);
  const uint64_t want = static_cast<uint64_t>(count) * record_size_;
  if (want > 0xFFFFFFFFull) return Fail(kIoDiskWriteError);
  uint32_t put = 0;
  const uint32_t e = handle_->Write(buf, static_cast<uint32_t>(want), put);
  if (e != 0) return Fail(e);
  if (done != nullptr) {
    *done = put / record_size_;
  } else if (put < want) {
    Fail(kIoDiskWriteError);
  }
}

void TypedFile::Truncate() {
  if (!handle_) return Fail(kIoFileNotOpen);
  if (read_only_) return Fail(kErrAccessDenied);
  Fail(handle_->Truncate());
}

// ---- Fault simulation -------------------------------------------------------------

void SetDriveFaults(char letter, const DriveFaults& faults) {
  const int i = DriveIndex(letter);
  // A character that is not a drive letter is ignored.
  if (i >= 0) Faults()[static_cast<size_t>(i)] = faults;
}

DriveFaults& DriveFaultsOf(char letter) {
  const int i = DriveIndex(letter);
  // Unlike SetDriveFaults, an invalid letter throws, since there is no entry to return a reference
  // to.
  if (i < 0) throw std::invalid_argument("drive letter");
  return Faults()[static_cast<size_t>(i)];
}

void FailNthOperation(uint64_t n, uint32_t code) {
  // n counts from the next counted operation: n=1 fails it, n=0 disarms; the fired flag is cleared
  // either way.
  g_nth_countdown = n;
  g_nth_code = code;
  g_nth_fired = false;
}

bool NthOperationFired() {
  return g_nth_fired;
}

void ClearFaults() {
  // Drive faults and the armed operation fault are cleared together; the operation count they work
  // against is a countdown and goes with them.
  for (auto& f : Faults()) f = DriveFaults{};
  g_nth_countdown = 0;
  g_nth_code = 0;
  g_nth_fired = false;
}

}  // namespace platform
