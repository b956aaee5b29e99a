// Building, checking and reading a whole backup set in memory: the set header
// (.W01) and the archive (.001) of formats/backup_set_format.h. The backup
// tool and the tests build sets with it; the program's backup run fills the
// same blocks through ArchiveBlockBuilder record by record, so both write the
// same bytes. The check also comes in pieces for a reader that streams a set
// block by block (the program's restore): header, archive size, one block.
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

// Checks the layout of a whole set: header size, member count 1..50, paths,
// record sizes (1..59387), the archive size against the block counts, and
// inside every block the record count and each stored length (at least 3,
// never above the record size, never beyond the end of the block). It is the
// three checks below applied to a set held in memory. The rules on the
// members' names that a restore adds (CheckMembersForRestore) are not part of
// the layout.
SetCheck CheckBackupSet(std::string_view header, std::string_view archive);

// ---- Checking a set while it is read ------------------------------------------
//
// A reader that streams a set through one block buffer checks it in three
// steps, each before it uses what it checks: the header alone, then the size
// of the archive against the header's block counts (before the first block is
// read, so that no size from outside is trusted), then every block as it is
// read. A set that passes all three is one that CheckBackupSet accepts (with a
// last block cut short, when the reader allows one).

// The set header alone: its size, the member count (1..50), the paths, the
// record sizes and the progress total. The members come with their block
// counts and archive offsets; their record counts stay 0 (the blocks hold
// them). No members when the header is too short or names none.
SetCheck CheckSetHeader(std::string_view header);

// The bytes of the archive that the block counts of a checked header add up to.
uint64_t ArchiveBytes(const SetCheck& header_check);

// Whether the last block of an archive may end early: a copy of a set on a
// medium may lack the unused room behind the last record of its last block.
enum class LastBlock {
  kWhole,       // the archive holds exactly the blocks of the header
  kMayEndEarly  // its last block may be shorter, but not empty
};

// Adds to check (as CheckSetHeader gave it) the faults of an archive of
// archive_size bytes. With kMayEndEarly the records of a last block that ends
// early must lie within the bytes read: CheckArchiveBlock of what was read.
void CheckArchiveSize(uint64_t archive_size, LastBlock last, SetCheck& check);

// What the check of one archive block found.
struct BlockCheck {
  uint64_t records = 0;  // stored records that lie whole within the block
  size_t faults = 0;     // faults found, written out or not
  bool ok() const { return faults == 0; }
};

// Checks one block of a member with the given record size as it was read:
// block holds its bytes, all 59392 of them, or fewer for a last block that
// ends early (only the first 59392 are looked at). The record count must be
// at least 1, and every stored record must lie within the block and within
// the bytes read, its length at least 3 (the least the writer stores) and
// never above the record size. member and block (1-based) name the place in
// a fault. The first fault_room faults are added to faults (which may be
// null: nothing is put into words then).
BlockCheck CheckArchiveBlock(std::string_view block, uint16_t record_size, int member,
                             uint32_t block_number, std::vector<std::string>* faults,
                             size_t fault_room);

// ---- What a restore takes --------------------------------------------------
//
// Beyond its layout a set must name members that a restore can write side by
// side into the data folder and that make whole data: the program's restore
// and the backup tool's verify and extract take a set only when
// CheckSetForRestore finds no fault in its header, and then check the archive
// with CheckArchiveSize (a last block may end early) and every block with
// CheckArchiveBlock as they read it. So what one of them accepts, the other
// accepts too.

// Why a member path names no file that a restore may write, "" when it names
// one: the path must be \DIVEVAVOR\ZELM\ (in any case) followed by a name
// that holds no control character, none of \ / : * ? " < > |, no byte that
// code page 1252 leaves without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D),
// does not end with a dot or a blank and is no device (CON, PRN, AUX, NUL,
// COM1..COM9, LPT1..LPT9, CLOCK$, CONIN$, CONOUT$, with any extension).
// English, one line, names shown in ASCII (other bytes as \xHH).
std::string MemberPathFault(std::string_view path);

// The name of a member's file in the data folder: what follows
// \DIVEVAVOR\ZELM\ in a path that MemberPathFault accepts.
std::string_view MemberFileName(std::string_view path);

// Adds to check (as CheckSetHeader gave it) the faults of members that a
// restore cannot put into the data folder side by side: a path that
// MemberPathFault refuses, a name ending in .$$$ (the ending of the restore's
// own temporary files), two members naming one file (names compared without
// case, as Windows compares them), and a set without the member
// \DIVEVAVOR\ZELM\STAMM.DAT, which marks the restored data as valid.
void CheckMembersForRestore(SetCheck& check);

// The set header as a restore takes it: CheckSetHeader, then
// CheckMembersForRestore.
SetCheck CheckSetForRestore(std::string_view header);

// The file content of a member of a set that CheckBackupSet accepted: each
// stored record followed by zeros up to the record size.
std::string DecodeMember(std::string_view archive, const SetMemberSummary& member);

}  // namespace formats
