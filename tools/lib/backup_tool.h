// Backup sets for the people who support clubs and make media: a set from a
// folder of data files, the sets of a backup folder, checking a set and
// writing its members back into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/backup_set_check.h"
#include "tools/lib/catalog_tool.h"

namespace tools {

// A data file that goes into a set as one of the standard members.
struct MemberSource {
  std::string name;  // STAMM.DAT
  std::string path;  // as stored: \DIVEVAVOR\ZELM\STAMM.DAT
  uint16_t record_size = 0;
  bool header_record = false;
  std::filesystem::path file;  // empty: no file, the member goes in empty
};

// The members of a set from the data files in folder, matched by name
// without case (STAMM.DAT, stamm.dat): every standard member in set order,
// stored under \DIVEVAVOR\ZELM\NAME. A missing required file is an error, and
// so is a member's name that is not a plain file (a folder, a FIFO, a
// device); a missing optional one goes in empty. Files that are not members
// are noted, a partial last record is warned about.
std::vector<MemberSource> CollectDataFolder(const std::filesystem::path& folder,
                                            std::vector<Diagnostic>& diagnostics);

// Where a member's bytes come from: up to n bytes into buffer, *got fewer
// than n only at the end. False with *error when the read fails.
using ByteSource = std::function<bool(void* buffer, size_t n, size_t* got, std::string* error)>;
// Where the blocks of an archive go, each whole (59392 bytes) as it is
// filled. False with *error when it cannot take one.
using BlockSink = std::function<bool(std::string_view block, std::string* error)>;

// One member's records (record size and header-record flag of m; its name
// for messages) read from source a run at a time and filled into blocks as
// the program's backup fills them, each block handed to sink when it is
// full and the last one at the end. A member that needs more blocks than an
// entry can count (65535) is refused before the 65536th block is handed
// on, and so is a record size outside 1..59387. *blocks and *records: what
// went into the set. False with *error.
bool EncodeMemberBlocks(const MemberSource& m, const ByteSource& source, const BlockSink& sink,
                        uint16_t* blocks, uint64_t* records, std::string* error);

// What WriteSetFromFiles wrote.
struct WrittenSet {
  int members = 0;
  uint64_t blocks = 0;
};

// Writes set number into backup_folder (created when missing) from the
// members' files, read a run of records at a time and filled into blocks as
// the program's backup fills them (the bytes EncodeSet gives for the same
// files), so that memory stays the same whatever the files' sizes. Both files
// are written under temporary names, the header renamed last. A member that
// needs more than 65535 blocks is refused. False with *error.
bool WriteSetFromFiles(const std::filesystem::path& backup_folder, int number,
                       const std::vector<MemberSource>& members, WrittenSet* written,
                       std::string* error);

// The highest set number among the URTnnnnn files of backup_folder (either
// file of a set), or nullopt when there is none.
std::optional<int> HighestSetNumber(const std::filesystem::path& backup_folder);

// A set named on the command line: "FOLDER/URT00012", or either of its files.
struct SetPaths {
  std::filesystem::path archive;  // .001
  std::filesystem::path header;   // .W01
};
SetPaths SetPathsFor(const std::filesystem::path& given);

// What reading a set found. The set is read as the program's restore reads
// it: the header's record (2408 bytes), checked with
// formats::CheckSetForRestore; the archive's size against the block counts (a
// last block may end early); then every block, one at a time, as it was read.
// So the verdict is the restore's: a set is sound here exactly when the
// program restores it.
struct VerifiedSet {
  formats::SetCheck check;  // the members with their records, every fault
  uint64_t blocks = 0;      // blocks the header names
  // What the restore reads past: bytes behind the header's record, a last
  // block that ends early.
  std::vector<std::string> notes;
  bool ok() const { return check.ok(); }
};
// Reads both files of the set block by block; nullopt with *error when a
// file cannot be opened or read (or is not a plain file).
std::optional<VerifiedSet> VerifySet(const SetPaths& paths, std::string* error);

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
// without case); a half of a pair is listed with a fault, and so is a file of
// a set that is not a plain file.
std::vector<SetListing> ListSets(const std::filesystem::path& backup_folder);

// Writes the members of a set that VerifySet finds sound into out_folder
// (created when missing) under their names in the data folder, each member
// read and written block by block: the stored bytes of each record followed
// by zeros up to the record size. Refuses, before anything is written, a set
// that VerifySet refuses and a member whose name is taken in out_folder by
// something other than a plain file. Every member is written under a
// temporary name first; STAMM.DAT is removed first and renamed last, as the
// restore does. The notes of VerifySet are passed on.
bool ExtractSet(const SetPaths& paths, const std::filesystem::path& out_folder,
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
