// Folders, files as wholes and directory searches: what the runtime's
// MkDir, RmDir, Erase, FindFirst and the disk queries do. The simulated
// faults strike inside the backend (faults.cpp).
#include "platform/directories.h"

#include <cstdio>

#include "base/ascii.h"
#include "platform/backend.h"
#include "platform/errors.h"
#include "platform/internal.h"
#include "platform/paths.h"

namespace platform {

using internal::DriveError;
using internal::S;

namespace {

// The entries one search matched and the index of the next one to hand out; SearchRec keeps it as
// shared_ptr<void>, so FindNext casts it back.
struct SearchState {
  std::vector<SearchRec> entries;
  size_t next = 0;
};

}  // namespace

std::string FileTime::Text() const {
  char buf[32];
  // snprintf cuts the text rather than overrun buf, should a field be out of range.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute,
                second);
  return buf;
}

std::optional<uint64_t> GetDiskFreeSpace(std::string_view root) {
  if (root.empty()) return std::nullopt;
  // Only the first character of root counts; a negative index means it names no drive.
  const int di = base::DriveIndex(root[0]);
  if (di < 0) return std::nullopt;
  // The backend always gets the letter in one form, rebuilt from the index: index 2 gives 'C'.
  const char letter = static_cast<char>('A' + di);
  Backend& b = CurrentBackend();
  // A drive that is missing or not ready yields no value rather than zero free bytes.
  if (!b.DriveExists(letter) || b.DriveReady(letter) != 0) return std::nullopt;
  return b.FreeSpace(letter);
}

uint32_t CreateDirectory(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = DriveError(abs)) return e;
  return CurrentBackend().CreateDirectory(abs);
}

uint32_t RemoveDirectory(std::string_view path) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = DriveError(abs)) return e;
  return CurrentBackend().RemoveDirectory(abs);
}

namespace {
// Every failure (an unresolvable path, a drive error, the backend's code) becomes false, so
// FileExists and DirectoryExists report no error code.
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
  if (uint32_t e = DriveError(abs)) return e;
  return CurrentBackend().DeleteFile(abs);
}

uint32_t RenameFile(std::string_view from, std::string_view to) {
  std::string abs_from, abs_to;
  if (!ResolvePath(from, abs_from) || !ResolvePath(to, abs_to)) return kErrPathNotFound;
  // Only the source drive is checked for errors; the target lies on the same drive by this test.
  if (base::DriveIndex(abs_from[0]) != base::DriveIndex(abs_to[0])) return kErrNotSameDevice;
  if (uint32_t e = DriveError(abs_from)) return e;
  return CurrentBackend().RenameFile(abs_from, abs_to);
}

RenameBatch::RenameBatch() {
  CurrentBackend().DeferFolderFlushes();
}

RenameBatch::~RenameBatch() {
  Flush();
}

// open_ makes Flush run once, so the destructor after an explicit Flush flushes nothing more.
void RenameBatch::Flush() {
  if (!open_) return;
  open_ = false;
  CurrentBackend().FlushFolders();
}

uint32_t FindFirst(std::string_view path, uint32_t attr, SearchRec& rec) {
  // A previous search's state is dropped first, even when this search then fails.
  FindClose(rec);
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = DriveError(abs)) return e;
  const size_t cut = abs.rfind('\\');
  // cut == 2 means the last backslash follows the drive: "C:\*.txt" keeps "C:\" as dir, while
  // "C:\A\*.txt" gives "C:\A" without the backslash.
  if (cut == 2 && abs.size() == 3) return kErrFileNotFound;  // "X:\" names no entry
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
    if ((e.attr & exclude) == 0 && MatchesPattern(pattern, e.name)) state->entries.push_back(e);
  // No match gives 2, not 18.
  if (state->entries.empty()) return kErrFileNotFound;
  rec.state = state;
  // FindNext puts the first match into rec itself.
  return FindNext(rec);
}

uint32_t FindNext(SearchRec& rec) {
  auto* state = static_cast<SearchState*>(rec.state.get());
  // A record never searched, closed, or used up gives 18.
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
  // Folders, hidden and system entries are all asked for, so their times are found too; the first
  // match is used.
  const uint32_t e = FindFirst(path, kAttrDirectory | kAttrHidden | kAttrSystem, rec);
  if (e == 0) time = rec.time;
  FindClose(rec);
  return e;
}

uint32_t SetFileTime(std::string_view path, const FileTime& time) {
  std::string abs;
  if (!ResolvePath(path, abs)) return kErrPathNotFound;
  if (uint32_t e = DriveError(abs)) return e;
  return CurrentBackend().SetFileTime(abs, time);
}

uint32_t SetErrorMode(uint32_t mode) {
  // The previous mode is returned so a caller can restore it.
  const uint32_t old = S().error_mode;
  S().error_mode = mode;
  return old;
}
uint32_t GetErrorMode() {
  return S().error_mode;
}

}  // namespace platform
