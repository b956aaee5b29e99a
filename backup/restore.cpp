// The restore side of the backup window: the list of sets on the backup
// drive, the choice of one, and reading its members back into the data files.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "backup/datensicher.h"
#include "backup/datensicherlw.h"
#include "backup/keep_data.h"
#include "backup/state.h"
#include "base/ascii.h"
#include "base/cp1252.h"
#include "base/record.h"
#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "formats/installation_layout.h"
#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/typed_file.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"
#include "viewer/tables.h"

namespace backup {

using runtime::G;

namespace {

constexpr uint8_t kFileModeReadOnly = 0;
constexpr uint8_t kFileModeReadWrite = 2;

// The set's paths name files in the data folder, and its master file is the
// program's.
static_assert(formats::kMemberFolder == runtime::DataFolder);
static_assert(formats::kMasterMemberName == runtime::MasterFileName);

std::string MasterFile() {
  return std::string(runtime::DataFolder) + std::string(runtime::MasterFileName);
}

std::string FolderOn(char drive) {
  return formats::BackupFolderOn(drive);
}

auto TimeKey(const platform::FileTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The set number of an upper-cased directory entry, or -1 when the entry is
// no set: not the prefix, too short for a name with extension, characters 4
// to 8 not all digits, or a set header file (.W followed by two digits).
int32_t SetNumberOfEntry(const std::string& name) {
  if (name.size() < 10 || name.compare(0, runtime::BackupPrefix.size(), runtime::BackupPrefix) != 0)
    return -1;
  int32_t number = 0;
  for (size_t i = 3; i < 8; ++i) {
    if (!IsDigit(name[i])) return -1;
    number = number * 10 + (name[i] - '0');
  }
  if (number > formats::kMaxSetNumber) return -1;
  // An extension beginning with S is a name that only an internal error can
  // have produced; it is reported and listed like any other.
  if (name[9] == 'S') runtime::FatalError(201);
  if (name[9] == 'W' && name.size() >= 12 && IsDigit(name[10]) && IsDigit(name[11])) return -1;
  return number;
}

// The header file of the chosen set into SetHeader. False when it cannot be
// opened or read.
bool ReadSetHeader() {
  Backup.SetHeaderFile.Assign(FolderOn(static_cast<char>(G.BackupDrive)) + "\\" +
                              std::string(Backup.SetName.view()) +
                              std::string(formats::kSetHeaderExtension));
  Backup.SetHeaderFile.Reset(formats::kSetHeaderSize);
  if (platform::IoResult() != 0) return false;
  Backup.SetHeaderFile.Read(Backup.SetHeader.data());
  const bool ok = platform::IoResult() == 0;
  runtime::CloseQuietly(Backup.SetHeaderFile);
  return ok;
}

// How a restore ends.
enum class Outcome {
  kDone,            // every member in place
  kCancelled,       // the user gave up; nothing written
  kDamaged,         // the set does not keep to its layout; the data folder as it was
  kFailed,          // a file operation failed before the first data file changed
  kFailedInCommit,  // a file operation failed while the members were put in
                    // place: STAMM.DAT is absent, so the data count as absent
};

// Decoded records are written in batches of this many bytes and one record
// more at most: memory stays the same whatever a block claims to hold.
constexpr size_t kBatchBytes = 64 * 1024;

struct RestoreBuffers {
  std::vector<uint8_t> block = std::vector<uint8_t>(formats::kBackupBlockSize);
  std::vector<uint8_t> batch = std::vector<uint8_t>(kBatchBytes + formats::kMaxBackupRecordSize);
};

// Opens the chosen set's archive again as bytes, so that a last block that
// ends early is read as far as it goes. size: its length in bytes. False
// (IoStatus set) when it cannot be opened or measured.
bool OpenArchiveAsBytes(uint64_t& size) {
  runtime::CloseQuietly(Backup.ArchiveFile);
  Backup.ArchiveFile.Reset(1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  const int64_t bytes = Backup.ArchiveFile.FileSize();
  runtime::StoreIoResult();
  size = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
  return G.IoStatus == 0;
}

// Deletes what a restore that was ended on the way may have left behind: the
// temporary file of every data file and of every member of this set. No
// other file of the data folder is touched.
void RemoveLeftovers(const std::vector<formats::SetMemberSummary>& members) {
  std::vector<std::string> targets;
  for (const runtime::DataFileEntry& e : runtime::DataFileTable)
    if (!e.name.empty())
      targets.push_back(std::string(runtime::DataFolder) + std::string(e.name.view()));
  for (const formats::SetMemberSummary& m : members) targets.push_back(m.path);
  for (size_t i = 0; i < targets.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = base::EqualsNoCase(targets[j], targets[i]);
    if (!seen) runtime::DiscardTemporary(runtime::TemporaryName(targets[i]));
  }
}

// Writes count decoded records of the batch to the member file, one progress
// step each. False when the write fails.
bool WriteBatch(const uint8_t* records, size_t count) {
  if (count == 0) return true;
  Backup.MemberFile.BlockWrite(records, static_cast<uint32_t>(count), nullptr);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  for (size_t r = 0; r < count; ++r) ShowProgress(false);
  return true;
}

// The most records a sound block holds: each takes its length field and at
// least three bytes.
constexpr uint64_t kMostRecordsOfABlock = (formats::kBackupBlockSize - formats::kBlockHeaderSize) /
                                          (formats::kStoredLengthSize + formats::kMinStoredLength);

// The records of a member's blocks after the first, as their record counts
// say (each count taken at most as kMostRecordsOfABlock): read with the
// archive standing at the start of the member's second block, which is
// where it is left. Only the room set aside for the member's file depends on
// it: a count that cannot be read adds nothing (the block's own read meets
// the fault again), and every block is checked when it is read. False
// (IoStatus set) when the archive cannot be put back.
bool CountLaterRecords(const formats::SetMemberSummary& m, uint64_t& records) {
  records = 0;
  if (m.blocks < 2) return true;
  const int64_t second = Backup.ArchiveFile.FilePos();
  if (platform::IoResult() != 0) return true;  // nothing moved
  for (uint32_t b = 1; b < m.blocks; ++b) {
    Backup.ArchiveFile.Seek(second + int64_t{b - 1} * int64_t{formats::kBackupBlockSize});
    std::array<uint8_t, formats::kBlockHeaderSize> count{};
    uint32_t got = 0;
    if (platform::IoResult() == 0)
      Backup.ArchiveFile.BlockRead(count.data(), static_cast<uint32_t>(count.size()), &got);
    if (platform::IoResult() == 0 && got == count.size())
      records += std::min<uint64_t>(base::GetBe16(count.data()), kMostRecordsOfABlock);
  }
  Backup.ArchiveFile.Seek(second);
  runtime::StoreIoResult();
  return G.IoStatus == 0;
}

// The records of member number (1-based) into the file temporary, read from
// the archive one block at a time and each block checked before a record of
// it is taken. The file is flushed to the disk and closed. kDamaged when a
// block does not keep to the layout, kFailed when a file operation fails
// (the member file may then still be open).
Outcome WriteTemporary(const formats::SetMemberSummary& m, int number, const std::string& temporary,
                       RestoreBuffers& buffers, uint64_t& bytes) {
  Backup.MemberFile.Assign(temporary);
  Backup.MemberFile.Rewrite(m.record_size);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return Outcome::kFailed;
  const uint8_t* block = buffers.block.data();
  uint8_t* batch = buffers.batch.data();
  size_t used = 0;
  for (uint32_t b = 0; b < m.blocks; ++b) {
    // A block that ends early (the end of the archive) is taken as far as it
    // was read: its check looks at no byte beyond, and no byte of an earlier
    // block behind it is ever used.
    uint32_t got = 0;
    Backup.ArchiveFile.BlockRead(buffers.block.data(), formats::kBackupBlockSize, &got);
    runtime::StoreIoResult();
    if (G.IoStatus != 0) return Outcome::kFailed;
    const std::string_view read(reinterpret_cast<const char*>(block), got);
    const formats::BlockCheck checked =
        formats::CheckArchiveBlock(read, m.record_size, number, b + 1, nullptr, 0);
    if (!checked.ok()) return Outcome::kDamaged;
    if (b == 0) {
      // The member's length, from the record counts of its blocks, before its
      // first record is written: room for the whole file is set aside at
      // once, none left over.
      uint64_t later = 0;
      if (!CountLaterRecords(m, later)) return Outcome::kFailed;
      Backup.MemberFile.ExpectSize(static_cast<int64_t>(checked.records + later));
    }
    size_t pos = formats::kBlockHeaderSize;
    for (uint16_t r = 0, n = base::GetBe16(block); r < n; ++r) {
      // The check has made sure that the length is within the record size.
      const size_t length = base::GetBe16(block + pos);
      std::memcpy(batch + used, block + pos + formats::kStoredLengthSize, length);
      std::memset(batch + used + length, 0, m.record_size - length);
      used += m.record_size;
      pos += formats::kStoredLengthSize + length;
      if (used >= kBatchBytes) {
        if (!WriteBatch(batch, used / m.record_size)) return Outcome::kFailed;
        bytes += used;
        used = 0;
      }
    }
  }
  if (!WriteBatch(batch, used / m.record_size)) return Outcome::kFailed;
  bytes += used;
  Backup.MemberFile.Flush();
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return Outcome::kFailed;
  Backup.MemberFile.Close();
  runtime::StoreIoResult();
  return G.IoStatus == 0 ? Outcome::kDone : Outcome::kFailed;
}

// Whether each member's file can take the member's temporary by a rename,
// found before anything is written: a read-only data file (or a folder under
// a member's name) would refuse its rename only after STAMM.DAT is gone and
// some members are new, and every later restore would meet it again at the
// same place. A directory search finds what lies under the name; a name with
// nothing under it is fine. False (IoStatus set) at the first one that
// cannot take it, or when the search fails.
bool MembersCanBeReplaced(const std::vector<formats::SetMemberSummary>& members) {
  for (const formats::SetMemberSummary& m : members) {
    platform::SearchRec rec;
    const uint32_t found = platform::FindFirst(m.path, platform::kAttrAnyFile, rec);
    platform::FindClose(rec);
    platform::DiscardIoResult();
    // No file under the name, or no data folder (the member's own file
    // cannot be made then, which ends the run with that code).
    if (found == platform::kErrFileNotFound || found == platform::kErrNoMoreFiles ||
        found == platform::kErrPathNotFound)
      continue;
    if (found != 0) {
      G.IoStatus = static_cast<int32_t>(found);
      return false;
    }
    if ((rec.attr & (platform::kAttrReadOnly | platform::kAttrDirectory)) != 0) {
      G.IoStatus = static_cast<int32_t>(platform::kErrAccessDenied);
      runtime::Log("Nicht ersetzbar: " + m.path +
                   ((rec.attr & platform::kAttrDirectory) != 0
                        ? std::string(" (Ordner)")
                        : std::string(" (schreibgeschützt)"_cp)));
      return false;
    }
  }
  return true;
}

void DiscardAll(const std::vector<std::string>& temporaries) {
  for (size_t i = 0; i < temporaries.size(); ++i)
    if (!temporaries[i].empty()) runtime::DiscardTemporary(temporaries[i]);
}

// Puts the complete temporaries of the members in place. STAMM.DAT, which
// marks the data folder as valid, is removed first and put in place last, so
// that a run ended on the way leaves a folder without it, never old and new
// members side by side under a master file. master: the index of the
// member STAMM.DAT, which every set that passed the check has.
Outcome PutMembersInPlace(const std::vector<formats::SetMemberSummary>& members, size_t master,
                          std::vector<std::string>& temporaries) {
  const uint32_t removed = platform::DeleteFile(members[master].path);
  if (removed != 0 && removed != platform::kErrFileNotFound) {
    G.IoStatus = static_cast<int32_t>(removed);
    DiscardAll(temporaries);
    return Outcome::kFailed;
  }
  // From here on the data folder has no master file until the last rename.
  for (size_t i = 0; i < members.size(); ++i) {
    if (i == master) continue;
    const uint32_t e = platform::RenameFile(temporaries[i], members[i].path);
    if (e != 0) {
      G.IoStatus = static_cast<int32_t>(e);
      // The ones put in place are cleared; the rest, STAMM.DAT's too, go.
      DiscardAll(temporaries);
      return Outcome::kFailedInCommit;
    }
    temporaries[i].clear();
  }
  const uint32_t e = platform::RenameFile(temporaries[master], members[master].path);
  if (e == 0) return Outcome::kDone;
  G.IoStatus = static_cast<int32_t>(e);
  runtime::DiscardTemporary(temporaries[master]);
  return Outcome::kFailedInCommit;
}

// Restores the chosen set (SetHeader read, ArchiveFile open). Nothing in the
// data folder changes until the set's header, member names and archive size
// are found sound and every member is written, block by block, to its own
// temporary file and flushed; only then are the members put in place.
Outcome RestoreChosenSet() {
  const std::string_view header(reinterpret_cast<const char*>(Backup.SetHeader.data()),
                                formats::kSetHeaderSize);
  // The header's layout and the members' names, by the rules the backup
  // tool's verify applies too; among them, the set has a member STAMM.DAT.
  formats::SetCheck check = formats::CheckSetForRestore(header);
  if (!check.ok()) return Outcome::kDamaged;
  size_t master = 0;
  while (master < check.members.size() &&
         !base::EqualsNoCase(check.members[master].path, MasterFile()))
    ++master;
  if (master == check.members.size()) return Outcome::kDamaged;
  uint64_t size = 0;
  if (!OpenArchiveAsBytes(size)) return Outcome::kFailed;
  formats::CheckArchiveSize(size, formats::LastBlock::kMayEndEarly, check);
  if (!check.ok()) return Outcome::kDamaged;

  if (!MembersCanBeReplaced(check.members)) return Outcome::kFailed;

  // The data the members replace are kept first, as a set on the drive of
  // the data; when that fails (message 9406), nothing is replaced and the
  // restore ends as one not carried out.
  std::vector<OtherDataFile> members;
  for (const formats::SetMemberSummary& m : check.members)
    members.push_back({std::string(formats::MemberFileName(m.path)), m.record_size});
  if (!KeepBeforeReplacing("dem Einlesen einer Datensicherung", members))
    return Outcome::kCancelled;

  RemoveLeftovers(check.members);
  RestoreBuffers buffers;
  std::vector<std::string> temporaries;
  std::vector<uint64_t> sizes(check.members.size(), 0);
  Outcome outcome = Outcome::kDone;
  for (size_t i = 0; i < check.members.size() && outcome == Outcome::kDone; ++i) {
    temporaries.push_back(runtime::TemporaryName(check.members[i].path));
    outcome = WriteTemporary(check.members[i], static_cast<int>(i + 1), temporaries.back(), buffers,
                             sizes[i]);
  }
  runtime::CloseQuietly(Backup.ArchiveFile);
  if (outcome == Outcome::kDone) {
    outcome = PutMembersInPlace(check.members, master, temporaries);
    if (outcome == Outcome::kDone) {
      for (size_t i = 0; i < check.members.size(); ++i)
        runtime::Log("Eingelesen: " + check.members[i].path + ", " + std::to_string(sizes[i]) +
                     " Bytes");
    }
    return outcome;
  }
  runtime::CloseQuietly(Backup.MemberFile);
  DiscardAll(temporaries);
  return outcome;
}

// The backup-state check before a restore. False: the user cancelled.
bool CheckBackupState() {
  Backup.BackupStateFile.Assign(runtime::BackupStateFileName);
  Backup.BackupStateFile.Reset(formats::kBackupStateSize);
  uint32_t result = platform::IoResult();
  if (result == 0) {
    Backup.BackupStateFile.Read(Backup.BackupState.data());
    result = platform::IoResult();
    runtime::CloseQuietly(Backup.BackupStateFile);
    if (result == 0) return true;
  }
  if (G.StartedBySetup != 1) {
    G.InfoTextParam = std::string(1, static_cast<char>(G.BackupDrive));
    runtime::ShowInfo(texts::kInfoBackupStateMissing, 0, 1);
    if (G.LastKey == 27) return false;
  }
  // Only a state file that is missing or too short is made anew; one that is
  // there but cannot be read keeps the number of the last set it counts.
  if (result != platform::kErrFileNotFound && result != platform::kErrPathNotFound &&
      result != platform::kIoReadPastEnd)
    return true;
  Backup.BackupState.clear();
  Backup.BackupStateFile.Rewrite(formats::kBackupStateSize);
  Backup.BackupStateFile.ExpectSize(1);
  Backup.BackupStateFile.Write(Backup.BackupState.data());
  Backup.BackupStateFile.Flush();
  runtime::CloseQuietly(Backup.BackupStateFile);
  return true;
}

}  // namespace

bool IsSafeMemberPath(std::string_view path) {
  return formats::MemberPathFault(path).empty();
}

std::vector<FoundSet> ScanBackupSets(char drive) {
  std::vector<FoundSet> sets;
  platform::SearchRec rec;
  uint32_t result = platform::FindFirst(FolderOn(drive) + "\\*.*", platform::kAttrAnyFile, rec);
  while (result == 0) {
    const std::string name = base::UpperAscii(rec.name);
    const int32_t number = SetNumberOfEntry(name);
    if (number >= 0) {
      FoundSet s{number, rec.time, rec.time.Text()};
      const auto later = std::upper_bound(
          sets.begin(), sets.end(), s,
          [](const FoundSet& a, const FoundSet& b) { return TimeKey(a.time) < TimeKey(b.time); });
      sets.insert(later, s);
      if (sets.size() > kMaxListedSets) sets.erase(sets.begin());
    }
    result = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  platform::DiscardIoResult();
  return sets;
}

void ChooseBackupSet() {
  viewer::NewTable(50, std::array<uint8_t, 22>{}, "Vorhandene Sicherungen");
  CheckBackupMedium(true);
  if (G.LastKey == 27) {
    viewer::CloseTable();
    return;
  }
  std::vector<FoundSet> sets;
  for (;;) {
    sets = ScanBackupSets(static_cast<char>(G.BackupDrive));
    if (!sets.empty()) break;
    if (!OfferOtherDrive(texts::kInfoNoBackupSet, static_cast<char>(G.BackupDrive))) break;
  }
  std::string found;
  for (const FoundSet& s : sets)
    found += (found.empty() ? "Nr. " : ", Nr. ") + std::to_string(s.number);
  runtime::Log(std::string("Rücksicherung von Laufwerk "_cp) + static_cast<char>(G.BackupDrive) +
               ": " + std::to_string(sets.size()) + " Sicherungen gefunden" +
               (found.empty() ? std::string() : " (" + found + ")"));
  if (sets.empty()) {
    G.LastKey = 27;
    viewer::CloseTable();
    return;
  }
  const std::string label =
      std::string(runtime::GetLabelText(texts::kLabelBackupSetRow).view()) + ":";
  for (const FoundSet& s : sets) {
    viewer::NewTableRow();
    viewer::PutRowText(1, runtime::NumToStr(s.number, 5).view());
    viewer::PutRowText(10, label);
    viewer::PutRowText(16, s.time_text);
    G.TableRecord.set_le32s(formats::RowRecordView::kRowValue, s.number);
    G.TableFile.Write(G.TableRecord.data());
    runtime::CheckIo(201);
  }
  Backup.SetNumber = G.TableRecord.le32s(formats::RowRecordView::kRowValue);
  if (sets.size() > 1) {
    G.TableDescriptors[G.CurrentTable - 1].set_le16(formats::TableDescriptorView::kCurrentRow,
                                                    static_cast<uint16_t>(sets.size()));
    G.LastKey = 0;
    viewer::ShowTable(0, 1, 0, 0, 0);
    if (G.LastKey == 27) {
      runtime::Log("Keine Sicherung gewählt"_cp);
      viewer::CloseTable();
      return;
    }
    Backup.SetNumber = G.TableRecord.le32s(formats::RowRecordView::kRowValue);
  }
  viewer::CloseTable();
  runtime::Log("Sicherung Nr. " + std::to_string(Backup.SetNumber) + std::string(" gewählt"_cp));
  Backup.SetName = formats::SetName(Backup.SetNumber);
  Backup.ArchiveFile.Assign(FolderOn(static_cast<char>(G.BackupDrive)) + "\\" +
                            std::string(Backup.SetName.view()) +
                            std::string(formats::kArchiveExtension));
  Backup.ArchiveFile.Reset(runtime::BackupBlockSize);
  if (platform::IoResult() != 0) {
    G.LastKey = 27;
    return;
  }
  G.LastKey = 13;
  if (!ReadSetHeader()) G.LastKey = 27;
}

void RunRestore() {
  platform::FileMode = kFileModeReadOnly;
  Backup.ProgressTotal = 0;
  Backup.ProgressCount = 0;
  G.OperationOk = 0;
  G.LastKey = 0;
  Backup.DriveNumber = static_cast<uint8_t>(G.BackupDrive - 64);
  platform::DiscardIoResult();
  Outcome outcome = Outcome::kCancelled;
  bool busy = false;
  if (CheckBackupState()) {
    ChooseBackupSet();
    if (G.LastKey != 27) {
      runtime::ShowBusyCursor();
      busy = true;
      Backup.ProgressTotal = Backup.SetHeader.ProgressTotal();
      outcome = RestoreChosenSet();
    }
  }
  if (outcome == Outcome::kDone) G.OperationOk = 1;
  if (busy) {
    runtime::Log(outcome == Outcome::kDone
                     ? std::string("Rücksicherung abgeschlossen"_cp)
                     : std::string("Rücksicherung nicht ausgeführt, Code "_cp) +
                           std::to_string(G.IoStatus) +
                           (outcome == Outcome::kDamaged ? std::string(" (Sicherung beschädigt)"_cp)
                                                         : std::string()));
  }
  for (platform::TypedFile* f : {&Backup.ArchiveFile, &Backup.MemberFile, &Backup.SetHeaderFile})
    runtime::CloseQuietly(*f);
  if (busy) runtime::HideBusyCursor();

  if (G.OperationOk == 1) {
    ShowProgress(true);
    G.InfoTextParam = runtime::NumToStr(Backup.SetNumber, 0) + " von Laufwerk " +
                      std::string(1, static_cast<char>(G.BackupDrive));
    runtime::ShowInfo(texts::kInfoRestoreFinished, 0, 0);
  } else if (outcome == Outcome::kCancelled || outcome == Outcome::kDamaged) {
    if (outcome == Outcome::kDamaged) {
      G.InfoTextParam = std::string(Backup.SetName.view()) + " auf Laufwerk " +
                        std::string(1, static_cast<char>(G.BackupDrive));
      runtime::ShowInfo(texts::kInfoBackupSetDamaged, 0, 0);
    }
    runtime::ShowInfo(texts::kInfoRestoreCancelled, 0, 0);
  } else {
    runtime::ShowInfo(texts::kInfoRestoreFailed, texts::kHelpRestoreFailed, 0);
    // A failure before the first data file changed leaves the data as they
    // were, master file included; one while the members were put in place
    // has already removed the master file, and it stays removed.
    if (outcome == Outcome::kFailedInCommit) {
      platform::TypedFile master;
      master.Assign(std::string(runtime::DataFolder) + std::string(runtime::MasterFileName));
      master.Erase();
      platform::DiscardIoResult();
    }
  }
  platform::FileMode = kFileModeReadWrite;
}

}  // namespace backup
