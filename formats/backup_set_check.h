// Building, checking and reading a whole backup set in memory: the set header
// (.W01) and the archive (.001) of formats/backup_set_format.h. The backup
// tool and the tests build sets with it; the program's backup run fills the
// same blocks through ArchiveBlockBuilder record by record, so both write the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/backup_set_format.h"

namespace formats {

// A member as it goes into a set: the stored path, the record size, the
// header-record flag and the file's bytes (a trailing partial record is not
// part of the set).
struct SetMemberInput {
  std::string path;  // CP1252, at most 40 characters are kept
  uint16_t record_size = 0;
  bool header_record = false;
  std::string content;
};

struct EncodedSet {
  std::string header;   // 2408 bytes
  std::string archive;  // a multiple of 59392 bytes
  std::string error;    // why nothing was built; both empty then
  bool ok() const { return error.empty(); }
};

// The two files of a set of these members (1..50) with the given stamp.
// Refuses a record size of 0 or above what a block holds, and a member that
// needs more than 65535 blocks.
EncodedSet EncodeSet(const std::vector<SetMemberInput>& members, int32_t stamp);

// What a check learnt about one member entry.
struct SetMemberSummary {
  std::string path;  // CP1252
  uint16_t record_size = 0;
  bool header_record = false;
  uint16_t blocks = 0;
  uint64_t records = 0;         // records stored in its blocks
  uint64_t archive_offset = 0;  // where its first block starts
};

struct SetCheck {
  std::vector<SetMemberSummary> members;  // entries 1..member count (at most 50)
  std::vector<std::string> faults;        // every fault found, English, one line each
  uint16_t progress_total = 0;
  int32_t stamp = 0;
  bool ok() const { return faults.empty(); }
};

// Checks a whole set: header size, member count 1..50, paths, record sizes
// (1..59387), the archive size against the block counts, and inside every
// block the record count and each stored length (never above the record
// size, never beyond the end of the block).
SetCheck CheckBackupSet(std::string_view header, std::string_view archive);

// The file content of a member of a set that CheckBackupSet accepted: each
// stored record followed by zeros up to the record size.
std::string DecodeMember(std::string_view archive, const SetMemberSummary& member);

}  // namespace formats
