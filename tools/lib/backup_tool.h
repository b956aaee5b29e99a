// Backup sets for the people who support clubs and make media: a set from a
// folder of data files, the sets of a backup folder, checking a set and
// writing its members back into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "tools/lib/catalog_tool.h"

namespace tools {

// The members of a set from the data files in folder, matched by name
// without case (STAMM.DAT, stamm.dat): every standard member in set order,
// stored under \DIVEVAVOR\ZELM\NAME. A missing required file is an error; a
// missing optional one goes in empty. Files that are not members are noted.
std::vector<formats::SetMemberInput> CollectDataFolder(const std::filesystem::path& folder,
                                                       std::vector<Diagnostic>& diagnostics);

// The two files of set number in backup_folder (created when missing), both
// written under temporary names and renamed when complete.
bool WriteSet(const std::filesystem::path& backup_folder, int number,
              const formats::EncodedSet& set, std::string* error);

// A set named on the command line: "FOLDER/URT00012", or either of its files.
struct SetPaths {
  std::filesystem::path archive;  // .001
  std::filesystem::path header;   // .W01
};
SetPaths SetPathsFor(const std::filesystem::path& given);

struct LoadedSet {
  std::string header;
  std::string archive;
  formats::SetCheck check;
};
// Reads both files and checks the set; nullopt with *error when a file
// cannot be read.
std::optional<LoadedSet> LoadSet(const SetPaths& paths, std::string* error);

// One set found in a backup folder.
struct SetListing {
  int number = 0;
  std::string name;  // URT00012
  std::string date;  // modification time of the archive, "05.03.2004 14:22:06", local time
  int members = 0;
  uint64_t records = 0;
  uint64_t blocks = 0;
  std::vector<std::string> faults;  // empty when the set is sound
};
// Every URTnnnnn.001 / .W01 pair of the folder, by number (names compared
// without case); a half of a pair is listed with a fault.
std::vector<SetListing> ListSets(const std::filesystem::path& backup_folder);

// Writes the members of a sound set into out_folder (created when missing)
// under the last part of their stored paths. Refuses, before anything is
// written, a set with faults, a name that could lead outside out_folder and
// two members of one name.
bool ExtractSet(const LoadedSet& set, const std::filesystem::path& out_folder,
                std::vector<Diagnostic>& diagnostics);

}  // namespace tools

namespace tools {

// A folder's worth of data files for tests and demo media: every standard
// member with records records (RAHMEN.DAT with one record per 100, at least
// one), sparse content from seed, journal files with a 14-byte header record
// whose later bytes are zero, so that a set restores them byte for byte.
// ERRTEXT.DAT is left out when with_optional is false.
struct DataFile {
  std::string name;
  std::string content;
};
std::vector<DataFile> GenerateDataFiles(size_t records, uint32_t seed, bool with_optional = true);

// The data of a club that has just started: every member file, all empty but
// STAMM.DAT, whose master record carries the current data version and the
// first period of the given year. The demo medium's set 0 is made from it.
std::vector<DataFile> SampleDataFiles(int year);

}  // namespace tools
