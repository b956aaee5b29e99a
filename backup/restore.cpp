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
#include "backup/state.h"
#include "backup/tables.h"
#include "base/ascii.h"
#include "base/record.h"
#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "platform/platform.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace backup {

using runtime::G;

namespace {

constexpr uint8_t kFileModeReadOnly = 0;
constexpr uint8_t kFileModeReadWrite = 2;
constexpr uint32_t kAnyAttribute = platform::kAttrReadOnly | platform::kAttrHidden |
                                   platform::kAttrSystem | platform::kAttrDirectory |
                                   platform::kAttrArchive;

std::string FolderOn(char drive) {
  return std::string(1, drive) + ":" + std::string(runtime::BackupFolderName);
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
  B.SetHeaderFile.Assign(FolderOn(static_cast<char>(G.BackupDrive)) + "\\" +
                         std::string(B.SetName.view()) + std::string(formats::kSetHeaderExtension));
  B.SetHeaderFile.Reset(formats::kSetHeaderSize);
  if (platform::IoResult() != 0) return false;
  B.SetHeaderFile.Read(B.SetHeader.data());
  const bool ok = platform::IoResult() == 0;
  B.SetHeaderFile.Close();
  (void)platform::IoResult();
  return ok;
}

bool IsDeviceName(std::string base) {
  base = base::UpperAscii(base);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CLOCK$", "CONIN$"};
  for (std::string_view d : kDevices)
    if (base == d) return true;
  if (base == "CONOUT$") return true;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && IsDigit(base[3]))
    return true;
  return false;
}

// Bytes of the whole blocks that hold size bytes.
size_t BlocksFor(uint64_t size) {
  return static_cast<size_t>((size + formats::kBackupBlockSize - 1) / formats::kBackupBlockSize *
                             formats::kBackupBlockSize);
}

// Reads the whole archive of the chosen set, block by block, into archive.
// A last block shorter than a full one is kept as read. False when a read
// fails.
bool ReadArchive(std::string& archive) {
  // The archive was opened with whole blocks as records; it is read again as
  // bytes so that a short last block is seen as it is.
  if (B.ArchiveFile.IsOpen()) B.ArchiveFile.Close();
  (void)platform::IoResult();
  B.ArchiveFile.Reset(1);
  if (platform::IoResult() != 0) return false;
  // Room for the whole file and the zeros that may pad its last block, so
  // that the archive is read in place and never moved while it grows.
  const int64_t size = B.ArchiveFile.FileSize();
  (void)platform::IoResult();
  if (size > 0) archive.reserve(BlocksFor(static_cast<uint64_t>(size)) + formats::kBackupBlockSize);
  for (;;) {
    const size_t have = archive.size();
    archive.resize(have + formats::kBackupBlockSize);
    uint32_t done = 0;
    B.ArchiveFile.BlockRead(archive.data() + have, formats::kBackupBlockSize, &done);
    archive.resize(have + done);
    if (platform::IoResult() != 0) return false;
    if (done < formats::kBackupBlockSize) return true;
  }
}

// Whether the set read into archive can be restored as a whole: the header
// and every block well-formed, every member path inside the data folder, and
// a short last block holding all its records.
// The archive is padded with zeros to whole blocks; the restore reads no byte
// beyond those read from the file.
bool SetIsRestorable(std::string& archive, formats::SetCheck& check) {
  const size_t read = archive.size();
  archive.resize(BlocksFor(read));
  const std::string_view header(reinterpret_cast<const char*>(B.SetHeader.data()),
                                formats::kSetHeaderSize);
  check = formats::CheckBackupSet(header, archive);
  if (!check.ok()) return false;
  for (const formats::SetMemberSummary& m : check.members)
    if (!IsSafeMemberPath(m.path)) return false;
  if (read == archive.size()) return true;
  // The zeros added behind a short last block must not be needed by any of
  // its records.
  const size_t start = archive.size() - formats::kBackupBlockSize;
  const auto* p = reinterpret_cast<const uint8_t*>(archive.data()) + start;
  size_t pos = formats::kBlockHeaderSize;
  for (uint16_t r = 0, n = base::GetBe16(p); r < n; ++r)
    pos += formats::kStoredLengthSize + base::GetBe16(p + pos);
  return start + pos <= read;
}

// The records of member i out of the archive into its file. False when a
// write fails.
bool WriteMember(const std::string& archive, const formats::SetMemberSummary& m) {
  B.MemberFile.Assign(m.path);
  B.MemberFile.Rewrite(m.record_size);
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  if (G.IoStatus != 0) return false;
  const auto* base = reinterpret_cast<const uint8_t*>(archive.data());
  // The records of one block are written with one call: a write per record
  // made the restore many times slower than copying the archive. Each record
  // is still one progress step.
  std::vector<uint8_t> records;
  for (uint16_t b = 0; b < m.blocks; ++b) {
    const uint8_t* block = base + m.archive_offset + uint64_t{b} * formats::kBackupBlockSize;
    const uint16_t n = base::GetBe16(block);
    records.resize(size_t{n} * m.record_size);
    size_t pos = formats::kBlockHeaderSize;
    for (uint16_t r = 0; r < n; ++r) {
      const size_t length = base::GetBe16(block + pos);
      const size_t kept = length < m.record_size ? length : m.record_size;
      uint8_t* record = records.data() + size_t{r} * m.record_size;
      std::memcpy(record, block + pos + formats::kStoredLengthSize, kept);
      std::memset(record + kept, 0, m.record_size - kept);
      pos += formats::kStoredLengthSize + length;
    }
    if (n > 0) {
      B.MemberFile.BlockWrite(records.data(), n, nullptr);
      G.IoStatus = static_cast<int32_t>(platform::IoResult());
      if (G.IoStatus != 0) return false;
    }
    for (uint16_t r = 0; r < n; ++r) ShowProgress(false);
  }
  B.MemberFile.Close();
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  return G.IoStatus == 0;
}

// The backup-state check before a restore. False: the user cancelled.
bool CheckBackupState() {
  B.BackupStateFile.Assign(runtime::BackupStateFileName);
  B.BackupStateFile.Reset(formats::kBackupStateSize);
  uint32_t result = platform::IoResult();
  if (result == 0) {
    B.BackupStateFile.Read(B.BackupState.data());
    result = platform::IoResult();
    B.BackupStateFile.Close();
    (void)platform::IoResult();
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
  B.BackupState.clear();
  B.BackupStateFile.Rewrite(formats::kBackupStateSize);
  B.BackupStateFile.Write(B.BackupState.data());
  B.BackupStateFile.Close();
  (void)platform::IoResult();
  return true;
}

}  // namespace

bool IsSafeMemberPath(std::string_view path) {
  const std::string folder(runtime::DataFolder);
  if (path.size() <= folder.size()) return false;
  if (base::UpperAscii(path.substr(0, folder.size())) != base::UpperAscii(folder)) return false;
  const std::string_view name = path.substr(folder.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  if (name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
  const std::string base(name.substr(0, name.find('.')));
  return !IsDeviceName(base);
}

std::vector<FoundSet> ScanBackupSets(char drive) {
  std::vector<FoundSet> sets;
  platform::SearchRec rec;
  uint32_t result = platform::FindFirst(FolderOn(drive) + "\\*.*", kAnyAttribute, rec);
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
  (void)platform::IoResult();
  return sets;
}

void ChooseBackupSet() {
  NewTable(50, std::array<uint8_t, 22>{}, "Vorhandene Sicherungen");
  CheckBackupMedium(true);
  if (G.LastKey == 27) {
    CloseTable();
    return;
  }
  std::vector<FoundSet> sets;
  for (;;) {
    sets = ScanBackupSets(static_cast<char>(G.BackupDrive));
    if (!sets.empty()) break;
    if (!OfferOtherDrive(texts::kInfoNoBackupSet, static_cast<char>(G.BackupDrive))) break;
  }
  if (sets.empty()) {
    G.LastKey = 27;
    CloseTable();
    return;
  }
  const std::string label =
      std::string(runtime::GetLabelText(texts::kLabelBackupSetRow).view()) + ":";
  for (const FoundSet& s : sets) {
    NewTableRow();
    PutRowText(1, runtime::NumToStr(s.number, 5).view());
    PutRowText(10, label);
    PutRowText(16, s.time_text);
    G.TableRecord.set_le32s(formats::RowRecordView::kRowValue, s.number);
    G.TableFile.Write(G.TableRecord.data());
    runtime::CheckIo(201);
  }
  B.SetNumber = G.TableRecord.le32s(formats::RowRecordView::kRowValue);
  if (sets.size() > 1) {
    G.TableDescriptors[G.CurrentTable - 1].set_le16(formats::TableDescriptorView::kCurrentRow,
                                                    static_cast<uint16_t>(sets.size()));
    G.LastKey = 0;
    ShowTable(0, 1, 0, 0, 0);
    if (G.LastKey == 27) {
      CloseTable();
      return;
    }
    B.SetNumber = G.TableRecord.le32s(formats::RowRecordView::kRowValue);
  }
  CloseTable();
  B.SetName = formats::SetName(B.SetNumber);
  B.ArchiveFile.Assign(FolderOn(static_cast<char>(G.BackupDrive)) + "\\" +
                       std::string(B.SetName.view()) + std::string(formats::kArchiveExtension));
  B.ArchiveFile.Reset(runtime::BackupBlockSize);
  if (platform::IoResult() != 0) {
    G.LastKey = 27;
    return;
  }
  G.LastKey = 13;
  if (!ReadSetHeader()) G.LastKey = 27;
}

void RunRestore() {
  platform::FileMode = kFileModeReadOnly;
  B.ProgressTotal = 0;
  B.ProgressCount = 0;
  G.OperationOk = 0;
  G.LastKey = 0;
  B.DriveNumber = static_cast<uint8_t>(G.BackupDrive - 64);
  (void)platform::IoResult();
  bool cancelled = !CheckBackupState();
  bool damaged = false;
  if (!cancelled) {
    ChooseBackupSet();
    cancelled = G.LastKey == 27;
  }
  bool busy = false;
  if (!cancelled) {
    runtime::ShowBusyCursor();
    busy = true;
    B.ProgressTotal = B.SetHeader.ProgressTotal();
    // The whole set is read and checked before the first data file is
    // touched; a set that is unreadable or not well-formed is not restored.
    std::string archive;
    formats::SetCheck check;
    if (!ReadArchive(archive) || !SetIsRestorable(archive, check)) {
      damaged = true;
      cancelled = true;
    } else {
      bool ok = true;
      for (const formats::SetMemberSummary& m : check.members) {
        if (!WriteMember(archive, m)) {
          ok = false;
          break;
        }
      }
      if (ok) G.OperationOk = 1;
    }
  }
  for (platform::TypedFile* f : {&B.ArchiveFile, &B.MemberFile, &B.SetHeaderFile})
    if (f->IsOpen()) f->Close();
  (void)platform::IoResult();
  if (busy) runtime::HideBusyCursor();

  if (G.OperationOk == 1) {
    ShowProgress(true);
    G.InfoTextParam = runtime::NumToStr(B.SetNumber, 0) + " von Laufwerk " +
                      std::string(1, static_cast<char>(G.BackupDrive));
    runtime::ShowInfo(texts::kInfoRestoreFinished, 0, 0);
  } else if (cancelled) {
    if (damaged) {
      G.InfoTextParam = std::string(B.SetName.view()) + " auf Laufwerk " +
                        std::string(1, static_cast<char>(G.BackupDrive));
      runtime::ShowInfo(texts::kInfoBackupSetDamaged, 0, 0);
    }
    runtime::ShowInfo(texts::kInfoRestoreCancelled, 0, 0);
  } else {
    runtime::ShowInfo(texts::kInfoRestoreFailed, texts::kHelpRestoreFailed, 0);
    platform::TypedFile master;
    master.Assign(std::string(runtime::DataFolder) + std::string(runtime::MasterFileName));
    master.Erase();
    (void)platform::IoResult();
  }
  platform::FileMode = kFileModeReadWrite;
}

}  // namespace backup
