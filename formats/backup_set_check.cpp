/*
 * Builds and checks backup sets: a header of member entries, plus an archive of fixed-size blocks,
 * each opening with a big-endian record count followed by length-prefixed records. EncodeSet packs
 * each member's records into blocks and fills the header. CheckSetHeader reads the header back
 * into member summaries, whose archive offsets follow from the block counts in member order, and
 * the later checks and DecodeMember work from those summaries. CheckBackupSet adds the archive
 * size and a walk over each member's whole blocks, and CheckSetForRestore adds the rules for the
 * member paths a restore writes. Most checks go past a fault and add one text line for it to
 * SetCheck.faults.
 */
#include "formats/backup_set_check.h"

#include <array>
#include <memory>

#include "base/cp1252.h"

namespace formats {

namespace {

// Copies n raw bytes into a string, so block and header memory can be appended to the archive or
// header text.
std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

uint8_t At(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// Reads two bytes high byte first: 0x01 then 0x02 give 258. The caller keeps i + 1 inside s.
uint16_t Be16At(std::string_view s, size_t i) {
  return static_cast<uint16_t>((At(s, i) << 8) | At(s, i + 1));
}

// The most fault lines CheckBackupSet shows for one member's blocks; faults beyond it are only
// counted and summed in one closing line.
constexpr size_t kFaultsPerMember = 20;

}  // namespace

// On any out-of-range member count, record size or block count the result is reset, so only error
// is set and no partial archive is returned. On success the archive holds each member's blocks in
// member order, and the header's block counts are what a reader uses to find each member's offset.
EncodedSet EncodeSet(const std::vector<SetMemberInput>& members, int32_t stamp) {
  EncodedSet out;
  if (members.empty() || members.size() > static_cast<size_t>(kMaxSetMembers)) {
    out.error = "a set holds 1 to 50 members, not " + std::to_string(members.size());
    return out;
  }
  auto header = std::make_unique<SetHeaderView>();
  auto block = std::make_unique<ArchiveBlockBuilder>();
  int64_t counted = 0;
  int index = 0;
  for (const SetMemberInput& m : members) {
    ++index;
    if (m.record_size == 0 || m.record_size > kMaxBackupRecordSize) {
      out = EncodedSet{};
      out.error = "member " + std::to_string(index) + ": record size " +
                  std::to_string(m.record_size) + " is not within 1.." +
                  std::to_string(kMaxBackupRecordSize);
      return out;
    }
    // Bytes after the last whole record are dropped: 25 bytes at record size 10 give 2 records. A
    // member without records still adds 1 to the progress count but gets 0 blocks.
    const size_t records = m.content.size() / m.record_size;
    counted += records == 0 ? 1 : static_cast<int64_t>(records);
    block->Clear();
    size_t blocks = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(m.content.data());
    for (size_t r = 0; r < records; ++r) {
      // A block that cannot take the next record is written out whole, unused tail included, and a
      // fresh block is started.
      if (!block->Fits(m.record_size)) {
        out.archive += Bytes(block->data(), kBackupBlockSize);
        ++blocks;
        block->Clear();
      }
      // Only the member's first record carries the header flag, and only when the member says it
      // has a header record.
      block->Add(data + r * m.record_size, m.record_size, r == 0 && m.header_record);
    }
    if (!block->Empty()) {
      out.archive += Bytes(block->data(), kBackupBlockSize);
      ++blocks;
    }
    // Checked after packing, because the header keeps the block count in 16 bits.
    if (blocks > kMaxMemberBlocks) {
      out = EncodedSet{};
      out.error = "member " + std::to_string(index) + " needs more than 65535 blocks";
      return out;
    }
    header->SetMember(index, m.path, m.header_record ? 1 : 0, m.record_size,
                      static_cast<uint16_t>(blocks));
  }
  header->SetMemberCount(static_cast<uint8_t>(index));
  header->SetStamp(stamp);
  // The total is clamped to 16 bits: a total of 70000 is stored as 65535.
  const int32_t total = ProgressTotalFor(counted);
  header->SetProgressTotal(static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total));
  out.header = Bytes(header->data(), kSetHeaderSize);
  return out;
}

// A wrong header size or a member count below 1 leaves no members, which the later checks take as
// nothing to check. A count above kMaxSetMembers is reported, and only that many entries are read.
SetCheck CheckSetHeader(std::string_view header_bytes) {
  SetCheck check;
  if (header_bytes.size() != kSetHeaderSize) {
    check.faults.push_back("set header holds " + std::to_string(header_bytes.size()) +
                           " bytes, not " + std::to_string(kSetHeaderSize));
    return check;
  }
  auto header = std::make_unique<SetHeaderView>();
  for (size_t i = 0; i < kSetHeaderSize; ++i) header->bytes()[i] = At(header_bytes, i);
  check.stamp = header->Stamp();
  check.progress_total = header->ProgressTotal();
  int count = header->MemberCount();
  if (count < 1 || count > kMaxSetMembers) {
    check.faults.push_back("member count " + std::to_string(count) + " is not within 1..50");
    if (count < 1) return check;
    count = kMaxSetMembers;
  }
  if (check.progress_total == 0) check.faults.push_back("progress total is 0");

  // Each offset is the sum of the earlier block counts times the block size: counts 3 and 2 put
  // member 2 three blocks in. Faulty entries are kept so that later offsets stay right.
  uint64_t offset = 0;
  for (int i = 1; i <= count; ++i) {
    SetMemberSummary m;
    const size_t e = SetHeaderView::EntryOffset(i);
    const std::string where = "member " + std::to_string(i);
    m.path = std::string(header->MemberPath(i).view());
    m.record_size = header->MemberRecordSize(i);
    m.header_record = header->MemberHeaderRecord(i) != 0;
    m.blocks = header->MemberBlockCount(i);
    m.archive_offset = offset;
    offset += uint64_t{m.blocks} * kBackupBlockSize;
    // The stored length byte is checked on its own, apart from the path text read through
    // MemberPath.
    if (header->u8(e + SetHeaderView::kPath) > kMemberPathRoom)
      check.faults.push_back(where + ": path length " +
                             std::to_string(header->u8(e + SetHeaderView::kPath)) + " is above 40");
    if (m.path.empty()) check.faults.push_back(where + ": empty path");
    const bool size_ok = m.record_size >= 1 && m.record_size <= kMaxBackupRecordSize;
    if (!size_ok)
      check.faults.push_back(where + ": record size " + std::to_string(m.record_size) +
                             " is not within 1.." + std::to_string(kMaxBackupRecordSize));
    check.members.push_back(m);
  }
  return check;
}

// The archive length the header implies: the end of the last member's blocks, or 0 when no member
// was read.
uint64_t ArchiveBytes(const SetCheck& header_check) {
  if (header_check.members.empty()) return 0;
  const SetMemberSummary& last = header_check.members.back();
  return last.archive_offset + uint64_t{last.blocks} * kBackupBlockSize;
}

// With kWhole the archive must be exactly the expected size in whole blocks. Otherwise a short
// last block also passes: with block size B and 2 blocks expected, any size from B+1 to 2B fits.
void CheckArchiveSize(uint64_t archive_size, LastBlock last, SetCheck& check) {
  const uint64_t expected = ArchiveBytes(check);
  bool fits = archive_size == expected;
  if (last == LastBlock::kWhole) {
    if (archive_size % kBackupBlockSize != 0)
      check.faults.push_back("archive size " + std::to_string(archive_size) +
                             " is not a multiple of the block size " +
                             std::to_string(kBackupBlockSize));
  } else {
    // expected is a whole number of blocks, so it is at least one block here.
    fits = fits || (archive_size < expected && archive_size > expected - kBackupBlockSize);
  }
  if (!fits)
    check.faults.push_back("block counts add up to " + std::to_string(expected / kBackupBlockSize) +
                           " blocks (" + std::to_string(expected) + " bytes), the archive holds " +
                           std::to_string(archive_size) + " bytes");
}

// Returns how many records fit in the block and how many faults it has. Lines go to faults only
// while fewer than fault_room faults have been counted, but result.faults counts every fault, so
// the caller can report the excess.
BlockCheck CheckArchiveBlock(std::string_view block, uint16_t record_size, int member,
                             uint32_t block_number, std::vector<std::string>* faults,
                             size_t fault_room) {
  BlockCheck result;
  // A block cut short by the archive's end is checked up to that end, and its overrun faults say
  // archive instead of block.
  const size_t limit = block.size() < kBackupBlockSize ? block.size() : kBackupBlockSize;
  const bool whole = limit == kBackupBlockSize;
  // The place of a fault is put into words only when there is one.
  const auto fault = [&](const auto& text) {
    if (faults != nullptr && result.faults < fault_room) faults->push_back(text());
    ++result.faults;
  };
  const auto block_place = [&] {
    return "member " + std::to_string(member) + ", block " + std::to_string(block_number) + ": ";
  };
  const std::string_view beyond =
      whole ? " reaches beyond the block" : " reaches beyond the archive";
  if (limit < kBlockHeaderSize) {
    fault([&] { return block_place() + "the archive ends inside the record count"; });
    return result;
  }
  // A count of 0 is a fault; the loop then does nothing.
  const uint16_t n = Be16At(block, 0);
  if (n == 0) fault([&] { return block_place() + "no records"; });
  size_t pos = kBlockHeaderSize;
  for (uint16_t r = 0; r < n; ++r) {
    const auto at = [&] {
      return "member " + std::to_string(member) + ", block " + std::to_string(block_number) +
             ", record " + std::to_string(r + 1) + ": ";
    };
    // Stops at the first record whose length field or body would pass the limit; records already
    // walked stay counted.
    if (pos + kStoredLengthSize > limit) {
      fault([&] { return at() + "record count " + std::to_string(n) + std::string(beyond); });
      break;
    }
    const size_t length = Be16At(block, pos);
    // The writer stores at least three bytes of every record: a shorter
    // length is no record of a set, such as the zero bytes behind the last
    // record of a block whose record count claims more than it holds. What
    // follows it in the block is no record either.
    if (length < kMinStoredLength) {
      fault([&] {
        return at() + "stored length " + std::to_string(length) + " is below the least of " +
               std::to_string(kMinStoredLength) + " (record count " + std::to_string(n) + ")";
      });
      // A count that even records of the least length could not reach is
      // named as well.
      if (static_cast<size_t>(n - r) * (kStoredLengthSize + kMinStoredLength) > limit - pos)
        fault([&] { return at() + "record count " + std::to_string(n) + std::string(beyond); });
      break;
    }
    // An overlong record is a fault, but its stored length still leads to the next record, so the
    // walk goes on.
    if (length > record_size)
      fault([&] {
        return at() + "stored length " + std::to_string(length) + " is above the record size " +
               std::to_string(record_size);
      });
    if (pos + kStoredLengthSize + length > limit) {
      fault([&] { return at() + "stored length " + std::to_string(length) + std::string(beyond); });
      break;
    }
    pos += kStoredLengthSize + length;
    ++result.records;
  }
  return result;
}

SetCheck CheckBackupSet(std::string_view header_bytes, std::string_view archive) {
  SetCheck check = CheckSetHeader(header_bytes);
  if (check.members.empty()) return check;
  CheckArchiveSize(archive.size(), LastBlock::kWhole, check);

  // Inside the blocks of every member that the archive holds whole.
  for (size_t i = 0; i < check.members.size(); ++i) {
    SetMemberSummary& m = check.members[i];
    // A record size of 0 is already a header fault and gives no bound to check stored lengths
    // against.
    if (m.record_size == 0) continue;
    // Counts shown and unshown faults alike, and the room passed on drops to 0 once 20 lines are
    // shown: 25 faults give 20 lines plus one naming 5 more.
    size_t reported = 0;
    for (uint16_t b = 0; b < m.blocks; ++b) {
      const uint64_t start = m.archive_offset + uint64_t{b} * kBackupBlockSize;
      // The first block the archive does not hold whole ends this member's walk; the size check
      // has already named the shortfall.
      if (start + kBackupBlockSize > archive.size()) break;
      const BlockCheck block =
          CheckArchiveBlock(archive.substr(static_cast<size_t>(start), kBackupBlockSize),
                            m.record_size, static_cast<int>(i + 1), uint32_t{b} + 1, &check.faults,
                            reported < kFaultsPerMember ? kFaultsPerMember - reported : 0);
      reported += block.faults;
      m.records += block.records;
    }
    if (reported > kFaultsPerMember)
      check.faults.push_back("member " + std::to_string(i + 1) + ": " +
                             std::to_string(reported - kFaultsPerMember) +
                             " more faults not shown");
  }
  return check;
}

namespace {

// Formats a byte as 0x and two upper-case hex digits, e.g. 10 as 0x0A.
std::string Hex(uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// A name in a fault line: printable ASCII as it is, every other byte as \xHH,
// so that the line stays one line of ASCII whatever the set holds.
std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out + "\"";
}

// True for bytes 0x80..0x9F that the code page 1252 table maps to code point 0.
bool Unassigned(uint8_t b) {
  return b >= 0x80 && b < 0xA0 && base::cp1252_detail::CodePointOf(b) == 0;
}

// The device a name stands for (CON, COM1, ...), whatever its extension; ""
// when none.
std::string DeviceOf(std::string_view name) {
  // Only the part before the first dot counts, upper-cased in ASCII: com1.txt gives COM1, and
  // COM0..COM9 and LPT0..LPT9 all match.
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 7> kDevices = {"CON",    "PRN",    "AUX",    "NUL",
                                                               "CLOCK$", "CONIN$", "CONOUT$"};
  for (std::string_view d : kDevices)
    if (base == d) return base;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
      base[3] <= '9')
    return base;
  return "";
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         base::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

// Returns the first rule the path breaks as a fault line, or empty when it names a file directly
// in the member folder. The prefix is matched ignoring case and the path must be longer than it,
// so name is never empty and back() is defined.
std::string MemberPathFault(std::string_view path) {
  const std::string_view folder = kMemberFolder;
  if (path.size() <= folder.size() || !base::EqualsNoCase(path.substr(0, folder.size()), folder))
    return "path " + Shown(path) + " names no file in " + std::string(kDataFolder);
  const std::string_view name = path.substr(folder.size());
  // Characters are checked in order and the first bad one is named, so a separator is reported
  // before any later bad byte.
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '\\' || c == '/')
      return "path " + Shown(path) + " names no file directly in " + std::string(kDataFolder);
    if (b < 0x20) return "name " + Shown(name) + " holds the control character " + Hex(b);
    if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
      return "name " + Shown(name) + " holds '" + std::string(1, c) +
             "', which a file name cannot hold";
    if (Unassigned(b))
      return "name " + Shown(name) + " holds the byte " + Hex(b) +
             ", which code page 1252 leaves without a character";
  }
  if (name.back() == '.' || name.back() == ' ')
    return "name " + Shown(name) + " ends with a dot or a blank";
  if (const std::string device = DeviceOf(name); !device.empty())
    return "name " + Shown(name) + " is the device " + device;
  return "";
}

// The part after the member folder, or empty when the path is not longer than it; the prefix
// itself is not compared here.
std::string_view MemberFileName(std::string_view path) {
  return path.size() > kMemberFolder.size() ? path.substr(kMemberFolder.size()) : "";
}

// A path that breaks a name rule is reported once and skips the other checks of that member, so it
// cannot count as the master file either.
void CheckMembersForRestore(SetCheck& check) {
  if (check.members.empty()) return;
  bool master = false;
  for (size_t i = 0; i < check.members.size(); ++i) {
    const std::string& path = check.members[i].path;
    const std::string where = "member " + std::to_string(i + 1) + ": ";
    // An empty path is a fault of the header already.
    if (path.empty()) continue;
    if (std::string why = MemberPathFault(path); !why.empty()) {
      check.faults.push_back(where + why);
      continue;
    }
    if (EndsWithNoCase(path, kRestoreTemporarySuffix))
      check.faults.push_back(where + "name " + Shown(MemberFileName(path)) + " ends with " +
                             std::string(kRestoreTemporarySuffix) +
                             ", the ending of the restore's temporary files");
    // Compares with all earlier members, faulty ones included, ignoring case, and names only the
    // first match.
    for (size_t j = 0; j < i; ++j) {
      if (base::EqualsNoCase(check.members[j].path, path)) {
        check.faults.push_back(where + "path " + Shown(path) + " names the same file as member " +
                               std::to_string(j + 1));
        break;
      }
    }
    // A duplicate of the master file name still counts as the master.
    master = master || base::EqualsNoCase(MemberFileName(path), kMasterMemberName);
  }
  if (!master)
    check.faults.push_back("no member is " + DataFilePath(kMasterMemberName) +
                           ", the master data file: without it a restore leaves no valid data");
}

// Needs only the header; member paths are checked without the archive.
SetCheck CheckSetForRestore(std::string_view header) {
  SetCheck check = CheckSetHeader(header);
  CheckMembersForRestore(check);
  return check;
}

// Rebuilds records of exactly record_size bytes: stored length 4 at record size 10 gives the 4
// bytes and 6 zeros, and a longer record is cut to 10. A block the archive lacks ends the member,
// a record passing its block ends that block, and no fault is reported here.
std::string DecodeMember(std::string_view archive, const SetMemberSummary& member) {
  std::string out;
  for (uint16_t b = 0; b < member.blocks; ++b) {
    const uint64_t start = member.archive_offset + uint64_t{b} * kBackupBlockSize;
    if (start + kBackupBlockSize > archive.size()) break;
    const std::string_view block = archive.substr(static_cast<size_t>(start), kBackupBlockSize);
    const uint16_t n = Be16At(block, 0);
    size_t pos = kBlockHeaderSize;
    for (uint16_t r = 0; r < n && pos + kStoredLengthSize <= kBackupBlockSize; ++r) {
      size_t length = Be16At(block, pos);
      if (pos + kStoredLengthSize + length > kBackupBlockSize) break;
      const size_t keep = length < member.record_size ? length : member.record_size;
      out.append(block.substr(pos + kStoredLengthSize, keep));
      out.append(member.record_size - keep, '\0');
      pos += kStoredLengthSize + length;
    }
  }
  return out;
}

}  // namespace formats
