// Simulated faults: the backend that wraps the real one and puts them in
// front of it (their settings live in the layer's state, so that ResetState
// clears them), crashes and power cuts, and the text form of the faults.
//
// The text form (QUARTOL_FAULTS):
//
//   faults  = entry { ";" entry }          blanks around an entry are ignored
//   entry   = LETTER ":" fault             a fault of one drive
//           | "op=" N ":" CODE             the Nth counted file operation fails with CODE
//           | "crash=" N                   the process ends at the Nth counted operation
//           | "powerloss=" N [":" SEED]    the same, and the disk loses unflushed writes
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
#include "platform/faults.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "base/utf8.h"
#include "platform/backend.h"
#include "platform/buffered_file.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/internal.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"

namespace platform {

namespace internal {

namespace {

DriveFaults* FaultsFor(const std::string& absolute) {
  const int i = absolute.empty() ? -1 : base::DriveIndex(absolute[0]);
  return i < 0 ? nullptr : &S().faults[static_cast<size_t>(i)];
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

bool InUse(const std::string& absolute) {
  const DriveFaults* f = FaultsFor(absolute);
  return f != nullptr && ListedPath(f->in_use, absolute);
}

bool NotReady(char letter) {
  const int i = base::DriveIndex(letter);
  return i >= 0 && S().faults[static_cast<size_t>(i)].not_ready;
}

// Fault of any change on the drive of a path: not ready or write-protected.
uint32_t ChangeFault(const std::string& absolute) {
  const DriveFaults* f = FaultsFor(absolute);
  if (f != nullptr && f->not_ready) return kErrNotReady;
  if (f != nullptr && f->write_protected) return kErrWriteProtect;
  return 0;
}

std::string Key(const std::string& absolute) {
  return base::UpperAscii(absolute);
}

// ---- Power cut -------------------------------------------------------------------

// A small generator with a seed of its own (splitmix64), so that a seed gives
// the same disk on every host.
class Dice {
 public:
  explicit Dice(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

void Apply(std::string& content, const UnflushedFile::Write& w, size_t keep) {
  if (w.truncate) {
    content.resize(static_cast<size_t>(w.offset));
    return;
  }
  const size_t end = static_cast<size_t>(w.offset) + keep;
  if (content.size() < end) content.resize(end, '\0');
  content.replace(static_cast<size_t>(w.offset), keep, w.bytes, 0, keep);
}

// What a file holds after the power went: its flushed content and, of the
// writes since, each kept or lost, the last one kept possibly cut short.
std::string AfterPowerCut(const UnflushedFile& f, Dice& dice) {
  std::string content = f.durable;
  for (size_t i = 0; i < f.writes.size(); ++i) {
    const UnflushedFile::Write& w = f.writes[i];
    if (w.truncate) {  // a change of the file's length is the file system's own record
      Apply(content, w, 0);
      continue;
    }
    if (dice.Next() % 2 == 0) continue;  // lost
    size_t keep = w.bytes.size();
    if (i + 1 == f.writes.size() && keep > 0 && dice.Next() % 2 == 0)
      keep = static_cast<size_t>(dice.Next() % keep);
    Apply(content, w, keep);
  }
  return content;
}

// The whole content of a file as the real backend has it ("" when it
// cannot be read).
std::string ContentOf(Backend& real, const std::string& absolute) {
  std::unique_ptr<FileHandle> h;
  std::string content;
  if (real.OpenFile(absolute, OpenMode::Read, h) != 0) return content;
  char buf[65536];
  for (;;) {
    uint32_t got = 0;
    if (h->Read(buf, sizeof buf, got) != 0 || got == 0) break;
    content.append(buf, got);
  }
  h->Close();
  return content;
}

void PutContent(Backend& real, const std::string& absolute, const std::string& content) {
  std::unique_ptr<FileHandle> h;
  if (real.OpenFile(absolute, OpenMode::Create, h) != 0) return;
  uint32_t put = 0;
  if (!content.empty()) h->Write(content.data(), static_cast<uint32_t>(content.size()), put);
  h->Close();
}

// ---- The backend -----------------------------------------------------------------

class FaultBackend;

// Counts one file operation (op on the file or folder path): 0 to carry it
// out, else the code it fails with. The armed crash ends the process here,
// through the installed backend (a file handle may outlive the backend that
// opened it).
uint32_t Count(std::string_view op, const std::string& path);

// A file handle with the drive's simulated faults in front of the real one's.
class FaultHandle : public FileHandle {
 public:
  FaultHandle(std::unique_ptr<FileHandle> inner, std::string path,
              std::shared_ptr<UnflushedFile> unflushed, uint64_t flushed_size)
      : inner_(std::move(inner)),
        path_(std::move(path)),
        unflushed_(std::move(unflushed)),
        flushed_size_(flushed_size) {}

  uint32_t Read(void* buf, uint32_t n, uint32_t& count) override;
  uint32_t ReadView(void* buf, uint32_t n, uint32_t& count, const void*& at) override;
  uint32_t Write(const void* buf, uint32_t n, uint32_t& count) override;
  uint32_t Seek(uint64_t pos) override;
  uint64_t Position() const override { return inner_->Position(); }
  uint32_t Size(uint64_t& size) override;
  uint32_t Truncate() override;
  uint32_t Flush() override;
  uint32_t Close() override;
  // Not a file operation: it has no result, and changes no byte of the file.
  void ExpectSize(uint64_t bytes) override {
    if (!S().crash_fired) inner_->ExpectSize(bytes);
  }

 private:
  std::unique_ptr<FileHandle> inner_;
  std::string path_;
  std::shared_ptr<UnflushedFile> unflushed_;  // set while a power cut is armed
  // The file's length when it was last flushed (or opened), and whether it
  // was written since: what a close that fails loses.
  uint64_t flushed_size_ = 0;
  bool written_since_flush_ = false;
};

constexpr uint32_t kErrIoDevice = 1117;  // the device failed (ERROR_IO_DEVICE)

// The code an operation fails with when the armed fault strikes it: the
// armed code where that operation can give it, else the one it gives on a
// failing device. Seeking and asking for the size only fail when the drive
// is gone (21) or the device fails (1117); a close fails as the writes it
// still has to do fail (21, 112, 1117).
uint32_t SeekOrSizeCode(uint32_t armed) {
  return armed == kErrNotReady ? armed : kErrIoDevice;
}
uint32_t CloseCode(uint32_t armed) {
  return armed == kErrNotReady || armed == kErrDiskFull || armed == kErrIoDevice ? armed
                                                                                 : kErrIoDevice;
}

class FaultBackend final : public Backend {
 public:
  explicit FaultBackend(std::unique_ptr<Backend> real) : real_(std::move(real)) {}

  bool DriveExists(char letter) override { return NotReady(letter) || real_->DriveExists(letter); }
  uint32_t DriveReady(char letter) override {
    if (NotReady(letter)) return kErrNotReady;
    return real_->DriveReady(letter);
  }
  std::optional<uint64_t> FreeSpace(char letter) override {
    const int i = base::DriveIndex(letter);
    if (i >= 0 && S().faults[static_cast<size_t>(i)].free_space)
      return S().faults[static_cast<size_t>(i)].free_space;
    return real_->FreeSpace(letter);
  }

  uint32_t OpenFile(const std::string& path, OpenMode mode,
                    std::unique_ptr<FileHandle>& out) override {
    out.reset();
    if (uint32_t e = Count("open", path)) return e;
    if (mode == OpenMode::Read) {
      if (NotReady(path[0])) return kErrNotReady;
    } else if (uint32_t e = ChangeFault(path)) {
      return e;
    }
    if (InUse(path)) return kErrSharingViolation;
    std::shared_ptr<UnflushedFile> unflushed;
    if (S().power_loss && mode != OpenMode::Read) unflushed = Track(path, mode);
    std::unique_ptr<FileHandle> inner;
    if (uint32_t e = real_->OpenFile(path, mode, inner)) return e;
    uint64_t size = 0;
    if (mode == OpenMode::ReadWrite && inner->Size(size) != 0) size = 0;
    out = std::make_unique<FaultHandle>(std::move(inner), path, std::move(unflushed), size);
    return 0;
  }
  uint32_t DeleteFile(const std::string& path) override {
    if (uint32_t e = Count("delete", path)) return e;
    if (uint32_t e = ChangeFault(path)) return e;
    if (InUse(path)) return kErrSharingViolation;
    const bool may_be_undone = S().power_loss && S().folder_flushes_deferred;
    DeferredChange deferred;
    deferred.kind = DeferredChange::kRemoval;
    deferred.from = path;
    if (may_be_undone) deferred.replaced_content = ContentOf(*real_, path);
    const uint32_t e = real_->DeleteFile(path);
    if (e == 0 && may_be_undone) S().deferred_changes.push_back(std::move(deferred));
    if (e == 0) S().unflushed.erase(Key(path));
    return e;
  }
  uint32_t RenameFile(const std::string& from, const std::string& to) override {
    if (uint32_t e = Count("rename", from)) return e;
    if (uint32_t e = ChangeFault(from)) return e;
    if (InUse(from) || InUse(to)) return kErrSharingViolation;
    DeferredChange deferred;
    deferred.from = from;
    deferred.to = to;
    const bool may_be_undone = S().power_loss && S().folder_flushes_deferred;
    if (may_be_undone) {
      uint32_t attr = 0;
      deferred.replaced = real_->GetAttributes(to, attr) == 0;
      if (deferred.replaced) deferred.replaced_content = ContentOf(*real_, to);
    }
    const uint32_t e = real_->RenameFile(from, to);
    if (e == 0 && may_be_undone) S().deferred_changes.push_back(std::move(deferred));
    if (e == 0) MoveUnflushed(from, to);
    return e;
  }
  void DeferFolderFlushes() override {
    S().folder_flushes_deferred = true;
    real_->DeferFolderFlushes();
  }
  // Not a counted operation: a crash at the operation after it finds the
  // batch's renames on the disk, one before it may not.
  void FlushFolders() override {
    S().folder_flushes_deferred = false;
    S().deferred_changes.clear();
    if (!S().crash_fired) real_->FlushFolders();
  }
  uint32_t CreateDirectory(const std::string& path) override {
    if (uint32_t e = Count("mkdir", path)) return e;
    if (uint32_t e = ChangeFault(path)) return e;
    const uint32_t e = real_->CreateDirectory(path);
    if (e == 0 && S().power_loss && S().folder_flushes_deferred) {
      DeferredChange deferred;
      deferred.kind = DeferredChange::kFolder;
      deferred.from = path;
      S().deferred_changes.push_back(std::move(deferred));
    }
    return e;
  }
  uint32_t RemoveDirectory(const std::string& path) override {
    if (uint32_t e = Count("rmdir", path)) return e;
    if (uint32_t e = ChangeFault(path)) return e;
    return real_->RemoveDirectory(path);
  }
  uint32_t SetFileTime(const std::string& path, const FileTime& time) override {
    if (uint32_t e = Count("touch", path)) return e;
    if (uint32_t e = ChangeFault(path)) return e;
    if (InUse(path)) return kErrSharingViolation;
    return real_->SetFileTime(path, time);
  }
  uint32_t GetAttributes(const std::string& path, uint32_t& attr) override {
    attr = 0;
    if (S().crash_fired || NotReady(path[0])) return kErrNotReady;
    return real_->GetAttributes(path, attr);
  }
  // Uncounted: the log written through it must not move the operation
  // numbers a sweep arms its faults at.
  bool HostName(const std::string& path, std::string& host) override {
    if (S().crash_fired || NotReady(path[0])) return false;
    return real_->HostName(path, host);
  }
  uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                         std::vector<SearchRec>& out) override {
    if (uint32_t e = Count("search", dir)) return e;
    return real_->ListDirectory(dir, pattern, out);
  }

  uint32_t CreateMutex(const std::string& name, uintptr_t& handle) override {
    return real_->CreateMutex(name, handle);
  }
  void CloseHandle(uintptr_t handle) override { real_->CloseHandle(handle); }
  uint32_t GetTickCount() override { return real_->GetTickCount(); }
  void Beep(uint32_t freq, uint32_t ms) override { real_->Beep(freq, ms); }
  uint32_t PlatformId() override { return real_->PlatformId(); }
  uint8_t PortIn(uint16_t port) override { return real_->PortIn(port); }
  void PortOut(uint16_t port, uint8_t value) override { real_->PortOut(port, value); }
  [[noreturn]] void Terminate(uint32_t code) override {
    real_->Terminate(code);
    std::_Exit(static_cast<int>(code));
  }
  [[noreturn]] void Kill(uint32_t code) override {
    real_->Kill(code);
    std::_Exit(static_cast<int>(code));
  }

  // Ends the process as the armed crash or power cut does.
  [[noreturn]] void Crash();

 private:
  // The record of unflushed writes of a file opened for writing. A created
  // file starts empty on the disk (the file system records the new length
  // at once); a file opened as it is starts with what it holds.
  std::shared_ptr<UnflushedFile> Track(const std::string& path, OpenMode mode) {
    auto& slot = S().unflushed[Key(path)];
    if (!slot) {
      slot = std::make_shared<UnflushedFile>();
        if (mode == OpenMode::ReadWrite) slot->durable = ContentOf(*real_, path);
    } else if (mode != OpenMode::ReadWrite) {
      slot->durable.clear();
      slot->writes.clear();
    }
    return slot;
  }

  // A file renamed: its writes not yet flushed move with it, and those of
  // the file it replaced are gone.
  static void MoveUnflushed(const std::string& from, const std::string& to) {
    auto& files = S().unflushed;
    auto it = files.find(Key(from));
    std::shared_ptr<UnflushedFile> moved;
    if (it != files.end()) {
      moved = it->second;
      files.erase(it);
    }
    files.erase(Key(to));
    if (moved) files[Key(to)] = moved;
  }

  // The changes of a batch whose folders were not flushed: the file system
  // keeps them up to some point and loses the rest, each renamed file back
  // under its name before and the file it replaced back as it was, each
  // removed file back, each new folder gone (with what was put in it).
  void UndoDeferredChanges(Dice& dice) {
    auto& changes = S().deferred_changes;
    if (changes.empty()) return;
    const size_t kept = static_cast<size_t>(dice.Next() % (changes.size() + 1));
    for (size_t i = changes.size(); i-- > kept;) {
      const DeferredChange& c = changes[i];
      switch (c.kind) {
        case DeferredChange::kRename:
          if (real_->RenameFile(c.to, c.from) != 0) continue;
          if (c.replaced) PutContent(*real_, c.to, c.replaced_content);
          MoveUnflushed(c.to, c.from);
          break;
        case DeferredChange::kRemoval:
          PutContent(*real_, c.from, c.replaced_content);
          break;
        case DeferredChange::kFolder:
          RemoveTree(c.from);
          break;
      }
    }
    changes.clear();
  }

  // Removes a folder and everything in it (a new folder a power cut undoes).
  void RemoveTree(const std::string& folder) {
    std::vector<SearchRec> entries;
    if (real_->ListDirectory(folder, "*", entries) == 0) {
      for (const SearchRec& e : entries) {
        const std::string path = folder + "\\" + e.name;
        if ((e.attr & kAttrDirectory) != 0) {
          RemoveTree(path);
        } else {
          (void)real_->DeleteFile(path);
          S().unflushed.erase(Key(path));
        }
      }
    }
    (void)real_->RemoveDirectory(folder);
  }

  std::unique_ptr<Backend> real_;
};

void FaultBackend::Crash() {
  Variables& v = S();
  v.crash_fired = true;
  // Every write that returned reaches the system, as it had without the
  // real backend's buffers (a process killed for real would lose what they
  // kept back, as a power cut may); a power cut then decides what stays.
  WriteBehindAll();
  if (v.power_loss) {
    Dice dice(v.power_loss_seed);
    UndoDeferredChanges(dice);
    for (const auto& [key, file] : v.unflushed) {
      (void)key;
      if (file->writes.empty()) continue;
      // The path under which the file now lies: the key is its upper-cased
      // spelling, which every backend finds case-insensitively.
      PutContent(*real_, key, AfterPowerCut(*file, dice));
    }
    v.unflushed.clear();
  }
  if (v.intercept_exit) throw ProcessExit{kCrashExitCode, true};
  real_->Kill(kCrashExitCode);
  std::_Exit(static_cast<int>(kCrashExitCode));
}

uint32_t Count(std::string_view op, const std::string& path) {
  Variables& v = S();
  if (v.crash_fired) return kErrNotReady;
  ++v.operations;
  if (v.crash_countdown != 0 && --v.crash_countdown == 0) {
    if (HasBackend()) static_cast<FaultBackend&>(CurrentBackend()).Crash();
    v.crash_fired = true;
    WriteBehindAll();
    if (v.intercept_exit) throw ProcessExit{kCrashExitCode, true};
    std::_Exit(static_cast<int>(kCrashExitCode));
  }
  if (v.nth_countdown == 0) return 0;
  if (--v.nth_countdown == 0) {
    v.nth_fired = true;
    v.nth_struck = std::string(op) + " " + path;
    return v.nth_code;
  }
  return 0;
}

// The fault a read of the file meets before it reaches the file, if any.
uint32_t ReadFault(const std::string& path) {
  if (uint32_t e = Count("read", path)) return e;
  const DriveFaults* f = FaultsFor(path);
  if (f != nullptr && f->not_ready) return kErrNotReady;
  if (f != nullptr && ListedPath(f->read_error, path)) return kErrCrc;
  return 0;
}

uint32_t FaultHandle::Read(void* buf, uint32_t n, uint32_t& count) {
  count = 0;
  if (uint32_t e = ReadFault(path_)) return e;
  return inner_->Read(buf, n, count);
}

uint32_t FaultHandle::ReadView(void* buf, uint32_t n, uint32_t& count, const void*& at) {
  count = 0;
  at = buf;
  if (uint32_t e = ReadFault(path_)) return e;
  return inner_->ReadView(buf, n, count, at);
}

uint32_t FaultHandle::Write(const void* buf, uint32_t n, uint32_t& count) {
  count = 0;
  if (uint32_t e = Count("write", path_)) return e;
  DriveFaults* f = FaultsFor(path_);
  if (f != nullptr && f->not_ready) return kErrNotReady;
  if (f != nullptr && f->write_protected) return kErrWriteProtect;
  uint32_t take = n;
  if (f != nullptr && f->full_after) {
    // A full disk takes what still fits and reports the short count.
    if (*f->full_after < take) take = static_cast<uint32_t>(*f->full_after);
  }
  const uint64_t at = inner_->Position();
  const uint32_t e = inner_->Write(buf, take, count);
  if (count > 0) written_since_flush_ = true;
  if (unflushed_ && count > 0)
    unflushed_->writes.push_back({at, std::string(static_cast<const char*>(buf), count), false});
  if (f != nullptr && f->full_after) *f->full_after -= count;
  // A simulated free-space figure shrinks as the disk fills, as a real one does.
  if (f != nullptr && f->free_space) *f->free_space -= std::min<uint64_t>(*f->free_space, count);
  return e;
}

uint32_t FaultHandle::Truncate() {
  if (S().crash_fired) return kErrNotReady;
  if (uint32_t e = ChangeFault(path_)) return e;
  const uint32_t e = inner_->Truncate();
  if (e == 0) written_since_flush_ = true;
  if (e == 0 && unflushed_) unflushed_->writes.push_back({inner_->Position(), {}, true});
  return e;
}

uint32_t FaultHandle::Flush() {
  if (uint32_t e = Count("flush", path_)) return e;
  if (NotReady(path_[0])) return kErrNotReady;
  const uint32_t e = inner_->Flush();
  if (e == 0) {
    written_since_flush_ = false;
    if (inner_->Size(flushed_size_) != 0) flushed_size_ = 0;
  }
  if (e == 0 && unflushed_) {
    for (const UnflushedFile::Write& w : unflushed_->writes)
      Apply(unflushed_->durable, w, w.bytes.size());
    unflushed_->writes.clear();
  }
  return e;
}

uint32_t FaultHandle::Seek(uint64_t pos) {
  if (uint32_t e = Count("seek", path_)) return SeekOrSizeCode(e);
  if (NotReady(path_[0])) return kErrNotReady;
  return inner_->Seek(pos);
}

uint32_t FaultHandle::Size(uint64_t& size) {
  size = 0;
  if (uint32_t e = Count("size", path_)) return SeekOrSizeCode(e);
  if (NotReady(path_[0])) return kErrNotReady;
  return inner_->Size(size);
}

uint32_t FaultHandle::Close() {
  // A close on the way out of a scope (a destructor) is not counted: it
  // could neither report a failure nor end the process.
  if (S().uncounted_close) return S().crash_fired ? 0 : inner_->Close();
  uint32_t e = Count("close", path_);
  if (e == 0) return inner_->Close();
  e = CloseCode(e);
  // After a crash the handle is left as it is: nothing reaches the disk.
  if (S().crash_fired) return e;
  // A close that fails has not written out what it still held: the file
  // keeps no byte beyond its length at the last flush (or at opening).
  uint64_t size = 0;
  if (written_since_flush_ && inner_->Size(size) == 0 && size > flushed_size_ &&
      inner_->Seek(flushed_size_) == 0 && inner_->Truncate() == 0 && unflushed_)
    unflushed_->writes.push_back({flushed_size_, {}, true});
  (void)inner_->Close();
  return e;
}

}  // namespace

uint32_t DriveError(const std::string& absolute) {
  Backend& b = CurrentBackend();
  if (!b.DriveExists(absolute[0])) return kErrPathNotFound;
  return b.DriveReady(absolute[0]);
}

void CloseUncounted(FileHandle& handle) {
  const bool was = S().uncounted_close;
  S().uncounted_close = true;
  (void)handle.Close();
  S().uncounted_close = was;
}

std::unique_ptr<Backend> WrapInFaults(std::unique_ptr<Backend> real) {
  return std::make_unique<FaultBackend>(std::move(real));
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
  S().nth_struck.clear();
}

bool NthOperationFired() {
  return S().nth_fired;
}

std::string NthOperationStruck() {
  return S().nth_fired ? S().nth_struck : std::string();
}

void CrashAtOperation(uint64_t n, bool power_loss, uint64_t seed) {
  S().crash_countdown = n;
  S().power_loss = n != 0 && power_loss;
  S().power_loss_seed = seed;
  S().crash_fired = false;
  S().unflushed.clear();
  S().deferred_changes.clear();
}

bool CrashFired() {
  return S().crash_fired;
}

uint64_t CountedOperations() {
  return S().operations;
}

void ApplyFaults(const FaultSettings& faults) {
  S().faults = faults.drives;
  FailNthOperation(faults.nth_operation, faults.nth_code);
  CrashAtOperation(faults.crash_operation, faults.power_loss, faults.power_loss_seed);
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
    const bool rooted = value.size() > 2 && (value[2] == '\\' || value[2] == '/');
    path = std::string(value.substr(0, 2)) + (rooted ? "" : "\\") + std::string(value.substr(2));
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
    "notready, writeprotect, free=BYTES, fullafter=BYTES, inuse=PATH, readerror=PATH; "
    "op=N:CODE, crash=N, powerloss=N[:SEED]";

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
  bool have_crash = false;
  bool power_loss = false;
  uint64_t crash_n = 0;
  uint64_t crash_seed = 0;

  size_t i = 0;
  while (i <= setting.size()) {
    size_t j = setting.find(';', i);
    if (j == std::string::npos) j = setting.size();
    const std::string_view entry = base::Trim(std::string_view(setting).substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;

    const size_t colon = entry.find(':');
    const size_t eq = entry.find('=');
    // "crash=N" and "powerloss=N[:SEED]"
    if (eq != std::string_view::npos && eq < colon) {
      const std::string_view key = base::Trim(entry.substr(0, eq));
      const bool crash = base::EqualsNoCase(key, "crash");
      if (crash || base::EqualsNoCase(key, "powerloss")) {
        if (have_crash) {
          error = Quoted(entry) + ": only one crash= or powerloss= can be armed";
          return result;
        }
        const std::string_view rest = entry.substr(eq + 1);
        const size_t cut = rest.find(':');
        if (crash && cut != std::string_view::npos) {
          error = Quoted(entry) + " is not of the form crash=N";
          return result;
        }
        if (!Number(base::Trim(rest.substr(0, cut)), crash_n) || crash_n == 0) {
          error = Quoted(entry) + ": the operation number must be 1 or more";
          return result;
        }
        if (cut != std::string_view::npos &&
            !Number(base::Trim(rest.substr(cut + 1)), crash_seed)) {
          error = Quoted(entry) + ": the seed must be a number (powerloss=N:SEED)";
          return result;
        }
        have_crash = true;
        power_loss = !crash;
        continue;
      }
    }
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
  if (have_crash) {
    parsed.crash_operation = crash_n;
    parsed.power_loss = power_loss;
    parsed.power_loss_seed = crash_seed;
  }
  result.faults = std::move(parsed);
  return result;
}

}  // namespace platform
