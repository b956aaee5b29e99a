// The operating system as the program sees it: Windows semantics on every host.
//
// Paths are CP1252 texts in Windows form: "C:\DIVEVAVOR\TDB\text.txt" is
// absolute, "\DIVEVAVOR\ZELM" is root-relative on the current drive,
// "D:xxx" is relative to the current directory of drive D (the program keeps
// one current directory per process, so that is "D:\xxx" unless D is the
// current drive). Names compare case-insensitively.
//
// Every function that can fail returns a Windows error code (0 = success):
//   2 file not found, 3 path not found, 5 access denied, 15 invalid drive,
//   18 no more files, 19 write-protected, 21 not ready, 32 sharing violation,
//   80 file exists, 112 disk full, 183 already exists.
// The typed-file layer adds the runtime's own codes 100 (read past end),
// 101 (disk write error), 103 (file not open).
//
// One backend is chosen at start-up (POSIX: drive letters mapped to folders;
// Win32: the real calls). SetBackend wraps it in the fault simulation, itself
// a backend (platform/faults.cpp): the functions below only resolve paths and
// call the backend, and every simulated fault, crash and power cut strikes
// there, with either real backend beneath.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Windows error codes used by the program.
enum : uint32_t {
  kOk = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidDrive = 15,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteProtect = 19,
  kErrNotReady = 21,
  kErrCrc = 23,
  kErrSharingViolation = 32,
  kErrFileExists = 80,
  kErrDiskFull = 112,
  kErrAlreadyExists = 183,
  // Runtime codes of the typed-file layer.
  kIoReadPastEnd = 100,
  kIoDiskWriteError = 101,
  kIoFileNotOpen = 103,
};

// File attributes as Windows reports them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeId = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  // Every entry a search can find: all of the above. The volume label bit
  // has no effect on a search (no backend lists a label).
  kAttrAnyFile = 0x3F,
};

// Process error mode flags (SetErrorMode).
enum : uint32_t {
  kSemFailCriticalErrors = 0x0001,
  kSemNoOpenFileErrorBox = 0x8000,
};

// Local date and time of a file.
struct FileTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // "05.03.2004 14:22:06"
  std::string Text() const;
};

// One entry found by a directory search.
struct SearchRec {
  std::string name;  // CP1252, as stored on the disk
  uint32_t attr = 0;
  uint64_t size = 0;
  FileTime time;
  // Search state of the backend; FindClose releases it.
  std::shared_ptr<void> state;
};

// Low-level handle of an open file; owned by TypedFile.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to n bytes at the current position; count = bytes read.
  virtual uint32_t Read(void* buf, uint32_t n, uint32_t& count) = 0;
  virtual uint32_t Write(const void* buf, uint32_t n, uint32_t& count) = 0;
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

enum class OpenMode { Read, ReadWrite, Create };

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
  virtual uint32_t DeleteFile(const std::string& path) = 0;
  // Moves a plain file to a new name on the same drive, replacing a plain
  // file of that name in one step (the old or the new content, never a mix).
  virtual uint32_t RenameFile(const std::string& from, const std::string& to) = 0;
  virtual uint32_t CreateDirectory(const std::string& path) = 0;
  virtual uint32_t RemoveDirectory(const std::string& path) = 0;
  virtual uint32_t GetAttributes(const std::string& path, uint32_t& attr) = 0;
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

// The exit code of a process ended by a simulated crash or power cut.
inline constexpr uint32_t kCrashExitCode = 137;

// ---- Start-up -----------------------------------------------------------

// Installs the backend (done once by the program entry or a test), wrapped
// in the fault simulation.
void SetBackend(std::unique_ptr<Backend> backend);
// The installed backend as the layer sees it: the fault simulation in front
// of the real one.
Backend& CurrentBackend();
bool HasBackend();

// ---- Drives, directories, files ---------------------------------------

// Turns a path into the absolute form "X:\A\B" against the current
// directory. Returns false for an empty or malformed path.
bool ResolvePath(std::string_view path, std::string& absolute);
// Windows wildcard match of a name, case-insensitive (* and ?).
bool MatchesPattern(std::string_view pattern, std::string_view name);

uint32_t SetCurrentDirectory(std::string_view path);
// The runtime's ChDir: as SetCurrentDirectory, the code goes to the pending
// I/O result.
void ChDir(std::string_view path);
std::string GetCurrentDirectory();  // "D:\" or "D:\DIVEVAVOR"

// Free bytes of a drive ("C:\" or "C"), nullopt when the query fails.
std::optional<uint64_t> GetDiskFreeSpace(std::string_view root);

uint32_t CreateDirectory(std::string_view path);
uint32_t RemoveDirectory(std::string_view path);
bool FileExists(std::string_view path);       // a plain file
bool DirectoryExists(std::string_view path);  // a folder
uint32_t DeleteFile(std::string_view path);
// Gives the plain file from the name to, on the same drive; a plain file
// already called to is replaced in one step. Used to put a completely written
// file in place of the old one. 17 when the names are on different drives,
// 5 when to is a folder or read-only.
uint32_t RenameFile(std::string_view from, std::string_view to);

// Directory search with the attribute rules of the runtime's FindFirst:
// plain files always match; folders only when kAttrDirectory is asked for;
// hidden and system entries only when asked for. Wildcards * and ? in the
// last part. Returns 0, 2, 3, 18 or the drive's error.
uint32_t FindFirst(std::string_view path, uint32_t attr, SearchRec& rec);
uint32_t FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);

// Last-write time of a file or folder as local time.
uint32_t GetFileTime(std::string_view path, FileTime& time);

uint32_t SetErrorMode(uint32_t mode);  // returns the previous mode
uint32_t GetErrorMode();

// ---- Process -----------------------------------------------------------

// Creates (or opens) a named mutex. last_error is 183 when it existed.
uintptr_t CreateMutex(std::string_view name, uint32_t& last_error);
void CloseHandle(uintptr_t handle);

uint32_t GetTickCount();
void Beep(uint32_t freq, uint32_t ms);
uint32_t PlatformId();

// Virtual time. Once switched on, GetTickCount answers from a counter that
// moves only when AdvanceClock is called (the headless toolkit does so while
// it waits; Beep advances it by the tone's length). No test ever sleeps.
void UseVirtualClock(uint32_t start);
bool ClockIsVirtual();
void AdvanceClock(uint32_t ms);
void SetTickCount(uint32_t ticks);
// Overrides the platform identifier (1 = Windows 9x, 2 = NT) for tests of
// the speaker path; 0 restores the backend's own.
void SetPlatformIdOverride(uint32_t id);
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The speaker ports of a backend without the hardware, simulated: writes are
// recorded and port 0x61 reads back what was last written to it.
struct SpeakerPorts {
  uint8_t port61 = 0x30;          // gate and speaker bits (0 and 1) start clear
  uint8_t control43 = 0;          // last control byte written to port 0x43
  std::vector<uint8_t> writes42;  // every byte written to port 0x42, in order
};

// Routines registered to run at an orderly halt, last registered first
// (the runtime's exit procedures and the units' shut-down).
void AddHaltRoutine(std::function<void()> routine);
// Orderly halt: runs the halt routines, then ends the process.
[[noreturn]] void Halt(uint32_t code);
// Ends the process at once; no halt routine runs.
[[noreturn]] void ExitProcess(uint32_t code);

// Watchers of what a person would notice: tones, speaker port writes and the
// end of the process. The headless toolkit writes them to its transcript.
struct Observer {
  virtual ~Observer() = default;
  virtual void OnBeep(uint32_t /*freq*/, uint32_t /*ms*/) {}
  virtual void OnPortOut(uint16_t /*port*/, uint8_t /*value*/) {}
  virtual void OnExit(uint32_t /*code*/) {}
};
void AddObserver(Observer* observer);
void RemoveObserver(Observer* observer);

// Thrown by ExitProcess and Halt instead of ending the process while a test
// harness intercepts the exit (InterceptExit(true)). A simulated crash or
// power cut throws it too, with kCrashExitCode and crashed set, and without
// telling the observers (a killed process writes nothing more).
struct ProcessExit {
  uint32_t code;
  bool crashed = false;
};
void InterceptExit(bool on);

// ---- Typed files (the runtime's file variables) -------------------------

// Global open mode for Reset: 0 read-only, 2 read/write (start value 2).
extern uint8_t FileMode;

// The pending I/O result: set by a failing operation, read and cleared by
// IoResult. A successful operation leaves it as it is.
uint32_t IoResult();
uint32_t PeekIoResult();  // without clearing (for tests and the transcript)
void SetIoResult(uint32_t code);

// A file of fixed-size records numbered from 0. Record size 1 gives byte
// runs. Each operation sets the pending I/O result on failure.
class TypedFile {
 public:
  TypedFile() = default;
  ~TypedFile();
  TypedFile(const TypedFile&) = delete;
  TypedFile& operator=(const TypedFile&) = delete;
  TypedFile(TypedFile&& other) noexcept;
  TypedFile& operator=(TypedFile&& other) noexcept;

  void Assign(std::string_view name);
  const std::string& Name() const { return name_; }

  // Opens an existing file under FileMode.
  void Reset(uint32_t record_size);
  // Creates the file or empties an existing one; opened read/write.
  void Rewrite(uint32_t record_size);
  void Close();  // 103 when not open
  void Erase();  // the file must be closed

  void Seek(int64_t record);
  int64_t FilePos();
  int64_t FileSize();  // in whole records
  bool Eof();

  // One whole record; 100 when no whole record is left.
  void Read(void* record);
  void Write(const void* record);
  // Byte runs of count records; done receives how many records went through.
  // Without done, a short transfer is an error (100 on read, 101 on write).
  void BlockRead(void* buf, uint32_t count, uint32_t* done = nullptr);
  void BlockWrite(const void* buf, uint32_t count, uint32_t* done = nullptr);
  // Cuts the file at the current record.
  void Truncate();
  // Writes what was written so far through to the disk (Backend's Flush):
  // a file that replaces another is flushed before it takes its name.
  void Flush();
  // Says that the file is about to be written to this many records (a hint
  // for the room set aside on the disk; no result, no I/O code).
  void ExpectSize(int64_t records);

  bool IsOpen() const { return handle_ != nullptr; }
  uint32_t RecordSize() const { return record_size_; }

 private:
  bool Open(OpenMode mode, uint32_t record_size);
  std::string name_;
  std::unique_ptr<FileHandle> handle_;
  uint32_t record_size_ = 128;
  bool read_only_ = false;
};

// ---- Fault simulation ----------------------------------------------------

// What a real PC can do to the program, set per drive from tests or from the
// environment variable QUARTOL_FAULTS (docs/automation.md).
struct DriveFaults {
  bool not_ready = false;               // every access: 21
  bool write_protected = false;         // every change: 19
  std::optional<uint64_t> free_space;   // reported free bytes; writes use it up
  std::vector<std::string> in_use;      // paths opened elsewhere: 32
  std::optional<uint64_t> full_after;   // bytes that still fit; then short writes
  std::vector<std::string> read_error;  // paths whose reads fail: 23
};

void SetDriveFaults(char letter, const DriveFaults& faults);
DriveFaults& DriveFaultsOf(char letter);
// The nth file operation from now (1 = the next) fails with code. Counted
// operations: opening or creating a file, reading, writing, flushing,
// deleting, renaming, creating or removing a folder, and starting a
// directory search.
void FailNthOperation(uint64_t n, uint32_t code);
// Did the armed operation fault fire?
bool NthOperationFired();

// The process ends at the nth counted file operation from now, that
// operation not carried out: no clean-up, no halt routine, no observer, no
// further file operation (a crash, the task manager). With power_loss the
// disk also loses what a disk without power loses: of every write made to a
// file since its last flush, each is kept or lost, the last one possibly cut
// short, as seed chooses; creations, renames and deletions that returned
// stay done. A test that intercepts the exit gets ProcessExit with crashed
// set; every file operation after it fails with 21 and changes nothing
// until ResetState.
void CrashAtOperation(uint64_t n, bool power_loss = false, uint64_t seed = 0);
// Did the armed crash (or power cut) strike?
bool CrashFired();
// Counted file operations since the last ResetState, so that a test can
// spread crash points over a run it has measured.
uint64_t CountedOperations();

// Every simulated fault at once, as a QUARTOL_FAULTS text describes them.
struct FaultSettings {
  std::array<DriveFaults, 26> drives;  // index 0 = drive A
  uint64_t nth_operation = 0;          // FailNthOperation's n; 0: none armed
  uint32_t nth_code = 0;
  uint64_t crash_operation = 0;  // CrashAtOperation's n; 0: none armed
  bool power_loss = false;
  uint64_t power_loss_seed = 0;
};
// A QUARTOL_FAULTS text read: the faults, or what is wrong with the text.
struct ParsedFaults {
  std::optional<FaultSettings> faults;  // set when the text is well-formed
  std::string error;                    // else one line saying what is wrong
};
ParsedFaults ParseFaults(std::string_view setting);
// Replaces every simulated fault (and the armed operation fault) by these.
void ApplyFaults(const FaultSettings& faults);

}  // namespace platform
