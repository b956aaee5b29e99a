// The host side of the platform conformance tests: empty folders mapped to
// drive letters, the backend installed on them, and the few things a test
// must do on the host behind the program's back (names the program cannot
// spell, file times, read-only files, a second process holding mutexes).
//
// Everything that depends on the host lives here, so that the same test
// bodies can run against another backend with another sandbox.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform_test {

class Sandbox {
 public:
  // Makes an empty folder for each letter of `letters`, installs the backend
  // with exactly these drives (current directory: the root of the first),
  // after putting the platform layer's process-wide state back to its start
  // values (platform::ResetState, also done on the way out). Mutexes live in
  // a folder of their own, so parallel test runs never meet.
  explicit Sandbox(std::string_view letters = "CD");
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // A drive letter that is not mapped.
  char UnmappedDrive() const { return 'Q'; }

  // Host-side helpers; paths are relative to the drive's root, UTF-8 with
  // '/' between parts, spelled exactly as on the host.
  bool CreateHostFile(char drive, std::string_view utf8_relative, std::string_view content = {});
  bool CreateHostFolder(char drive, std::string_view utf8_relative);
  // The names in a host folder of a drive, as the host spells them (UTF-8).
  std::vector<std::string> HostNames(char drive, std::string_view utf8_relative = {}) const;
  // Sets the last-write time (seconds since 1970, UTC).
  bool SetWriteTime(char drive, std::string_view utf8_relative, int64_t unix_seconds);
  // Puts this process in central European time (CET, CEST from the last
  // Sunday of March to the last Sunday of October) until the sandbox ends,
  // so that file times can be checked against literal local times. False
  // where a process cannot choose its time zone (Windows takes the system's).
  bool UseCentralEuropeanTime();
  bool MakeReadOnly(char drive, std::string_view utf8_relative);
  // Links on the host, both names below the drive's root: a symbolic link
  // (false where the host cannot make one, as Wine may not) and a second
  // name of the same file.
  bool MakeSymbolicLink(char drive, std::string_view utf8_link, std::string_view utf8_target);
  bool MakeHardLink(char drive, std::string_view utf8_link, std::string_view utf8_target);
  // Is the entry a symbolic link (a reparse point), and how many names has
  // the file (0: no such entry)?
  bool IsSymbolicLink(char drive, std::string_view utf8_relative) const;
  uint32_t LinkCount(char drive, std::string_view utf8_relative) const;
  // Takes the drive's folder away, as if the medium had been removed.
  bool RemoveDriveFolder(char drive);

  // A second process that holds named mutexes until it is stopped.
  class MutexHolder {
   public:
    virtual ~MutexHolder() = default;
    // The codes CreateMutex gave the child, one per name.
    virtual const std::vector<uint32_t>& Codes() const = 0;
    // Ends the child: kill = abruptly, else it is asked to end and does so
    // without closing its handles. Returns when the child is gone.
    virtual void Stop(bool kill) = 0;
  };
  // Starts the child, which creates the mutexes (CP1252 names) and reports.
  std::unique_ptr<MutexHolder> StartMutexHolder(const std::vector<std::string>& names,
                                                std::string& error);

  // The host path of a path below a drive's root (for links and the like).
  std::string HostPath(char drive, std::string_view utf8_relative) const;

 private:
  std::string root_;
  std::string mutex_dir_;
  std::optional<std::optional<std::string>> saved_tz_;  // TZ before UseCentralEuropeanTime
  std::string error_;
};

}  // namespace platform_test
