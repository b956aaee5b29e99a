// Unpacking the program package and copying the documents and the medium's
// backup set.
#include "setup/package.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1252.h"
#include "formats/backup_set_format.h"
#include "formats/installation_layout.h"
#include "formats/package_check.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/typed_file.h"
#include "runtime/error_words.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"
#include "setup/setupunit.h"
#include "setup/state.h"

namespace setup {

using runtime::G;

namespace {

void SetStatus(std::string_view text) {
  if (Setup.setupfrm != nullptr) Setup.setupfrm->Label5.SetCaption(text);
}

// The error message of the unpacking: the step, IoStatus and the name of
// the file at fault.
void ShowUnpackError(uint16_t step, std::string_view name) {
  std::string text = "Probleme bei der Installation;Fehler :";
  text += runtime::NumToStr(step, 0).view();
  text += "/";
  text += runtime::NumToStr(G.IoStatus, 0).view();
  text += formats::EscapeControlBytes(name);
  text += " Bitte wenden Sie sich an MERVAN";
  ui::MessageBox(text);
}

void ShowUnpackError(uint16_t step, int entry) {
  runtime::Log("Entpacken abgebrochen in Schritt " + std::to_string(step) + ", Code " +
               std::to_string(G.IoStatus) + ", Eintrag " + std::to_string(entry));
  // A damaged entry may hold fewer characters than its length says; other
  // control bytes of a damaged name are shown escaped, never raw.
  std::string name = Setup.PackageDirectory.Name(entry);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  ShowUnpackError(step, std::string_view(name));
}

// Reads the entry's blocks and writes each to TargetFile once it has been
// read whole, so that nothing but package bytes reaches a target; with write
// false the blocks are only read past. Returns the failing step (0 = all
// blocks done); IoStatus holds the code; written counts the bytes written.
uint16_t CopyBlocks(int entry, uint64_t& written, bool write = true) {
  const uint16_t blocks = Setup.PackageDirectory.BlockCount(entry);
  for (uint32_t b = 0; b < blocks; ++b) {
    std::array<uint8_t, 2> length{};
    uint32_t got = 0;
    Setup.PackageDataFile.BlockRead(length.data(), 2, &got);
    if (runtime::StoreIoResult() == 0 && got < 2) G.IoStatus = platform::kIoReadPastEnd;
    if (G.IoStatus != 0) return kStepReadBlocks;
    Setup.PackageBlockLength = base::GetLe16(length.data());
    if (Setup.PackageBlockLength > formats::kPackageBlockMax) {
      G.IoStatus = kInvalidPackageData;
      return kStepReadBlocks;
    }
    // The block is written from where the data file read it ahead; only
    // one that does not lie there whole is read into PackageBlockBuffer.
    const void* block = Setup.PackageDataFile.BlockReadView(Setup.PackageBlockBuffer.data(),
                                                            Setup.PackageBlockLength, &got);
    if (runtime::StoreIoResult() == 0 && got < Setup.PackageBlockLength)
      G.IoStatus = platform::kIoReadPastEnd;
    if (G.IoStatus != 0) return kStepReadBlocks;
    if (write && Setup.PackageBlockLength > 0) {
      uint32_t put = 0;
      Setup.TargetFile.BlockWrite(block, Setup.PackageBlockLength, &put);
      if (runtime::StoreIoResult() == 0 && put < Setup.PackageBlockLength)
        G.IoStatus = platform::kIoDiskWriteError;
      if (G.IoStatus != 0) return kStepWriteTarget;
      written += Setup.PackageBlockLength;
    }
  }
  return 0;
}

// ---- The program files, all or nothing ------------------------------------------------
//
// Every program file of the package is written under its temporary name
// (<target>.$$$) and takes its name only when all of them are complete, so
// that an installation leaves every program file old or every one new:
//   1. a note of the batch under way (UNPACK$$$ in the program folder) lists
//      every target and whether an earlier file of that name is there; it is
//      on the disk before the first file is written;
//   2. every file is written under its temporary name; a target another
//      program holds open is found before its file is written (the text
//      catalog of position 1 takes its name at once, since the start-up
//      check reads it from there);
//   3. each earlier file steps aside (<target>.ALT$$$) and the new one takes
//      its name; a failure puts every earlier file back and removes the new
//      files of targets that had none;
//   4. once the renames are on the disk, the note is renamed to UNPACKED$$$:
//      from here on the batch is done, and the files stepped aside and then
//      the note go.
// An unpacking that ends on the way (killed, power cut) is sorted out by the
// next one before it reads the package: with UNPACK$$$ every earlier file
// goes back, with UNPACKED$$$ the files stepped aside go. Targets never end
// in "$$$" (the package check refuses them), so none of these names is ever
// a target.

constexpr std::string_view kAsideSuffix = ".ALT$$$";
const std::string& BatchUnderWay() {
  static const std::string path = std::string(formats::kProgramFolder) + "\\UNPACK$$$";
  return path;
}
const std::string& BatchDone() {
  static const std::string path = std::string(formats::kProgramFolder) + "\\UNPACKED$$$";
  return path;
}

std::string AsideName(std::string_view target) {
  return std::string(target) + std::string(kAsideSuffix);
}

// One target of the batch. Entries that name the same file (as Windows
// resolves names) share one, spelt as the first of them; the last one
// written wins.
struct BatchFile {
  std::string target;
  std::string key;        // formats::NormalisedTarget of the target
  bool replaces = false;  // an earlier file of that name was there
  bool written = false;   // complete under its temporary name, not yet in place
  bool aside = false;     // the earlier file stepped aside
  int entry = 0;          // the position whose file it is (the last written)
};

// A failing step of the batch outside of an entry: the file and the code.
struct BatchFailure {
  std::string file;
  uint32_t code = 0;
  explicit operator bool() const { return code != 0; }
};

uint32_t Rename(const std::string& from, const std::string& to) {
  const uint32_t e = platform::RenameFile(from, to);
  platform::DiscardIoResult();
  return e;
}

// Deletes path; a file that is not there is no failure (and is not asked
// to be deleted).
uint32_t Remove(const std::string& path) {
  if (!platform::FileExists(path)) return 0;
  const uint32_t e = platform::DeleteFile(path);
  platform::DiscardIoResult();
  return e == platform::kErrFileNotFound || e == platform::kErrPathNotFound ? 0 : e;
}

// The targets of the checked directory in order; at[i] is the index of
// position i's target (-1 for an empty position).
std::vector<BatchFile> PlanBatch(std::array<int, formats::kPackageMaxEntries + 1>& at) {
  std::vector<BatchFile> batch;
  at.fill(-1);
  for (int i = 1; i <= Setup.PackageDirectory.EntryCount(); ++i) {
    if (Setup.PackageDirectory.NameLength(i) == 0) continue;
    const std::string name = Setup.PackageDirectory.Name(i);
    const std::string key = formats::NormalisedTarget(name);
    auto same =
        std::find_if(batch.begin(), batch.end(), [&](const BatchFile& f) { return f.key == key; });
    if (same == batch.end()) {
      batch.push_back(BatchFile{name, key, false, false, false, i});
      same = batch.end() - 1;
    }
    at[static_cast<size_t>(i)] = static_cast<int>(same - batch.begin());
  }
  return batch;
}

// The note's lines: "=" and the target for a target with an earlier file,
// "+" and the target for one without, then "*" closing a complete note.
constexpr char kReplaces = '=';
constexpr char kNew = '+';
constexpr std::string_view kNoteEnd = "*\n";
// The longest note: 30 lines of a flag, 60 characters and a line end, and
// its end. A longer file is no note of this program's.
constexpr size_t kNoteRoom = formats::kPackageMaxEntries * 62 + 2;

// Writes the note of the batch under way, on the disk before anything else
// of the batch. 0 or the code; a failure leaves no note.
uint32_t WriteBatchNote(std::vector<BatchFile>& batch) {
  std::string note;
  for (BatchFile& f : batch) {
    f.replaces = platform::FileExists(f.target);
    note += f.replaces ? kReplaces : kNew;
    note += f.target + "\n";
  }
  note += kNoteEnd;
  platform::TypedFile file;
  file.Assign(BatchUnderWay());
  file.Rewrite(1);
  uint32_t code = platform::IoResult();
  if (code == 0) {
    uint32_t put = 0;
    file.BlockWrite(note.data(), static_cast<uint32_t>(note.size()), &put);
    code = platform::IoResult();
    if (code == 0 && put < note.size()) code = platform::kErrDiskFull;
    if (code == 0) {
      if (!runtime::FinishTemporary(file)) code = static_cast<uint32_t>(G.IoStatus);
    } else {
      runtime::CloseQuietly(file);
    }
    if (code != 0) runtime::DiscardTemporary(BatchUnderWay());
  }
  return code;
}

// Reads a note a run left. complete is false when its end is missing: the
// run ended before its note was on the disk, so nothing was renamed yet.
// Lines that name no target the package check takes are passed over.
std::vector<BatchFile> ReadBatchNote(const std::string& path, bool& complete, uint32_t& code) {
  std::vector<BatchFile> batch;
  complete = false;
  platform::TypedFile file;
  file.Assign(path);
  file.Reset(1);
  code = platform::IoResult();
  if (code != 0) return batch;
  std::string note(kNoteRoom + 1, '\0');
  uint32_t got = 0;
  file.BlockRead(note.data(), static_cast<uint32_t>(note.size()), &got);
  code = platform::IoResult();
  runtime::CloseQuietly(file);
  if (code == platform::kIoReadPastEnd) code = 0;  // a short note is read whole
  if (code != 0) return batch;
  note.resize(got);
  if (got > kNoteRoom) return batch;
  complete = note.ends_with(kNoteEnd);
  for (size_t start = 0; start < note.size();) {
    const size_t end = note.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short
    const std::string_view line = std::string_view(note).substr(start, end - start);
    start = end + 1;
    if (line.size() < 2 || (line[0] != kReplaces && line[0] != kNew)) continue;
    const std::string_view target = line.substr(1);
    if (formats::InstallerRefuses(formats::CheckTargetName(target).fault)) continue;
    BatchFile f;
    f.target = std::string(target);
    f.key = formats::NormalisedTarget(target);
    f.replaces = line[0] == kReplaces;
    batch.push_back(std::move(f));
  }
  return batch;
}

// 32 when another program holds target open (or another code that keeps
// it from being replaced, such as a read-only file), 0 when it can be
// replaced or is not there: opening it for writing, as the system allows,
// finds out before the first rename.
uint32_t FindInUse(const std::string& target) {
  if (!platform::FileExists(target)) return 0;
  const uint8_t mode = platform::FileMode;
  platform::FileMode = 2;
  platform::TypedFile probe;
  probe.Assign(target);
  probe.Reset(1);
  const uint32_t code = platform::IoResult();
  platform::FileMode = mode;
  if (probe.IsOpen()) runtime::CloseQuietly(probe);
  platform::DiscardIoResult();
  return code;
}

// Writes one entry under the temporary name of its target. Returns the
// failing step (0 = written); IoStatus holds the code. A failure leaves no
// temporary file.
uint16_t WriteEntry(int entry, BatchFile& f) {
  uint64_t written = 0;
  const std::string temporary = runtime::TemporaryName(f.target);
  f.written = false;
  Setup.TargetFile.Assign(temporary);
  Setup.TargetFile.Rewrite(1);
  if (runtime::StoreIoResult() != 0) return kStepCreateTarget;
  Setup.TargetFile.ExpectSize(static_cast<int64_t>(Setup.EntrySizes[static_cast<size_t>(entry)]));
  uint16_t step = CopyBlocks(entry, written);
  if (step == 0) {
    // Written through to the disk before it takes the target's name.
    if (!runtime::FinishTemporary(Setup.TargetFile)) step = kStepWriteTarget;
  } else {
    runtime::CloseQuietly(Setup.TargetFile);
  }
  if (step != 0) {
    runtime::DiscardTemporary(temporary);
    return step;
  }
  f.written = true;
  f.entry = entry;
  runtime::Log("Programmdatei " + f.target + " geschrieben, " + std::to_string(written) + " Bytes");
  return 0;
}

// Puts a written file in place: the earlier file steps aside, the new one
// takes the name. 0 or the code of the failing rename.
uint32_t PutFileInPlace(BatchFile& f) {
  if (f.replaces && !f.aside) {
    const uint32_t e = Rename(f.target, AsideName(f.target));
    // An earlier file that has gone meanwhile needs no stepping aside.
    if (e != 0 && (e != platform::kErrFileNotFound || platform::FileExists(f.target))) return e;
    f.aside = e == 0;
  }
  if (const uint32_t e = Rename(runtime::TemporaryName(f.target), f.target)) return e;
  f.written = false;
  return 0;
}

// Puts every earlier file of the batch back and removes the new files of
// targets that had none, the last first, then every temporary file and the
// note; decided by the files alone, so that it serves an interrupted run as
// well. The first failure is returned, and the note then stays for the
// next run.
BatchFailure RollBack(const std::vector<BatchFile>& batch) {
  BatchFailure failure;
  for (auto f = batch.rbegin(); f != batch.rend(); ++f) {
    uint32_t e = 0;
    if (f->replaces) {
      if (platform::FileExists(AsideName(f->target))) e = Rename(AsideName(f->target), f->target);
    } else {
      e = Remove(f->target);
    }
    if (e != 0 && !failure) failure = {f->target, e};
  }
  for (const BatchFile& f : batch) {
    const uint32_t e = Remove(runtime::TemporaryName(f.target));
    if (e != 0 && !failure) failure = {f.target, e};
  }
  if (!failure) {
    if (const uint32_t e = Remove(BatchUnderWay())) failure = {BatchUnderWay(), e};
  }
  if (failure)
    runtime::Log(std::string("Programmdateien nicht zurückgesetzt: "_cp) + failure.file +
                 ", Code " + std::to_string(failure.code));
  return failure;
}

// The batch is done: the earlier files stepped aside go, and then the note.
// What cannot be removed now stays for the next run, the note with it.
BatchFailure RemoveStepAside(const std::vector<BatchFile>& batch) {
  BatchFailure failure;
  for (const BatchFile& f : batch) {
    uint32_t e = Remove(AsideName(f.target));
    if (e == 0) e = Remove(runtime::TemporaryName(f.target));
    if (e != 0 && !failure) failure = {f.target, e};
  }
  if (!failure) {
    if (const uint32_t e = Remove(BatchDone())) failure = {BatchDone(), e};
  }
  if (failure)
    runtime::Log("Alte Programmdateien nicht entfernt: " + failure.file + ", Code " +
                 std::to_string(failure.code));
  return failure;
}

// Sorts out what an interrupted unpacking left, before anything else is
// read or written: a batch under way is rolled back, a batch done loses the
// files stepped aside. A failure stops the installation, since a new batch
// over the leftovers of an old one could no longer tell them apart.
BatchFailure RecoverInterruptedBatch() {
  if (platform::FileExists(BatchDone())) {
    bool complete = false;
    uint32_t code = 0;
    const std::vector<BatchFile> done = ReadBatchNote(BatchDone(), complete, code);
    if (code != 0) return {BatchDone(), code};
    runtime::Log("Abgeschlossenes Entpacken eines früheren Laufs aufgeräumt"_cp);
    if (BatchFailure f = RemoveStepAside(done)) return f;
  }
  if (platform::FileExists(BatchUnderWay())) {
    bool complete = false;
    uint32_t code = 0;
    std::vector<BatchFile> under_way = ReadBatchNote(BatchUnderWay(), complete, code);
    if (code != 0) return {BatchUnderWay(), code};
    runtime::Log("Unterbrochenes Entpacken eines früheren Laufs zurückgesetzt"_cp);
    // A note without its end was written when nothing had been renamed:
    // only temporary files can be there.
    if (!complete)
      for (BatchFile& f : under_way) f.replaces = true;
    if (BatchFailure f = RollBack(under_way)) return f;
  }
  return {};
}

// A document that another program holds open keeps its earlier version.
bool IsDocumentInUse(std::string_view name, uint32_t code) {
  return code == platform::kErrSharingViolation && name.find(".pdf") != std::string_view::npos;
}

// The data file as the package checker reads it: positioned reads of the
// block lengths through PackageDataFile.
class DataFileSource : public formats::PackageDataSource {
 public:
  int32_t ReadAt(uint64_t offset, uint8_t* out, size_t n, size_t* got) override {
    uint32_t read = 0;
    Setup.PackageDataFile.Seek(static_cast<int64_t>(offset));
    Setup.PackageDataFile.BlockRead(out, static_cast<uint32_t>(n), &read);
    *got = read;
    return static_cast<int32_t>(platform::IoResult());
  }
};

// Checks the directory and walks the block headers of every entry before
// anything is written: a package with an unsafe name or a damaged data file
// (a block longer than 16384 bytes, or a file that ends inside an entry's
// blocks) is refused while every target, including the files of an earlier
// installation, is still untouched. Returns 0, or the step that failed with
// EntryNumber set to the entry at fault; IoStatus holds the code.
uint16_t CheckPackage(int& EntryNumber) {
  const formats::PackageCheck directory = formats::CheckPackageDirectory(Setup.PackageDirectory);
  if (!directory.ok()) {
    EntryNumber = directory.position;
    G.IoStatus = kInvalidPackageData;
    return kStepBadDirectory;
  }
  const int64_t size = Setup.PackageDataFile.FileSize();
  runtime::StoreIoResult();
  if (G.IoStatus != 0) {
    EntryNumber = 1;
    return kStepReadBlocks;
  }
  DataFileSource source;
  const formats::PackageCheck check =
      formats::CheckPackage(Setup.PackageDirectory, static_cast<uint64_t>(size), source);
  if (!check.ok()) {
    EntryNumber = check.position;
    switch (check.fault) {
      case formats::PackageFault::kReadError:
        G.IoStatus = check.code;
        break;
      case formats::PackageFault::kDataEndsBeforeBlock:
      case formats::PackageFault::kDataEndsInsideBlock:
        G.IoStatus = platform::kIoReadPastEnd;
        break;
      default:
        G.IoStatus = kInvalidPackageData;
        break;
    }
    return kStepReadBlocks;
  }
  Setup.EntrySizes.fill(0);
  for (const formats::PackageItem& item : check.items)
    if (item.position > 0 && static_cast<size_t>(item.position) < Setup.EntrySizes.size())
      Setup.EntrySizes[static_cast<size_t>(item.position)] = item.size;
  Setup.PackageDataFile.Seek(0);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) {
    EntryNumber = 1;
    return kStepReadBlocks;
  }
  return 0;
}

void CopyDocuments() {
  const std::string folder(Setup.SetupFolder.view());
  for (const std::string& name : formats::DocumentNames()) {
    const std::string target = formats::ProgramFilePath(name);
    if (runtime::CopyWholeFile(folder + name, target)) {
      runtime::Log("Dokument " + target + " kopiert");
    } else {
      runtime::Log("Dokument " + target + " nicht kopiert, Code " + std::to_string(G.IoStatus));
    }
  }
}

// ---- The medium's backup set on drive C ----------------------------------------------
//
// Set 0 of the medium goes to C:\ZEROV-IZIRIDIV as the backup run writes a
// set, under the same names, so that the leftovers of an interrupted copy
// mean the same to this program and to the next backup onto drive C:
//   1. the archive, then the header, are copied whole under the names of a
//      set in work (TMP00000) and written through to the disk;
//   2. an earlier set 0 steps aside to the ALT00000 names, archive first;
//   3. the new files take the set's names, archive first;
//   4. the earlier set is deleted, archive first.
// The set on drive C is thus the earlier one or the new one, never a new
// archive beside an earlier header. A failure after step 1 puts the earlier
// set back (RecoverSetZero); what an interrupted installation left is sorted
// out the same way by the next one, before it copies anything.

constexpr int kSetZero = 0;
enum SetNames { kUnderSetName = 0, kInWork = 1, kSteppedAside = 2 };
constexpr std::array<std::string_view, 3> kSetNamePrefixes = {
    formats::kSetPrefix, formats::kTemporarySetPrefix, formats::kReplacedSetPrefix};
constexpr std::array<std::string_view, 2> kSetParts = {formats::kArchiveExtension,
                                                       formats::kSetHeaderExtension};
enum SetPart { kArchive = 0, kHeader = 1 };

// The file name of one part of set 0 under one kind of name: URT00000.001.
std::string SetFileName(SetNames names, SetPart part) {
  return formats::SetNameWithPrefix(kSetNamePrefixes[names], kSetZero) +
         std::string(kSetParts[part]);
}

std::string OnDriveC(std::string_view file_name) {
  return formats::BackupFilePath('C', file_name);
}

std::string SetFileOnC(SetNames names, SetPart part) {
  return OnDriveC(SetFileName(names, part));
}

// A failure of the copy: the file of the set it concerns and the code.
struct SetCopyFailure {
  std::string file;
  uint32_t code = 0;
  explicit operator bool() const { return code != 0; }
};

// Which files of set 0 there are on drive C, [names][part].
using SetFiles = std::array<std::array<bool, 2>, 3>;

SetFiles FindSetZero() {
  SetFiles has{};
  for (int names = 0; names < 3; ++names)
    for (int part = 0; part < 2; ++part)
      has[names][part] = platform::FileExists(
          SetFileOnC(static_cast<SetNames>(names), static_cast<SetPart>(part)));
  return has;
}

// Brings the files of set 0 on drive C back to a set under its own names and
// nothing else, one step at a time, each step decided by the files alone, so
// that an interruption anywhere is continued by the next call:
// - files stepped aside mean a replacement under way: when both new files
//   have taken the set's names and none is left in work, the replacement is
//   complete and the earlier files go; otherwise the new files go (those in
//   work first) and the earlier set takes its names again, header first when
//   it stepped aside whole;
// - without files stepped aside, a header in work beside an archive under the
//   set's name (and no archive in work, no header under the set's name) is a
//   new set whose archive alone took its name: the archive goes;
// - files in work go, the header first.
// The temporary names of earlier versions of this copy (URT00000.W01.$$$ and
// URT00000.001.$$$, with the earlier archive as ALT00000.001 while the
// header had not been moved) are cleared first. Returns the first failing
// step, or no failure.
SetCopyFailure RecoverSetZero() {
  const std::string old_header = runtime::TemporaryName(SetFileOnC(kUnderSetName, kHeader));
  const std::string old_archive = runtime::TemporaryName(SetFileOnC(kUnderSetName, kArchive));
  auto remove = [](const std::string& path, std::string_view file) -> SetCopyFailure {
    const uint32_t e = platform::DeleteFile(path);
    platform::DiscardIoResult();
    if (e != 0 && e != platform::kErrFileNotFound && e != platform::kErrPathNotFound)
      return {std::string(file), e};
    return {};
  };
  auto put_back = [](SetPart part) -> SetCopyFailure {
    const uint32_t e =
        platform::RenameFile(SetFileOnC(kSteppedAside, part), SetFileOnC(kUnderSetName, part));
    platform::DiscardIoResult();
    if (e != 0) return {SetFileName(kUnderSetName, part), e};
    return {};
  };
  if (platform::FileExists(old_header)) {
    // An earlier version's copy that stopped before the new header took its
    // name: the earlier archive goes back over a new one.
    const SetFiles has = FindSetZero();
    if (has[kSteppedAside][kArchive] && !has[kSteppedAside][kHeader] && !has[kInWork][kHeader])
      if (SetCopyFailure f = put_back(kArchive)) return f;
    if (SetCopyFailure f = remove(old_header, SetFileName(kUnderSetName, kHeader))) return f;
  }
  if (platform::FileExists(old_archive))
    if (SetCopyFailure f = remove(old_archive, SetFileName(kUnderSetName, kArchive))) return f;

  for (int guard = 0; guard < 8; ++guard) {
    const SetFiles has = FindSetZero();
    const auto& set = has[kUnderSetName];
    const auto& work = has[kInWork];
    const auto& aside = has[kSteppedAside];
    SetCopyFailure f;
    if (aside[kArchive] || aside[kHeader]) {
      if (set[kArchive] && set[kHeader] && !work[kArchive] && !work[kHeader]) {
        const SetPart part = aside[kArchive] ? kArchive : kHeader;
        f = remove(SetFileOnC(kSteppedAside, part), SetFileName(kSteppedAside, part));
      } else if (work[kHeader]) {
        f = remove(SetFileOnC(kInWork, kHeader), SetFileName(kInWork, kHeader));
      } else if (work[kArchive]) {
        f = remove(SetFileOnC(kInWork, kArchive), SetFileName(kInWork, kArchive));
      } else if (aside[kHeader]) {
        if (set[kArchive]) {
          f = remove(SetFileOnC(kUnderSetName, kArchive), SetFileName(kUnderSetName, kArchive));
        } else if (set[kHeader]) {
          f = remove(SetFileOnC(kUnderSetName, kHeader), SetFileName(kUnderSetName, kHeader));
        } else {
          f = put_back(kHeader);
        }
      } else {
        // The earlier archive alone stepped aside, and the header under the
        // set's name (if any) is still the earlier one: it goes back in one
        // step, over a new archive if there is one.
        f = put_back(kArchive);
      }
    } else if (work[kHeader] && !work[kArchive] && set[kArchive] && !set[kHeader]) {
      f = remove(SetFileOnC(kUnderSetName, kArchive), SetFileName(kUnderSetName, kArchive));
    } else if (work[kHeader]) {
      f = remove(SetFileOnC(kInWork, kHeader), SetFileName(kInWork, kHeader));
    } else if (work[kArchive]) {
      f = remove(SetFileOnC(kInWork, kArchive), SetFileName(kInWork, kArchive));
    } else {
      return {};
    }
    if (f) return f;
  }
  return {SetFileName(kUnderSetName, kHeader), platform::kErrAccessDenied};
}

// The copy keeps the date of the medium's file. The date of a set is its
// archive's time: the list of sets orders by it and preselects the newest,
// so a copy dated by the installation would put the medium's sample set
// ahead of every set the club made before. A date that cannot be kept is
// no failure of the copy.
void KeepDate(const std::string& source, const std::string& target) {
  platform::FileTime time;
  uint32_t e = platform::GetFileTime(source, time);
  if (e == 0) e = platform::SetFileTime(target, time);
  platform::DiscardIoResult();
  if (e != 0)
    runtime::Log("Datum von " + target + std::string(" nicht übernommen, Code "_cp) +
                 std::to_string(e));
}

// Copies source whole to the file target, written through to the disk; 0 or
// the code of the failure (a full disk is 112, also when the space test
// finds too little room on drive C). A failed copy leaves no target.
uint32_t CopySetFile(const std::string& source, const std::string& target) {
  platform::TypedFile from;
  platform::TypedFile to;
  from.Assign(source);
  from.Reset(1);
  uint32_t code = platform::IoResult();
  if (code != 0) return code;
  const auto size = static_cast<uint64_t>(from.FileSize());
  code = platform::IoResult();
  // The space test looks at drive C, where the set goes. A drive that does
  // not answer the question gives its own code when the file is created.
  const std::optional<uint64_t> free_bytes = platform::GetDiskFreeSpace("C");
  if (code == 0 && free_bytes && *free_bytes < size + 4096) code = platform::kErrDiskFull;
  if (code == 0) {
    to.Assign(target);
    to.Rewrite(1);
    code = platform::IoResult();
    if (code == 0) to.ExpectSize(static_cast<int64_t>(size));
  }
  if (code == 0) {
    std::array<uint8_t, 4096> buffer{};
    for (;;) {
      const bool at_end = from.Eof();
      code = platform::IoResult();
      if (code != 0 || at_end) break;
      uint32_t got = 0;
      from.BlockRead(buffer.data(), buffer.size(), &got);
      code = platform::IoResult();
      if (code == 0 && got == 0) code = platform::kIoReadPastEnd;
      if (code != 0) break;
      uint32_t put = 0;
      to.BlockWrite(buffer.data(), got, &put);
      code = platform::IoResult();
      if (code == 0 && put < got) code = platform::kErrDiskFull;  // the disk took less
      if (code != 0) break;
    }
    if (code == 0) {
      if (!runtime::FinishTemporary(to)) code = static_cast<uint32_t>(G.IoStatus);
    } else {
      runtime::CloseQuietly(to);
    }
    if (code != 0) runtime::DiscardTemporary(target);
  }
  runtime::CloseQuietly(from);
  if (code == 0) KeepDate(source, target);
  return code;
}

// Steps 2 to 4 with both new files complete in work; a failure puts the
// earlier set back.
SetCopyFailure PutSetZeroInPlace() {
  SetCopyFailure failure;
  for (const SetPart part : {kArchive, kHeader}) {
    const uint32_t e =
        platform::RenameFile(SetFileOnC(kUnderSetName, part), SetFileOnC(kSteppedAside, part));
    platform::DiscardIoResult();
    // Only a file that is not there needs no moving.
    if (e != 0 && (e != platform::kErrFileNotFound ||
                   platform::FileExists(SetFileOnC(kUnderSetName, part)))) {
      failure = {SetFileName(kUnderSetName, part), e};
      break;
    }
  }
  for (const SetPart part : {kArchive, kHeader}) {
    if (failure) continue;
    const uint32_t e =
        platform::RenameFile(SetFileOnC(kInWork, part), SetFileOnC(kUnderSetName, part));
    platform::DiscardIoResult();
    if (e != 0) failure = {SetFileName(kUnderSetName, part), e};
  }
  // Undone, or the earlier files removed: either way the files stepped aside
  // are sorted out by the same rules as after an interruption. The new set
  // in place is copied, whatever then fails; files that cannot be removed
  // now are left for the next installation (or the next backup onto C).
  (void)RecoverSetZero();
  return failure;
}

// A medium whose set has no archive (the medium is incomplete; that alone is
// not reported): its header alone becomes set 0 on drive C, and an earlier
// archive does not stay beside a header it does not belong to. The header
// is copied in work first; the earlier archive is deleted only then, and the
// header takes its name last. Whatever an interruption leaves is no mix of an
// earlier archive and a new header: at worst the earlier header alone, a set
// that cannot be read back, as the new one cannot either.
SetCopyFailure PutHeaderAloneInPlace(const std::string& header_source) {
  if (const uint32_t e = CopySetFile(header_source, SetFileOnC(kInWork, kHeader)))
    return {SetFileName(kUnderSetName, kHeader), e};
  SetCopyFailure failure;
  uint32_t e = platform::DeleteFile(SetFileOnC(kUnderSetName, kArchive));
  platform::DiscardIoResult();
  if (e != 0 && e != platform::kErrFileNotFound) {
    failure = {SetFileName(kUnderSetName, kArchive), e};
  } else {
    e = platform::RenameFile(SetFileOnC(kInWork, kHeader), SetFileOnC(kUnderSetName, kHeader));
    platform::DiscardIoResult();
    if (e != 0) failure = {SetFileName(kUnderSetName, kHeader), e};
  }
  if (failure) runtime::DiscardTemporary(SetFileOnC(kInWork, kHeader));
  return failure;
}

// The copy of the medium's set 0 failed: a plain message naming the file, the
// drive and the code with its words; the installation goes on.
void ReportSetCopyFailure(const SetCopyFailure& f) {
  runtime::Log("Datensicherung des Mediums nicht kopiert: " + f.file + ", Code " +
               std::to_string(f.code));
  std::string text =
      "Die Datensicherung " + f.file + " konnte nicht nach Laufwerk C: kopiert werden (";
  text += runtime::ErrorText(f.code);
  text += ").";
  ui::MessageBox(text);
}

void CopyMediumBackupSet() {
  const std::string folder(Setup.SetupFolder.view());
  const std::string header_source = folder + SetFileName(kUnderSetName, kHeader);
  const std::string archive_source = folder + SetFileName(kUnderSetName, kArchive);
  // What an interrupted copy of an earlier installation left is sorted out
  // first, whether or not this medium brings a set.
  const SetCopyFailure recovered = RecoverSetZero();
  if (!platform::FileExists(base::Cut(header_source, 255))) {
    runtime::Log("Keine Datensicherung auf dem Medium");
    return;
  }
  (void)platform::CreateDirectory(formats::BackupFolderOn('c'));
  platform::DiscardIoResult();
  if (recovered) return ReportSetCopyFailure(recovered);
  if (!platform::FileExists(base::Cut(archive_source, 255))) {
    if (const SetCopyFailure f = PutHeaderAloneInPlace(header_source)) ReportSetCopyFailure(f);
    return;
  }
  if (const uint32_t e = CopySetFile(archive_source, SetFileOnC(kInWork, kArchive)))
    return ReportSetCopyFailure({SetFileName(kUnderSetName, kArchive), e});
  if (const uint32_t e = CopySetFile(header_source, SetFileOnC(kInWork, kHeader))) {
    runtime::DiscardTemporary(SetFileOnC(kInWork, kArchive));
    return ReportSetCopyFailure({SetFileName(kUnderSetName, kHeader), e});
  }
  if (const SetCopyFailure f = PutSetZeroInPlace()) return ReportSetCopyFailure(f);
  runtime::Log("Datensicherung des Mediums nach C:" + std::string(runtime::BackupFolderName) +
               " kopiert");
}

}  // namespace

void UnpackPackage() {
  runtime::ShowBusyCursor();
  int EntryNumber = 1;
  uint16_t UnpackStep = 0;
  G.OperationOk = 0;
  // The installer's own file operations read without asking for write access.
  platform::FileMode = 0;

  auto close_package = [] {
    Setup.PackageDataFile.Close();
    runtime::CloseQuietly(Setup.PackageDirectoryFile);
  };
  auto fail = [&] {
    ShowUnpackError(UnpackStep, EntryNumber);
    close_package();
    G.OperationOk = 0;
    runtime::HideBusyCursor();
  };

  // What an interrupted unpacking of an earlier run left is put right first.
  if (const BatchFailure f = RecoverInterruptedBatch()) {
    G.IoStatus = static_cast<int32_t>(f.code);
    ShowUnpackError(kStepCreateTarget, f.file);
    G.OperationOk = 0;
    runtime::HideBusyCursor();
    return;
  }

  UnpackStep = kStepOpenData;
  Setup.PackageDataFile.Assign(Setup.SetupFolder + formats::kPackageDataName);
  Setup.PackageDataFile.Reset(1);
  if (runtime::StoreIoResult() != 0) return fail();

  UnpackStep = kStepOpenDirectory;
  Setup.PackageDirectoryFile.Assign(Setup.SetupFolder + formats::kPackageDirectoryName);
  Setup.PackageDirectoryFile.Reset(formats::kPackageDirectorySize);
  if (runtime::StoreIoResult() != 0) return fail();

  UnpackStep = kStepReadDirectory;
  Setup.PackageDirectoryFile.Read(Setup.PackageDirectory.data());
  if (runtime::StoreIoResult() != 0) return fail();

  if (uint16_t step = CheckPackage(EntryNumber)) {
    UnpackStep = step;
    return fail();
  }

  std::array<int, formats::kPackageMaxEntries + 1> target_of{};
  std::vector<BatchFile> batch = PlanBatch(target_of);
  if (!batch.empty()) {
    if (const uint32_t e = WriteBatchNote(batch)) {
      G.IoStatus = static_cast<int32_t>(e);
      UnpackStep = kStepCreateTarget;
      EntryNumber = batch.front().entry;
      return fail();
    }
  }

  // Every file of the batch back as it was, then the error. The text
  // catalog, open since the start-up check, is closed for that and loaded
  // again from what is then in place.
  auto roll_back = [&] {
    const int32_t code = G.IoStatus;
    const bool catalog_open = runtime::R.CatalogFile.IsOpen();
    if (catalog_open) runtime::CloseQuietly(runtime::R.CatalogFile);
    (void)RollBack(batch);
    if (catalog_open) {
      runtime::LoadTextCatalog(formats::kCatalogFolder);
      // No catalog any more (there was none before): texts asked for later
      // stay empty rather than stop the program.
      if (runtime::R.TextFound == 0) G.ReportTextErrors = 0;
    }
    G.IoStatus = code;
  };
  auto roll_back_and_fail = [&] {
    roll_back();
    fail();
  };

  // The renames of the batch reach the disk together, before it is done.
  platform::RenameBatch renames;
  const int count = Setup.PackageDirectory.EntryCount();
  for (EntryNumber = 1; EntryNumber <= count; ++EntryNumber) {
    if (Setup.PackageDirectory.NameLength(EntryNumber) == 0) continue;
    const std::string name = Setup.PackageDirectory.Name(EntryNumber);
    BatchFile& file = batch[static_cast<size_t>(target_of[static_cast<size_t>(EntryNumber)])];
    SetStatus(name + " wird kopiert");
    runtime::Pause(10);

    UnpackStep = kStepCreateTarget;
    if (const uint32_t in_use = FindInUse(file.target)) {
      G.IoStatus = static_cast<int32_t>(in_use);
      if (!IsDocumentInUse(name, in_use)) return roll_back_and_fail();
      runtime::Log("Programmdatei " + name + std::string(" übergangen (in Benutzung, Code 32)"_cp));
      G.IoStatus = 0;
      uint64_t none = 0;
      if (uint16_t step = CopyBlocks(EntryNumber, none, false)) {
        UnpackStep = step;
        return roll_back_and_fail();
      }
    } else if (uint16_t step = WriteEntry(EntryNumber, file)) {
      UnpackStep = step;
      return roll_back_and_fail();
    }

    if (EntryNumber == 1) {
      // The start-up check reads the catalog under its own name.
      if (file.written) {
        if (const uint32_t e = PutFileInPlace(file)) {
          G.IoStatus = static_cast<int32_t>(e);
          UnpackStep = kStepCreateTarget;
          return roll_back_and_fail();
        }
      }
      runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
      if (G.OperationOk == 0) {
        // The start-up check has said why; the earlier files come back.
        roll_back();
        close_package();
        runtime::HideBusyCursor();
        return;
      }
    }
  }

  for (BatchFile& file : batch) {
    if (!file.written) continue;
    if (const uint32_t e = PutFileInPlace(file)) {
      // A document found in use only now is passed over, as long as its
      // earlier version is still under its name.
      if (IsDocumentInUse(file.target, e) && !file.aside) {
        runtime::Log("Programmdatei " + file.target +
                     std::string(" übergangen (in Benutzung, Code 32)"_cp));
        runtime::DiscardTemporary(runtime::TemporaryName(file.target));
        file.written = false;
        continue;
      }
      G.IoStatus = static_cast<int32_t>(e);
      UnpackStep = kStepCreateTarget;
      EntryNumber = file.entry;
      return roll_back_and_fail();
    }
  }
  renames.Flush();
  if (!batch.empty()) {
    // Every new file is in place and on the disk: the batch is done.
    if (const uint32_t e = Rename(BatchUnderWay(), BatchDone())) {
      G.IoStatus = static_cast<int32_t>(e);
      UnpackStep = kStepCreateTarget;
      EntryNumber = batch.back().entry;
      return roll_back_and_fail();
    }
    (void)RemoveStepAside(batch);
  }

  close_package();
  G.OperationOk = 1;
  SetStatus("Alle Programmdateien erfolgreich kopiert");

  // Nothing relies on a document being on the disk under its name before
  // all of them are (a run after a power cut copies them again), so their
  // folder is flushed once, before the backup set is copied.
  platform::RenameBatch documents;
  CopyDocuments();
  documents.Flush();
  CopyMediumBackupSet();
  runtime::HideBusyCursor();
}

}  // namespace setup
