// The checker of the program package (layout in formats/package_format.h),
// shared by the installer and the medium makers' tools, so that both refuse
// the same packages for the same reasons.
//
// A package is checked whole before the first target is written:
//   1. the directory: at most 30 entries, names of at most 60 characters,
//      and every name safe to create on the chosen drive;
//   2. the data file: every block of every named entry has its length field,
//      at most 16384 bytes and all its bytes.
// Bytes after the last block are reported (PackageCheck::end) but are no
// fault: the installer never reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/package_format.h"

namespace formats {

// ---- Target names ----

// What is wrong with a target name (CP1252). The first group would let a
// file land outside the installation folder of the chosen drive, shows
// bytes a person cannot read, or would replace what the package has no
// business with (the club's data, its backups, the installer's own files):
// the installer refuses such a package before the first write. The second
// group only makes names that Windows cannot create: the tools refuse them
// when they build a package and warn when they read one.
enum class TargetNameFault : uint8_t {
  kNone,
  kEmpty,
  kTooLong,           // more than 60 characters
  kControlCharacter,  // a byte below 0x20 or 0x7F (NUL bytes under the length, say)
  kDriveOrStream,     // ":" anywhere: a drive letter or a stream
  kNetworkPath,       // starts with two separators
  kDotsPart,          // a part made of dots and blanks only: ".", "..", "...", ".. "
  // Names that stay on the drive but aim at what is not the program's. They
  // are compared as Windows resolves them (see NormalisedTarget).
  kShortName,       // a first part with "~" and a digit: perhaps the short name of
                    // the program folder or the backup folder (DIVEVA~1, ZEROV-~1)
  kInDataFolder,    // the club's data folder \DIVEVAVOR\ZELM or a file in it
  kInBackupFolder,  // the backup folder \ZEROV-IZIRIDIV or a file in it
  kOwnFile,         // the backup state \DIVEVAVOR\ss.dat or the installation log
  kWorkFileName,    // ends in "$$$", as the installer's work files do
  // Names Windows refuses; safe, but never created.
  kSlash,              // "/" instead of "\"
  kReservedCharacter,  // one of < > " | ? *
  kNoFileName,         // nothing but separators
};

struct TargetNameCheck {
  TargetNameFault fault = TargetNameFault::kNone;
  // kDotsPart, kShortName: the part at fault; kReservedCharacter: the character
  std::string_view part;
  bool ok() const { return fault == TargetNameFault::kNone; }
};

// Checks one name; the first fault in the order of the enum wins. Parts are
// split at "\" and "/" (Windows takes both as separators).
TargetNameCheck CheckTargetName(std::string_view cp1252);

// True for the faults for which the installer refuses a package.
constexpr bool InstallerRefuses(TargetNameFault f) {
  return f >= TargetNameFault::kTooLong && f <= TargetNameFault::kWorkFileName;
}

// The installation log that the installer appends to beside the program
// (written past the typed-file layer, runtime/setup_log.h).
inline constexpr std::string_view kInstallationLogFile = "\\DIVEVAVOR\\SETUP.LOG";
// The ending of every work file the installer puts beside a target while it
// unpacks, and of its notes of an unpacking under way (setup/package.cpp):
// no target may end in it, so no target is ever one of them.
inline constexpr std::string_view kWorkFileSuffix = "$$$";

// A target name as Windows resolves it on the chosen drive, for comparing:
// split at "\" and "/", empty parts dropped (a doubled separator, a missing
// leading one: names are resolved from the root), the dots and blanks that
// Windows strips from the end of each part stripped, letters folded to
// upper case (code page 1252), joined with "\" after a leading "\".
// "divevavor\\zelm.\kasse.dat " gives "\DIVEVAVOR\ZELM\KASSE.DAT". Meant for
// names without a drive, stream or part of dots only (CheckTargetName
// refuses those first).
std::string NormalisedTarget(std::string_view cp1252);

// A name for a message: control bytes (below 0x20 and 0x7F) become \xHH in
// upper-case hex, so a damaged name cannot split or blank a line; every other
// byte stays as it is (CP1252; backslashes are the name's separators).
std::string EscapeControlBytes(std::string_view cp1252);

// ---- The whole package ----

// The data file as the checker reads it. ReadAt positions the file at offset
// and reads up to n bytes into out; it returns 0 with *got set, or the I/O
// code of a failed positioning or read.
class PackageDataSource {
 public:
  virtual ~PackageDataSource() = default;
  virtual int32_t ReadAt(uint64_t offset, uint8_t* out, size_t n, size_t* got) = 0;
};

// q_uartD.dat held in memory.
class PackageDataBytes : public PackageDataSource {
 public:
  explicit PackageDataBytes(std::string_view bytes) : bytes_(bytes) {}
  int32_t ReadAt(uint64_t offset, uint8_t* out, size_t n, size_t* got) override;

 private:
  std::string_view bytes_;
};

enum class PackageFault : uint8_t {
  kNone,
  // Directory (the installer's step 4).
  kTooManyEntries,  // the entry count is above 30; position 1
  kNameTooLong,     // the name length byte is above 60
  kUnsafeName,      // a name the installer refuses, see name_fault
  // Data file (the installer's step 5).
  kReadError,            // the source failed; code holds its I/O code
  kDataEndsBeforeBlock,  // no whole length field left for block `block`
  kBlockTooLong,         // block `block` is `value` bytes long, above 16384
  kDataEndsInsideBlock,  // the file ends inside block `block`
};

constexpr bool IsDirectoryFault(PackageFault f) {
  return f == PackageFault::kTooManyEntries || f == PackageFault::kNameTooLong ||
         f == PackageFault::kUnsafeName;
}

// A named entry of the package with the place of its content.
struct PackageItem {
  int position = 0;          // 1..30
  std::string name;          // CP1252, as many characters as its length byte says
  uint16_t blocks = 0;       // block count from the directory
  uint64_t size = 0;         // content bytes
  uint64_t data_offset = 0;  // where its first block starts in q_uartD.dat
};

struct PackageCheck {
  PackageFault fault = PackageFault::kNone;
  int position = 0;    // the entry at fault
  unsigned block = 0;  // the block at fault (1-based)
  uint32_t value =
      0;  // kTooManyEntries: the count; kNameTooLong: the length; kBlockTooLong: the length
  int32_t code = 0;  // kReadError: the source's I/O code
  TargetNameFault name_fault = TargetNameFault::kNone;
  int count = 0;                   // the entry count byte
  std::vector<PackageItem> items;  // named entries, in order (complete only when ok)
  uint64_t end = 0;                // offset after the last block of the last entry
  bool ok() const { return fault == PackageFault::kNone; }
};

// Checks the directory alone (the faults for which IsDirectoryFault holds);
// items and end stay empty.
PackageCheck CheckPackageDirectory(const PackageDirectoryView& directory);

// Checks the directory and walks the block headers of every named entry
// through data (positioning and reading the two length bytes of each block);
// data_size is the size of q_uartD.dat. Stops at the first fault.
PackageCheck CheckPackage(const PackageDirectoryView& directory, uint64_t data_size,
                          PackageDataSource& data);

}  // namespace formats
