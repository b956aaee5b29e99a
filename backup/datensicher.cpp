#include "backup/datensicher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/datensicherlw.h"
#include "backup/state.h"
#include "base/cp1252.h"
#include "formats/backup_set_format.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/typed_file.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace backup {

using runtime::G;

namespace {

// Free bytes a new set needs beyond its two headers and a cluster of slack.
constexpr uint64_t kRequiredFreeSpace = formats::kMinimumFreeBytes;
constexpr uint64_t kFreeSpaceReserve = 2 * formats::kSetHeaderSize + 4096;
static_assert(kFreeSpaceReserve == 8912);

Tdatensicherfrm* Window() {
  return static_cast<Tdatensicherfrm*>(Backup.Window);
}

char Drive() {
  return static_cast<char>(G.BackupDrive);
}

std::string BackupFolder() {
  return formats::BackupFolderOn(Drive());
}

std::string SetFile(std::string_view name, std::string_view extension) {
  return formats::SetFilePath(Drive(), name, extension);
}

// The set in work lives under temporary names until both files are complete.
std::string WorkFile(std::string_view extension) {
  return SetFile(formats::TemporarySetName(Backup.WorkSetNumber), extension);
}

// Removes the files of the set in work after a failed run: the header
// first, and the archive only when the header is gone. A header under the
// temporary name without its archive beside it thus always means that the
// archive had already taken the set's name (RecoverLeftovers).
void DeleteWorkFiles() {
  for (platform::TypedFile* f : {&Backup.ArchiveFile, &Backup.SetHeaderFile})
    runtime::CloseQuietly(*f);
  for (std::string_view ext : {formats::kSetHeaderExtension, formats::kArchiveExtension}) {
    const uint32_t result = platform::DeleteFile(WorkFile(ext));
    G.IoStatus = static_cast<int32_t>(result);
    if (result != 0 && result != platform::kErrFileNotFound) break;
  }
}

// Writes the block as the next record of the archive; false (after message
// 9405, unless the run shows no dialogs) when that fails. A member that
// already has the most blocks an entry can count needs more than a set can
// hold: the block is not written and the run ends (message 9406), where
// counting on would wrap the entry's block count round and the set would be
// reported written with the member cut.
bool WriteBlock(const formats::ArchiveBlockBuilder& block, uint16_t& blocks, bool report) {
  if (blocks == formats::kMaxMemberBlocks) return false;
  Backup.ArchiveFile.Write(block.data());
  if (const uint32_t result = platform::IoResult(); result != 0) {
    G.IoStatus = static_cast<int32_t>(result);
    if (report) runtime::ShowInfo(texts::kInfoBackupMediumUnusable, 0, 0);
    return false;
  }
  ++blocks;
  return true;
}

// Steps 7 and 8: opens every member once for the progress total; creates an
// optional member that is missing. False when the run must end.
bool CountMembers() {
  int64_t total = 0;
  for (const runtime::DataFileEntry& e : runtime::DataFileTable) {
    if (e.name.empty()) continue;
    Backup.MemberFile.Assign(std::string(runtime::DataFolder) + e.name);
    Backup.MemberFile.Reset(e.record_size);
    if (const uint32_t result = platform::IoResult(); result != 0) {
      if (e.required) {
        G.ErrorTextParam = e.name;
        runtime::ShowError(texts::kErrorBackupFileMissing, 0);
        return false;
      }
      // Only a file that is not there is created empty; one that is there
      // but cannot be opened keeps its content and the run ends.
      if (result != platform::kErrFileNotFound) {
        G.IoStatus = static_cast<int32_t>(result);
        return false;
      }
      Backup.MemberFile.Rewrite(e.record_size);
      runtime::StoreIoResult();
    }
    const int64_t records = Backup.MemberFile.IsOpen() ? Backup.MemberFile.FileSize() : 0;
    platform::DiscardIoResult();
    total += records > 0 ? records : 1;
    runtime::CloseQuietly(Backup.MemberFile);
    // A record that no block can hold would overflow the block: the set
    // cannot be written.
    if (e.record_size > formats::kMaxBackupRecordSize) {
      runtime::FatalError(203);
      return false;
    }
  }
  Backup.ProgressTotal = formats::ProgressTotalFor(total);
  Backup.SetHeader.SetProgressTotal(
      static_cast<uint16_t>(Backup.ProgressTotal > 0xFFFF ? 0xFFFF : Backup.ProgressTotal));
  return true;
}

// The records of a member, read ahead many at a time: one read call per run
// of records instead of one per record. A run whose read fails is read again
// record by record from its start, so that a read error shows at the record
// where it lies, with the code a read of that record gives; the end of the
// file, too, is found by a read of one record, as without the read-ahead.
class MemberReader {
 public:
  MemberReader(platform::TypedFile& file, size_t record_size)
      : file_(file),
        record_size_(record_size),
        capacity_(static_cast<uint32_t>(std::max<size_t>(1, kReadAhead / record_size))),
        run_(capacity_ * record_size) {}

  // The next record into record: 0, or the I/O result of the failed read
  // (kIoReadPastEnd after the last whole record).
  uint32_t Next(uint8_t* record) {
    if (next_ == held_ && singles_ == 0) Fill();
    if (next_ < held_) {
      std::memcpy(record, run_.data() + next_ * record_size_, record_size_);
      ++next_;
      return 0;
    }
    if (singles_ > 0) --singles_;
    file_.Read(record);
    return platform::IoResult();
  }

 private:
  static constexpr size_t kReadAhead = 64 * 1024;

  void Fill() {
    held_ = next_ = 0;
    const int64_t start = file_.FilePos();
    if (platform::IoResult() != 0) {
      singles_ = capacity_;
      return;
    }
    uint32_t done = 0;
    file_.BlockRead(run_.data(), capacity_, &done);
    if (platform::IoResult() == 0) {
      held_ = done;
      return;
    }
    file_.Seek(start);
    platform::DiscardIoResult();
    singles_ = capacity_;
  }

  platform::TypedFile& file_;
  size_t record_size_;
  uint32_t capacity_;
  std::vector<uint8_t> run_;
  uint32_t held_ = 0;
  uint32_t next_ = 0;
  uint32_t singles_ = 0;  // records still to read one by one after a failed run
};

// Step 9 for one member: its records into blocks of the archive. False when
// the run must end. report: a block that cannot be written is reported.
bool WriteMember(const runtime::DataFileEntry& e, int index, formats::ArchiveBlockBuilder& block,
                 bool report = true) {
  const std::string path = std::string(runtime::DataFolder) + e.name;
  Backup.MemberFile.Assign(path);
  Backup.MemberFile.Reset(e.record_size);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  uint16_t blocks = 0;
  block.Clear();
  Backup.FirstRecordPending = 1;
  MemberReader reader(Backup.MemberFile, e.record_size);
  for (;;) {
    G.IoStatus = static_cast<int32_t>(reader.Next(Backup.RecordBuffer.data()));
    if (G.IoStatus != 0) break;
    ShowProgress(false);
    if (!block.Fits(e.record_size)) {
      if (!WriteBlock(block, blocks, report)) {
        runtime::CloseQuietly(Backup.MemberFile);
        return false;
      }
      block.Clear();
    }
    block.Add(Backup.RecordBuffer.data(), e.record_size,
              Backup.FirstRecordPending == 1 && e.header_record);
    Backup.FirstRecordPending = 0;
  }
  const int32_t read_result = G.IoStatus;
  if (!block.Empty() && read_result == platform::kIoReadPastEnd &&
      !WriteBlock(block, blocks, report)) {
    runtime::CloseQuietly(Backup.MemberFile);
    return false;
  }
  runtime::CloseQuietly(Backup.MemberFile);
  if (read_result != platform::kIoReadPastEnd) return false;
  Backup.SetHeader.SetMember(index, path, e.header_record, e.record_size, blocks);
  return true;
}

// Step 11: the set header as the only record of its file.
bool WriteSetHeader(int members) {
  Backup.SetHeader.SetMemberCount(static_cast<uint8_t>(members));
  Backup.SetHeader.SetStamp(Backup.BackupStamp);
  Backup.SetHeaderFile.Assign(WorkFile(formats::kSetHeaderExtension));
  Backup.SetHeaderFile.Rewrite(formats::kSetHeaderSize);
  if (platform::IoResult() != 0) return false;
  Backup.SetHeaderFile.ExpectSize(1);  // one record: no room set aside beyond it
  Backup.SetHeaderFile.Write(Backup.SetHeader.data());
  runtime::StoreIoResult();
  // On the disk before the file can take the set's name.
  if (G.IoStatus == 0) {
    Backup.SetHeaderFile.Flush();
    runtime::StoreIoResult();
  }
  Backup.SetHeaderFile.Close();
  if (platform::IoResult() != 0) G.IoStatus = platform::kIoDiskWriteError;
  return G.IoStatus == 0;
}

// Step 10: the archive is written through to the disk and closed.
bool FinishArchive() {
  Backup.ArchiveFile.Flush();
  const uint32_t flushed = platform::IoResult();
  Backup.ArchiveFile.Close();
  const uint32_t closed = platform::IoResult();
  G.IoStatus = static_cast<int32_t>(flushed != 0 ? flushed : closed);
  return G.IoStatus == 0;
}

// The state record replaces the state file: written under a temporary name,
// flushed and renamed over it, so that the file holds the old record or the
// new one whatever happens on the way, never a part of each. The open state
// file is closed first, since an open file cannot be replaced.
bool WriteBackupState(const formats::BackupStateView& state) {
  runtime::CloseQuietly(Backup.BackupStateFile);
  const std::string temporary = runtime::TemporaryName(runtime::BackupStateFileName);
  platform::TypedFile file;
  file.Assign(temporary);
  file.Rewrite(formats::kBackupStateSize);
  uint32_t result = platform::IoResult();
  if (result == 0) file.ExpectSize(1);
  if (result == 0) {
    file.Write(state.data());
    result = platform::IoResult();
  }
  if (result == 0) {
    file.Flush();
    result = platform::IoResult();
  }
  if (file.IsOpen()) file.Close();
  if (const uint32_t closed = platform::IoResult(); result == 0) result = closed;
  if (result != 0) {
    G.IoStatus = static_cast<int32_t>(result);
    runtime::DiscardTemporary(temporary);
    return false;
  }
  return runtime::PutInPlace(temporary, runtime::BackupStateFileName);
}

// Step 12: the set takes its names and the state counts it. The order makes
// every interruption recoverable (RecoverLeftovers puts an older set back or
// finishes its replacement):
//   1. both files are complete and flushed under the temporary names (done);
//   2. an older set of the same number is moved aside to the ALT names,
//      archive first;
//   3. the new files take the set's names, archive first;
//   4. the state record that counts the set replaces the state file; from
//      here on the new set is the one that counts;
//   5. the older set is deleted, archive first.
// A failure in 2 to 4 undoes the renames, last first; the state file is then
// as it was, as only the rename of step 4 changes it. Should undoing fail
// too, the files are left as they are for the next run to sort out.
bool CompleteSet() {
  const int number = Backup.WorkSetNumber;
  const std::string name = formats::SetName(number);
  const std::string aside = formats::ReplacedSetName(number);
  std::vector<std::pair<std::string, std::string>> moved;
  auto move = [&moved](const std::string& from, const std::string& to) {
    if (platform::RenameFile(from, to) != 0) return false;
    moved.emplace_back(from, to);
    return true;
  };
  bool ok = true;
  std::vector<std::string> replaced;
  for (std::string_view ext : {formats::kArchiveExtension, formats::kSetHeaderExtension}) {
    if (!ok) break;
    const std::string file = SetFile(name, ext);
    const uint32_t result = platform::RenameFile(file, SetFile(aside, ext));
    if (result == 0) {
      moved.emplace_back(file, SetFile(aside, ext));
      replaced.push_back(SetFile(aside, ext));
    } else {
      // Only a file that is not there needs no moving; any other failure (or
      // a file that is there after all) ends the run before a new file could
      // take an older one's name.
      ok = result == platform::kErrFileNotFound && !platform::FileExists(file);
    }
  }
  for (std::string_view ext : {formats::kArchiveExtension, formats::kSetHeaderExtension})
    ok = ok && move(WorkFile(ext), SetFile(name, ext));
  formats::BackupStateView counted = Backup.BackupState;
  counted.RecordSet(Backup.BackupStamp);
  ok = ok && WriteBackupState(counted);
  if (!ok) {
    bool undone = true;
    for (auto it = moved.rbegin(); it != moved.rend() && undone; ++it)
      undone = platform::RenameFile(it->second, it->first) == 0;
    if (!undone) Backup.WorkFilesCreated = 0;  // left for RecoverLeftovers
    return false;
  }
  Backup.BackupState = counted;
  for (const std::string& f : replaced) (void)platform::DeleteFile(f);
  return true;
}

// ---- Leftovers of interrupted runs --------------------------------------------

// The files of one set number in the backup folder: under the set's names,
// the temporary names of a set in work and the names of an older set moved
// aside; archive and header each.
enum NameKind { kSetNames = 0, kWorkNames = 1, kAsideNames = 2 };
constexpr std::array<std::string_view, 3> kNamePrefixes = {
    formats::kSetPrefix, formats::kTemporarySetPrefix, formats::kReplacedSetPrefix};
constexpr std::array<std::string_view, 2> kSetExtensions = {formats::kArchiveExtension,
                                                            formats::kSetHeaderExtension};
struct NumberFiles {
  std::array<std::array<bool, 2>, 3> has{};  // [kind][0 archive, 1 header]
  bool Any(NameKind kind) const { return has[kind][0] || has[kind][1]; }
};

struct RecoveryStep {
  enum Op { kNone, kDelete, kPutBack } op = kNone;
  NameKind kind = kSetNames;  // of the file deleted
  int ext = 0;
};

// The next step that brings the files of one number back to a set under its
// own names and nothing else. It depends on the files alone (and on whether
// the state counts the set under its names), so that a run interrupted
// between two steps is continued by the next run from where it stopped.
//
// What the names tell, given the order of CompleteSet and DeleteWorkFiles:
// - A moved-aside header means that the older set was moved aside whole (or
//   had no archive), so every file under the set's names is new.
// - A moved-aside archive alone beside an archive under the set's name means
//   the same; without that archive, a header under the set's name is still
//   the older one, not yet moved.
// - Without moved-aside files, a header under its temporary name beside an
//   archive under the set's name, and neither the temporary archive nor the
//   set's header, is a new set whose archive alone took its name.
RecoveryStep NextRecoveryStep(const NumberFiles& f, bool counted) {
  const auto& set = f.has[kSetNames];
  const auto& work = f.has[kWorkNames];
  const auto& aside = f.has[kAsideNames];
  if (f.Any(kAsideNames)) {
    // The new set is complete and counted: its replacement is finished.
    if (set[0] && set[1] && counted) return {RecoveryStep::kDelete, kAsideNames, aside[0] ? 0 : 1};
    // Otherwise the older set goes back; the new set's files under
    // temporary names go first, then those under the set's names.
    if (work[1]) return {RecoveryStep::kDelete, kWorkNames, 1};
    if (work[0]) return {RecoveryStep::kDelete, kWorkNames, 0};
    if (aside[1]) {
      if (set[0]) return {RecoveryStep::kDelete, kSetNames, 0};
      if (set[1]) return {RecoveryStep::kDelete, kSetNames, 1};
      return {RecoveryStep::kPutBack, kAsideNames, 1};
    }
    if (set[0] && set[1]) return {RecoveryStep::kDelete, kSetNames, 1};
    // The older archive goes back in one step, over a new one if there is.
    return {RecoveryStep::kPutBack, kAsideNames, 0};
  }
  if (work[1] && !work[0] && set[0] && !set[1]) return {RecoveryStep::kDelete, kSetNames, 0};
  if (work[1]) return {RecoveryStep::kDelete, kWorkNames, 1};
  if (work[0]) return {RecoveryStep::kDelete, kWorkNames, 0};
  return {};
}

// Before a new set is written: the leftovers of interrupted runs in the
// backup folder are cleared, each set number in turn. An older set moved
// aside goes back to its names unless the set that replaced it is complete
// and counted; a set under temporary names was never completed and goes.
// Only names of exactly the program's form are touched. False when a step
// fails: the run then ends, since writing a new set beside leftovers could
// overwrite an older set kept under them.
bool RecoverLeftovers() {
  // A state record that never took its place.
  const std::string state_temporary = runtime::TemporaryName(runtime::BackupStateFileName);
  if (platform::FileExists(state_temporary)) runtime::DiscardTemporary(state_temporary);

  std::map<int, NumberFiles> numbers;
  platform::SearchRec rec;
  uint32_t result = platform::FindFirst(BackupFolder() + "\\*.*", 0, rec);
  while (result == 0) {
    for (size_t kind = 0; kind < kNamePrefixes.size(); ++kind)
      for (size_t ext = 0; ext < kSetExtensions.size(); ++ext) {
        const int n =
            formats::SetNumberInFileName(rec.name, kNamePrefixes[kind], kSetExtensions[ext]);
        if (n >= 0) numbers[n].has[kind][ext] = true;
      }
    result = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  platform::DiscardIoResult();
  if (result != platform::kErrNoMoreFiles && result != platform::kErrFileNotFound) {
    G.IoStatus = static_cast<int32_t>(result);
    return false;
  }
  for (auto& [number, files] : numbers) {
    if (!files.Any(kWorkNames) && !files.Any(kAsideNames)) continue;
    const bool counted = formats::StateCountsSet(Backup.BackupState.LastSetNumber(), number);
    auto path = [number = number](int kind, int ext) {
      return SetFile(formats::SetNameWithPrefix(kNamePrefixes[static_cast<size_t>(kind)], number),
                     kSetExtensions[static_cast<size_t>(ext)]);
    };
    for (RecoveryStep step = NextRecoveryStep(files, counted); step.op != RecoveryStep::kNone;
         step = NextRecoveryStep(files, counted)) {
      if (step.op == RecoveryStep::kDelete) {
        const uint32_t e = platform::DeleteFile(path(step.kind, step.ext));
        if (e != 0 && e != platform::kErrFileNotFound) {
          G.IoStatus = static_cast<int32_t>(e);
          return false;
        }
        files.has[step.kind][step.ext] = false;
      } else {
        const uint32_t e =
            platform::RenameFile(path(kAsideNames, step.ext), path(kSetNames, step.ext));
        if (e != 0) {
          G.IoStatus = static_cast<int32_t>(e);
          return false;
        }
        files.has[kAsideNames][step.ext] = false;
        files.has[kSetNames][step.ext] = true;
      }
    }
  }
  return true;
}

// Step 5: the backup state. A missing or short state file is created anew
// with zeros. Any other failure to open or read it ends the run: starting the
// numbering again from 1 would let the next sets replace older ones.
bool OpenBackupState() {
  Backup.BackupStateFile.Assign(runtime::BackupStateFileName);
  Backup.BackupStateFile.Reset(formats::kBackupStateSize);
  uint32_t result = platform::IoResult();
  if (result == 0) {
    Backup.BackupStateFile.Read(Backup.BackupState.data());
    result = platform::IoResult();
    if (result == 0) return true;
    runtime::CloseQuietly(Backup.BackupStateFile);
  }
  if (result != platform::kErrFileNotFound && result != platform::kIoReadPastEnd) {
    G.IoStatus = static_cast<int32_t>(result);
    return false;
  }
  // Nothing is lost by writing over a file that is missing or short; the
  // record is on the disk before the run goes on.
  Backup.BackupState.clear();
  Backup.BackupStateFile.Rewrite(formats::kBackupStateSize);
  Backup.BackupStateFile.ExpectSize(1);
  Backup.BackupStateFile.Write(Backup.BackupState.data());
  Backup.BackupStateFile.Flush();
  Backup.BackupStateFile.Close();
  Backup.BackupStateFile.Reset(formats::kBackupStateSize);
  runtime::StoreIoResult();
  return G.IoStatus == 0;
}

// The variables of the backup window that a set written in the middle of
// another run (a restore that keeps the data first) takes over: the run
// around it is set aside whole when it starts, open files included, the set
// is written from fresh variables, and the run around it is put back when
// it ends, so that it goes on with its own set.
class SavedRun {
 public:
  SavedRun() : drive_(G.BackupDrive) { std::swap(saved_, Backup); }
  SavedRun(const SavedRun&) = delete;
  SavedRun& operator=(const SavedRun&) = delete;
  ~SavedRun() {
    for (platform::TypedFile* f :
         {&Backup.MemberFile, &Backup.ArchiveFile, &Backup.SetHeaderFile, &Backup.BackupStateFile})
      runtime::CloseQuietly(*f);
    Backup = std::move(saved_);
    G.BackupDrive = drive_;
  }

 private:
  BackupVars saved_;
  uint8_t drive_;
};

// The number of the set a run without dialogs writes: the next one of the
// state, passed over while files of a set under that name are there, so
// that no set is ever replaced. 0 when every number is taken.
int32_t FreeSetNumber() {
  int32_t number = formats::SetNumberToWrite(Backup.BackupState.LastSetNumber());
  for (int tries = 0; tries < formats::kMaxSetNumber; ++tries) {
    const std::string name = formats::SetName(number);
    if (!platform::FileExists(SetFile(name, formats::kArchiveExtension)) &&
        !platform::FileExists(SetFile(name, formats::kSetHeaderExtension)))
      return number;
    number = formats::SetNumberToWrite(number);
  }
  return 0;
}

}  // namespace

QuietSetResult WriteSetWithoutDialogs(char drive, const std::vector<QuietMember>& members) {
  const SavedRun saved;
  QuietSetResult out;
  G.BackupDrive = static_cast<uint8_t>(drive);
  Backup.DriveNumber = static_cast<uint8_t>(G.BackupDrive - 64);
  // No window: the window of the run around it shows that run.
  Backup.ProgressTotal = 1;
  platform::DiscardIoResult();
  G.IoStatus = 0;
  bool ok = OpenBackupState();
  if (ok) {
    (void)platform::CreateDirectory(BackupFolder());
    platform::DiscardIoResult();
    ok = RecoverLeftovers();
  }
  if (ok) {
    Backup.WorkSetNumber = FreeSetNumber();
    platform::DiscardIoResult();
    if (Backup.WorkSetNumber == 0) {
      G.IoStatus = platform::kErrFileExists;
      ok = false;
    }
  }
  if (ok) {
    // The state counts the new set as the newest, whatever numbers it
    // passed over.
    Backup.BackupState.SetLastSetNumber(Backup.WorkSetNumber - 1);
    Backup.SetName = formats::SetName(Backup.WorkSetNumber);
    Backup.ArchiveFile.Assign(WorkFile(formats::kArchiveExtension));
    Backup.ArchiveFile.Rewrite(formats::kBackupBlockSize);
    runtime::StoreIoResult();
    ok = G.IoStatus == 0;
    if (ok) Backup.WorkFilesCreated = 1;
  }
  int index = 0;
  int64_t records = 0;
  if (ok) {
    auto block = std::make_unique<formats::ArchiveBlockBuilder>();
    for (const QuietMember& m : members) {
      ++index;
      const std::string path = std::string(runtime::DataFolder) + m.entry.name;
      if (!m.present) {
        Backup.SetHeader.SetMember(index, path, m.entry.header_record, m.entry.record_size, 0);
        ++records;
        continue;
      }
      const int32_t before = Backup.ProgressCount;
      if (!WriteMember(m.entry, index, *block, false)) {
        out.file = std::string(m.entry.name.view());
        ok = false;
        break;
      }
      records += std::max<int64_t>(1, Backup.ProgressCount - before);
    }
  }
  if (ok) {
    const int32_t total = formats::ProgressTotalFor(records);
    Backup.SetHeader.SetProgressTotal(static_cast<uint16_t>(std::min<int32_t>(total, 0xFFFF)));
    ok = FinishArchive() && WriteSetHeader(index) && CompleteSet();
  }
  // The number shown is that of the set in work, or of the set the run was
  // about to write.
  out.number = Backup.WorkSetNumber != 0
                   ? Backup.WorkSetNumber
                   : formats::SetNumberToWrite(Backup.BackupState.LastSetNumber());
  out.code = static_cast<uint32_t>(G.IoStatus);
  if (ok) {
    out.written = true;
    out.code = 0;
  } else if (Backup.WorkFilesCreated == 1) {
    const int32_t failure = G.IoStatus;
    DeleteWorkFiles();
    G.IoStatus = failure;
  }
  Backup.WorkFilesCreated = 0;
  return out;
}

void StartBackupWindow(uint16_t title_text, uint8_t mode, uint8_t no_cancel, char drive) {
  G.BackupNoCancel = no_cancel;
  G.BackupMode = mode;
  G.DialogTitle = runtime::GetTitleText(title_text);
  G.BackupDrive = static_cast<uint8_t>(drive);
  auto form = std::make_unique<Tdatensicherfrm>(G.DialogOwner);
  form->ShowModal();
  form.reset();
  G.BackupPending = G.OperationOk == 0 ? 1 : 0;
}

Tdatensicherfrm::Tdatensicherfrm(ui::Form* owner)
    : ui::Form("Tdatensicherfrm", "datensicherfrm", owner) {
  SetClientSize(549, 231);
  SetLeft(210);
  SetTop(164);
  border_style = ui::BorderStyle::Single;
  border_icons = ui::BorderIcons::None();
  SetFont({.name = "Arial", .height = 11});
  const ui::Font navy{.name = "Arial", .height = 15, .color = ui::clNavy};

  ProgressBar1.SetBounds(16, 104, 520, 33);
  ProgressBar1.SetRange(0, 100);

  Timer1.SetEnabled(false);
  Timer1.SetInterval(10);
  Timer1.OnTimer = [this](ui::Timer& t) { Timer1Timer(t); };

  Label1.SetBounds(20, 72, 380, 18);  // auto-sized to its text
  Label1.SetFont(navy);
  Label2.SetBounds(20, 152, 140, 18);
  Label2.SetFont(navy);

  Label4.SetBounds(20, 16, 517, 41);
  Label4.auto_size = false;
  Label4.word_wrap = true;
  ui::Font red = navy;
  red.color = ui::clRed;
  red.bold = true;
  Label4.SetFont(red);
  Label4.SetVisible(false);

  OnCreate = [this](ui::Control& s) { FormCreate(s); };
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Backup.Window = this;
  Created();
}

Tdatensicherfrm::~Tdatensicherfrm() {
  if (Backup.Window == this) Backup.Window = nullptr;
}

void Tdatensicherfrm::FormCreate(ui::Control& /*sender*/) {
  position = G.BackupMode == 0 ? ui::Position::ScreenCenter : ui::Position::Designed;
}

void Tdatensicherfrm::FormActivate(ui::Control& /*sender*/) {
  SetCaption(G.DialogTitle.view());
  platform::DiscardIoResult();
  Timer1.SetEnabled(true);
}

void Tdatensicherfrm::Timer1Timer(ui::Timer& /*sender*/) {
  Timer1.SetEnabled(false);
  Label1.SetCaption(runtime::GetLabelText(texts::kLabelBackupWindowFirst).view());
  base::ShortString<160> warning = runtime::GetLabelText(texts::kLabelBackupWarningFirst);
  warning += runtime::GetLabelText(texts::kLabelBackupWarningSecond).view();
  Label4.SetCaption(warning.view());
  if (G.BackupMode == 1)
    RunBackup();
  else
    RunRestore();
  SetModalResult(ui::mrCancel);
  Close();
}

void ShowProgress(bool final) {
  ++Backup.ProgressCount;
  if (final) {
    Backup.ProgressPercent = 100;
    runtime::Pause(1000);
  } else {
    Backup.ProgressPercent =
        Backup.ProgressTotal > 0 ? Backup.ProgressCount / Backup.ProgressTotal : 100;
  }
  if (Backup.ProgressPercent > 100) Backup.ProgressPercent = 100;
  // A run takes one step per record: the text is built again only when the
  // percentage it shows changes (setting the same text changes nothing).
  Tdatensicherfrm* w = Window();
  if (w != nullptr &&
      (w->ProgressBar1.Position() != Backup.ProgressPercent || w->Label2.Caption().empty())) {
    w->ProgressBar1.SetPosition(Backup.ProgressPercent);
    w->Label2.SetCaption(runtime::NumToStr(Backup.ProgressPercent, 4) +
                         std::string_view(G.BackupMode == 1 ? " % gesichert" : " % eingelesen"));
  }
  runtime::Pause(0);
}

void CreateArchive() {
  for (;;) {
    CheckBackupMedium(false);
    if (G.LastKey == 27) return;
    (void)platform::CreateDirectory(BackupFolder());
    platform::DiscardIoResult();
    if (!RecoverLeftovers()) return;
    const std::optional<uint64_t> free =
        platform::GetDiskFreeSpace(std::string(1, static_cast<char>(Backup.DriveNumber + 64)));
    if (free && *free >= kFreeSpaceReserve && *free - kFreeSpaceReserve >= kRequiredFreeSpace) {
      Backup.WorkSetNumber = formats::SetNumberToWrite(Backup.BackupState.LastSetNumber());
      Backup.SetName = formats::SetName(Backup.WorkSetNumber);
      Backup.ArchiveFile.Assign(WorkFile(formats::kArchiveExtension));
      Backup.ArchiveFile.Rewrite(formats::kBackupBlockSize);
      // A failed creation shows at the first block write.
      platform::DiscardIoResult();
      Backup.WorkFilesCreated = 1;
      return;
    }
    runtime::ShowError(texts::kErrorBackupSpace, 0);
    if (!OfferOtherDrive(texts::kInfoMediumProblem, Drive())) return;
  }
}

void RunBackup() {
  Backup.ProgressCount = 0;
  G.OperationOk = 0;
  Backup.WorkSetNumber = 0;
  Backup.WorkFilesCreated = 0;
  bool ok = true;
  if (runtime::BackupBlockSize > formats::kBackupBufferSize) {
    runtime::FatalError(202);
    ok = false;
  }
  Backup.DriveNumber = static_cast<uint8_t>(G.BackupDrive - 64);
  platform::DiscardIoResult();
  if (Tdatensicherfrm* w = Window())
    w->Label4.SetVisible(!G.DataDrive.empty() &&
                         G.BackupDrive == static_cast<uint8_t>(G.DataDrive[0]));
  Backup.SetHeader.clear();
  ok = ok && OpenBackupState();
  if (ok) {
    CreateArchive();
    ok = Backup.WorkFilesCreated == 1;
  }
  ok = ok && CountMembers();
  if (ok) {
    ShowProgress(false);
    auto block = std::make_unique<formats::ArchiveBlockBuilder>();
    int index = 0;
    for (const runtime::DataFileEntry& e : runtime::DataFileTable) {
      if (e.name.empty()) continue;
      ++index;
      if (!WriteMember(e, index, *block)) {
        ok = false;
        break;
      }
    }
    if (ok) {
      ok = FinishArchive() && WriteSetHeader(index) && CompleteSet();
    }
  }
  if (ok) G.OperationOk = 1;
  runtime::CloseQuietly(Backup.BackupStateFile);

  // The number shown is that of the set in work, or of the set the run was
  // about to write.
  const int32_t shown = Backup.WorkSetNumber != 0
                            ? Backup.WorkSetNumber
                            : formats::SetNumberToWrite(Backup.BackupState.LastSetNumber());
  G.InfoTextParam = runtime::NumToStr(shown, 0) + " auf Laufwerk " + std::string(1, Drive()) +
                    " im Ordner " + std::string(formats::kBackupFolderName);
  if (G.OperationOk == 1) {
    ShowProgress(true);
    runtime::ShowInfo(texts::kInfoBackupWritten, 0, 0);
  } else {
    runtime::ShowInfo(texts::kInfoBackupNotCompleted, 0, 0);
    if (Backup.WorkFilesCreated == 1) DeleteWorkFiles();
  }
  Backup.WorkFilesCreated = 0;
}

}  // namespace backup
