// The program package for medium makers: building q_uartD.000 + q_uartD.dat
// from files, reading and checking a package, extracting it into a folder,
// and a fixture builder for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/installation_layout.h"
#include "formats/package_check.h"
#include "tools/lib/catalog_tool.h"

namespace tools {

// Target of the text catalog; packages put it at position 1.
inline constexpr std::string_view kCatalogTarget = formats::kCatalogFile;

// ---- Fixture builder ----

// One position of a package as a test wants it.
struct PackageFile {
  std::string name;     // CP1252 target path; empty = an empty position (owns no data)
  std::string content;  // the file's bytes
  // Block lengths in order; they must add up to the content size. Blocks of
  // length 0 are allowed, and lengths up to 65535 (above the 16384 that the
  // program accepts) so that tests can build broken packages. Without it the
  // content is cut into blocks of 16384 bytes (an empty file has no block).
  std::optional<std::vector<size_t>> blocks;
};

struct PackageBytes {
  std::string directory;  // q_uartD.000: exactly 1891 bytes
  std::string data;       // q_uartD.dat
  std::string error;      // why nothing was built; both byte strings empty then
  bool ok() const { return error.empty(); }
};

// The two files of a package with these entries at positions 1, 2, ... and
// the entry count set to their number. Checks only what the format cannot
// hold: more than 30 entries, a name longer than 60 characters, more than
// 65535 blocks, a block above 65535 bytes, block lengths that do not add up
// to the content, content for an empty position.
PackageBytes BuildPackageBytes(const std::vector<PackageFile>& entries);

// Writes q_uartD.000 and q_uartD.dat into folder (which must exist), both
// through temporary files.
bool WritePackageFiles(const std::filesystem::path& folder, const PackageBytes& package,
                       std::string* error);

// ---- Names ----

// Why a CP1252 target name cannot go into a package (empty when it can), by
// the rules of formats::CheckTargetName: empty, longer than 60 characters, a
// control character, a drive letter or stream (":"), a network path, a part
// made of dots and blanks only ("..", "...", ".. " could leave the
// installation folder), a target in the club's data folder \DIVEVAVOR\ZELM
// or the backup folder \ZEROV-IZIRIDIV, the backup state \DIVEVAVOR\ss.dat or
// the installation log \DIVEVAVOR\SETUP.LOG (compared as Windows resolves
// names, formats::NormalisedTarget), a first part that may be the short name
// of one of those folders, a name ending in "$$$", "/" instead of "\", a
// character that Windows refuses in names.
std::string CheckTargetName(std::string_view cp1252);

// Checks the targets of a package together (names in position order with
// their positions). Errors: a target that lies inside another target (one
// name used as a file and as a folder, compared as Windows does, without
// case), since one of the two can never be created. (Targets in the club's
// data folder are refused name by name, see CheckTargetName.)
std::vector<Diagnostic> CheckTargetList(const std::vector<std::string_view>& names,
                                        const std::vector<int>& positions);

// The host path, relative to an extraction folder, of a target name: the
// parts between backslashes, converted to UTF-8. nullopt with *error when the
// name could lead outside the folder (see CheckTargetName).
std::optional<std::filesystem::path> HostPathForTarget(std::string_view cp1252, std::string* error);

// ---- Building from files ----

struct PackSource {
  std::filesystem::path host;
  std::string target;  // CP1252
};

// Every regular file under folder (recursively, in byte order of the
// relative paths) with target prefix + "\" + relative path. Names that do not
// fit code page 1252 give errors.
std::vector<PackSource> CollectFolder(const std::filesystem::path& folder,
                                      std::string_view prefix_cp1252,
                                      std::vector<Diagnostic>& diagnostics);

// Puts the catalog entry first (notes the move), refuses more than 30
// entries, a bad name and a target named twice (compared as Windows does,
// without case), and warns when the package has no catalog.
std::vector<Diagnostic> ArrangePackList(std::vector<PackSource>& entries);

// Reads the files and builds the package in 16384-byte blocks; refuses a file
// that would need more than 65535 blocks (checked before it is read).
PackageBytes BuildPackageFromFiles(const std::vector<PackSource>& entries);

// ---- Reading ----

// A named entry with the place of its content (formats/package_check.h).
using PackageItem = formats::PackageItem;

struct PackageContents {
  int count = 0;                   // entry count byte of the directory
  std::vector<PackageItem> items;  // positions with a name, in order
  std::vector<Diagnostic> diagnostics;
  bool ok() const { return !HasErrors(diagnostics); }
};

// Checks the structure with the installer's own checker
// (formats/package_check.h): a directory of at least 1891 bytes, at most 30
// entries, names of at most 60 characters that the installer takes (none in
// the club's data or backup folder, none of its own files), every
// block at most 16384 bytes and present; beyond that, the data file must end
// exactly after the last block and no target may lie inside another target
// (see CheckTargetList). Warns when position 1 is not the catalog and when a
// name could not be created on Windows; notes a catalog at position 1 that
// ends with a partial record (the installer ignores it). directory_file_size
// is the size of q_uartD.000 when directory holds only its first bytes.
PackageContents ReadPackage(std::string_view directory, std::string_view data,
                            std::optional<uint64_t> directory_file_size = std::nullopt);

// The largest q_uartD.dat the directory can describe: 30 entries of 65535
// blocks of 16384 bytes, each with its length field.
inline constexpr uint64_t kMaxPackageData = 30ull * 65535 * (2 + 16384);

// Both files of the package in folder, read and checked. The reads are
// bounded by what the format allows (q_uartD.000 is read as far as its
// record); anything but plain files is refused. nullopt with *error when a
// file cannot be read.
struct LoadedPackage {
  std::string directory;  // at most its first 1891 bytes
  std::string data;
  PackageContents contents;
};
std::optional<LoadedPackage> LoadPackage(const std::filesystem::path& folder, std::string* error);

// The content of an item of a package that ReadPackage accepted.
std::string ItemContent(std::string_view data, const PackageItem& item);

// Reads, checks and writes every entry under out_folder (created when
// missing). Nothing is written unless the whole package is sound and every
// name stays inside out_folder; a folder on the way that is a symbolic link
// stops the extraction. Returns false when it refused or failed.
bool ExtractPackage(const std::filesystem::path& package_folder,
                    const std::filesystem::path& out_folder, std::vector<Diagnostic>& diagnostics);

}  // namespace tools
