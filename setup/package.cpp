// Unpacking the program package and copying the documents and the medium's
// backup set.
#include "setup/package.h"

#include <array>
#include <optional>
#include <string>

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

void ShowUnpackError(uint16_t step, int entry) {
  runtime::Log("Entpacken abgebrochen in Schritt " + std::to_string(step) + ", Code " +
               std::to_string(G.IoStatus) + ", Eintrag " + std::to_string(entry));
  std::string text = "Probleme bei der Installation;Fehler :";
  text += runtime::NumToStr(step, 0).view();
  text += "/";
  text += runtime::NumToStr(G.IoStatus, 0).view();
  // A damaged entry may hold fewer characters than its length says; other
  // control bytes of a damaged name are shown escaped, never raw.
  std::string name = Setup.PackageDirectory.Name(entry);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  text += formats::EscapeControlBytes(name);
  text += " Bitte wenden Sie sich an MERVAN";
  ui::MessageBox(text);
}

// Reads the entry's blocks and writes each to TargetFile once it has been
// read whole, so that nothing but package bytes reaches a target. Returns the
// failing step (0 = all blocks done); IoStatus holds the code; written counts
// the bytes written.
uint16_t CopyBlocks(int entry, uint64_t& written) {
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
    if (Setup.PackageBlockLength > 0) {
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

// A document that another program holds open keeps its earlier version.
bool IsDocumentInUse(std::string_view name, int32_t code) {
  return code == platform::kErrSharingViolation && name.find(".pdf") != std::string_view::npos;
}

// Writes one entry: its blocks go to a temporary file in the target's folder,
// which replaces the target once it is complete and on the disk. Returns the
// failing step (0 = written, or a document in use left as it was); IoStatus
// holds the code. A failure leaves the target as it was and no temporary
// file. The log learns what became of the entry.
uint16_t WriteEntry(int entry, const std::string& name) {
  uint64_t written = 0;
  const std::string temporary = runtime::TemporaryName(name);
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
  if (runtime::PutInPlace(temporary, name)) {
    runtime::Log("Programmdatei " + name + " geschrieben, " + std::to_string(written) + " Bytes");
    return 0;
  }
  if (IsDocumentInUse(name, G.IoStatus)) {
    runtime::Log("Programmdatei " + name + std::string(" übergangen (in Benutzung, Code 32)"_cp));
    G.IoStatus = 0;
    return 0;
  }
  return kStepCreateTarget;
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

  auto fail = [&] {
    ShowUnpackError(UnpackStep, EntryNumber);
    Setup.PackageDataFile.Close();
    runtime::CloseQuietly(Setup.PackageDirectoryFile);
    G.OperationOk = 0;
    runtime::HideBusyCursor();
  };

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

  // Nothing relies on a program file or a document being on the disk under
  // its name before all of them are (a run after a power cut writes them
  // again), so their folders are flushed together, before the backup set
  // is copied.
  platform::RenameBatch program_files;
  const int count = Setup.PackageDirectory.EntryCount();
  for (EntryNumber = 1; EntryNumber <= count; ++EntryNumber) {
    if (Setup.PackageDirectory.NameLength(EntryNumber) == 0) continue;
    const std::string name = Setup.PackageDirectory.Name(EntryNumber);
    SetStatus(name + " wird kopiert");
    runtime::Pause(10);

    if (uint16_t step = WriteEntry(EntryNumber, name)) {
      UnpackStep = step;
      return fail();
    }

    if (EntryNumber == 1) {
      runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
      if (G.OperationOk == 0) {
        Setup.PackageDataFile.Close();
        runtime::CloseQuietly(Setup.PackageDirectoryFile);
        runtime::HideBusyCursor();
        return;
      }
    }
  }

  Setup.PackageDataFile.Close();
  runtime::CloseQuietly(Setup.PackageDirectoryFile);
  G.OperationOk = 1;
  SetStatus("Alle Programmdateien erfolgreich kopiert");

  CopyDocuments();
  program_files.Flush();
  CopyMediumBackupSet();
  runtime::HideBusyCursor();
}

}  // namespace setup
