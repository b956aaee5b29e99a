// The seam between the platform layer and the operating system.
//
// One backend is chosen at start-up (POSIX: drive letters mapped to folders;
// Win32: the real calls). SetBackend wraps it in the fault simulation, itself
// a backend (platform/faults.cpp): the layer's functions only resolve paths
// and call the backend, and every simulated fault, crash and power cut
// strikes there, with either real backend beneath. Every call that can fail
// returns a Windows error code (platform/errors.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directories.h"

namespace platform {

// Low-level handle of an open file; owned by TypedFile.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to n bytes at the current position; count = bytes read.
  virtual uint32_t Read(void* buf, uint32_t n, uint32_t& count) = 0;
  virtual uint32_t Write(const void* buf, uint32_t n, uint32_t& count) = 0;
  // Read, except that the bytes may stay where the handle already holds
  // them: at is set to where the count bytes read lie, buf or the handle's
  // own memory, which holds them until the next operation on the handle.
  virtual uint32_t ReadView(void* buf, uint32_t n, uint32_t& count, const void*& at) {
    at = buf;
    return Read(buf, n, count);
  }
  virtual uint32_t Seek(uint64_t pos) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint32_t Size(uint64_t& size) = 0;
  virtual uint32_t Truncate() = 0;  // cuts the file at the current position
  // Writes everything written so far through to the disk (fsync,
  // FlushFileBuffers), so that it survives a power cut. Closing a file does
  // not do this.
  virtual uint32_t Flush() { return 0; }
  virtual uint32_t Close() = 0;
  // The file is about to be written front to back to this length: room for
  // it may be set aside at once. A hint; nothing is reported.
  virtual void ExpectSize(uint64_t /*bytes*/) {}
};

// Create and CreateNew make the program's own files, and make them afresh:
// they never write through a link. An entry of the name that is a symbolic
// link (a reparse point on Windows) or a file with more than one hard link
// is removed and a new file made in its place, so that the file it led to
// keeps its content; a plain file of the name is emptied. CreateNew makes a
// file that is not there yet and fails with 80 when the name exists at all.
enum class OpenMode { Read, ReadWrite, Create, CreateNew };

// What a backend provides. Paths handed to a backend are already absolute
// ("C:\..."), without "." or ".." parts.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool DriveExists(char letter) = 0;
  virtual uint32_t DriveReady(char letter) = 0;  // 0, 21 (no medium) or 15
  virtual std::optional<uint64_t> FreeSpace(char letter) = 0;

  virtual uint32_t OpenFile(const std::string& path, OpenMode mode,
                            std::unique_ptr<FileHandle>& out) = 0;
  // Removes a plain file (a link: the link, not what it leads to). Outside
  // of a rename batch the removal is on the disk when the call returns, as a
  // rename is; in a batch it reaches the disk with the batch's renames.
  virtual uint32_t DeleteFile(const std::string& path) = 0;
  // Moves a plain file to a new name on the same drive, replacing a plain
  // file of that name in one step (the old or the new content, never a mix).
  virtual uint32_t RenameFile(const std::string& from, const std::string& to) = 0;
  // From DeferFolderFlushes to FlushFolders a backend may return from a
  // rename, a removal or a new folder before the change is on the disk, and
  // flush each folder changed once, in FlushFolders (see RenameBatch).
  // Outside of that, a change that returned keeps its place through a power
  // cut.
  virtual void DeferFolderFlushes() {}
  virtual void FlushFolders() {}
  // A new folder is on the disk when the call returns (outside of a batch;
  // in one, with the batch), so that what is put in it is not lost with it.
  virtual uint32_t CreateDirectory(const std::string& path) = 0;
  virtual uint32_t RemoveDirectory(const std::string& path) = 0;
  virtual uint32_t GetAttributes(const std::string& path, uint32_t& attr) = 0;
  // Sets the last-write time of a plain file (local time). A backend that
  // cannot says so with 50 (not supported).
  virtual uint32_t SetFileTime(const std::string& /*path*/, const FileTime& /*time*/) { return 50; }
  // Lists the entries of the folder dir whose names match pattern (* and ?,
  // case-insensitive). Hidden and system entries are returned with their
  // attributes; the caller filters.
  virtual uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                                 std::vector<SearchRec>& out) = 0;

  // Named mutex: 0 when created, 183 when the name exists (the handle is
  // still valid then), another code on failure (handle 0).
  virtual uint32_t CreateMutex(const std::string& name, uintptr_t& handle) = 0;
  virtual void CloseHandle(uintptr_t handle) = 0;

  virtual uint32_t GetTickCount() = 0;
  virtual void Beep(uint32_t freq, uint32_t ms) = 0;
  virtual uint32_t PlatformId() = 0;  // 2 = NT family, 1 = Windows 9x
  virtual uint8_t PortIn(uint16_t port) = 0;
  virtual void PortOut(uint16_t port, uint8_t value) = 0;
  [[noreturn]] virtual void Terminate(uint32_t code) = 0;
  // The host system's name (UTF-8) of the file at path, for the few files
  // written past the typed-file layer (the installation log). False when
  // path lies on no drive of the host or its folder does not exist. Not a
  // file operation: nothing is opened, changed or counted.
  virtual bool HostName(const std::string& /*path*/, std::string& /*host*/) { return false; }
  // Ends the process at once, as the task manager or a crash does: no exit
  // handler, no flush of any stream (SIGKILL, TerminateProcess).
  [[noreturn]] virtual void Kill(uint32_t code) {
    Terminate(code);
    std::_Exit(static_cast<int>(code));
  }
};

// Installs the backend (done once by the program entry or a test), wrapped
// in the fault simulation.
void SetBackend(std::unique_ptr<Backend> backend);
// The installed backend as the layer sees it: the fault simulation in front
// of the real one.
Backend& CurrentBackend();
bool HasBackend();

}  // namespace platform
