// Unpacking the program package and copying the documents and the medium's
// backup set.
#include "setup/package.h"

#include <array>
#include <string>

#include "base/cp1252.h"
#include "formats/package_check.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "setup/setupunit.h"

namespace setup {

using runtime::G;

namespace {

// Files and buffers of the unpacking; they live for the whole run.
platform::TypedFile PackageDirectoryFile;
platform::TypedFile PackageDataFile;
platform::TypedFile TargetFile;
formats::PackageDirectoryView PackageDirectory;
uint16_t PackageBlockLength = 0;
std::array<uint8_t, formats::kPackageBlockMax> PackageBlockBuffer{};

void SetStatus(std::string_view text) {
  if (setupfrm != nullptr) setupfrm->Label5.SetCaption(text);
}

void ShowUnpackError(uint16_t step, int entry) {
  std::string text = "Probleme bei der Installation;Fehler :";
  text += runtime::NumToStr(step, 0).view();
  text += "/";
  text += runtime::NumToStr(G.IoStatus, 0).view();
  // A damaged entry may hold fewer characters than its length says; other
  // control bytes of a damaged name are shown escaped, never raw.
  std::string name = PackageDirectory.Name(entry);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  text += formats::EscapeControlBytes(name);
  text += " Bitte wenden Sie sich an MERVAN";
  ui::MessageBox(text);
}

// Reads the entry's blocks and writes each to TargetFile once it has been
// read whole, so that nothing but package bytes reaches a target. Returns the
// failing step (0 = all blocks done); IoStatus holds the code.
uint16_t CopyBlocks(int entry) {
  const uint16_t blocks = PackageDirectory.BlockCount(entry);
  for (uint32_t b = 0; b < blocks; ++b) {
    std::array<uint8_t, 2> length{};
    uint32_t got = 0;
    PackageDataFile.BlockRead(length.data(), 2, &got);
    if (runtime::StoreIoResult() == 0 && got < 2) G.IoStatus = platform::kIoReadPastEnd;
    if (G.IoStatus != 0) return kStepReadBlocks;
    PackageBlockLength = base::GetLe16(length.data());
    if (PackageBlockLength > formats::kPackageBlockMax) {
      G.IoStatus = kInvalidPackageData;
      return kStepReadBlocks;
    }
    PackageDataFile.BlockRead(PackageBlockBuffer.data(), PackageBlockLength, &got);
    if (runtime::StoreIoResult() == 0 && got < PackageBlockLength)
      G.IoStatus = platform::kIoReadPastEnd;
    if (G.IoStatus != 0) return kStepReadBlocks;
    if (PackageBlockLength > 0) {
      uint32_t put = 0;
      TargetFile.BlockWrite(PackageBlockBuffer.data(), PackageBlockLength, &put);
      if (runtime::StoreIoResult() == 0 && put < PackageBlockLength)
        G.IoStatus = platform::kIoDiskWriteError;
      if (G.IoStatus != 0) return kStepWriteTarget;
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
// file.
uint16_t WriteEntry(int entry, const std::string& name) {
  const std::string temporary = runtime::TemporaryName(name);
  TargetFile.Assign(temporary);
  TargetFile.Rewrite(1);
  if (runtime::StoreIoResult() != 0) return kStepCreateTarget;
  uint16_t step = CopyBlocks(entry);
  if (step == 0) {
    // Written through to the disk before it takes the target's name.
    if (!runtime::FinishTemporary(TargetFile)) step = kStepWriteTarget;
  } else {
    TargetFile.Close();
    (void)platform::IoResult();
  }
  if (step != 0) {
    runtime::DiscardTemporary(temporary);
    return step;
  }
  if (runtime::PutInPlace(temporary, name)) return 0;
  if (IsDocumentInUse(name, G.IoStatus)) {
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
    PackageDataFile.Seek(static_cast<int64_t>(offset));
    PackageDataFile.BlockRead(out, static_cast<uint32_t>(n), &read);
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
  const formats::PackageCheck directory = formats::CheckPackageDirectory(PackageDirectory);
  if (!directory.ok()) {
    EntryNumber = directory.position;
    G.IoStatus = kInvalidPackageData;
    return kStepBadDirectory;
  }
  const int64_t size = PackageDataFile.FileSize();
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  if (G.IoStatus != 0) {
    EntryNumber = 1;
    return kStepReadBlocks;
  }
  DataFileSource source;
  const formats::PackageCheck check =
      formats::CheckPackage(PackageDirectory, static_cast<uint64_t>(size), source);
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
  PackageDataFile.Seek(0);
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  if (G.IoStatus != 0) {
    EntryNumber = 1;
    return kStepReadBlocks;
  }
  return 0;
}

void CopyDocuments() {
  const std::string folder(SetupFolder.view());
  const std::string program(runtime::ProgramName);
  const std::string documents[4] = {
      program + "-Handbuch.pdf",
      "Informationen zu " + program + "-Demo.pdf",
      "Ratgeber für Vereinsbuchführung.pdf"_cp,
      "Struktur des Kontenrahmens.pdf",
  };
  for (const std::string& name : documents)
    (void)runtime::CopyWholeFile(folder + name, "\\DIVEVAVOR\\" + name);
}

void CopyMediumBackupSet() {
  const std::string folder(SetupFolder.view());
  const std::string set = std::string(runtime::BackupPrefix) + "00000";
  if (!platform::FileExists(base::Cut(folder + set + ".W01", 255))) return;
  (void)platform::CreateDirectory("c:\\" + std::string(runtime::BackupFolderName));
  const std::string target = "C:\\" + std::string(runtime::BackupFolderName) + "\\" + set;
  // The header and the archive belong together: both are copied before
  // either replaces an earlier set of that number, and the earlier archive
  // steps aside (under a name the set list never shows) until the new header
  // is in place too, so that a failure in between puts it back.
  if (!platform::FileExists(base::Cut(folder + set + ".001", 255))) {
    // A medium whose set has no archive: its header is copied alone.
    (void)runtime::CopyWholeFile(folder + set + ".W01", target + ".W01");
    return;
  }
  std::string header, archive;
  const bool copied = runtime::CopyToTemporary(folder + set + ".W01", target + ".W01", header) &&
                      runtime::CopyToTemporary(folder + set + ".001", target + ".001", archive);
  if (!copied) {
    if (!header.empty()) runtime::DiscardTemporary(header);
    if (!archive.empty()) runtime::DiscardTemporary(archive);
    (void)platform::IoResult();
    return;
  }
  const std::string archive_target = target + ".001";
  const std::string earlier = "C:\\" + std::string(runtime::BackupFolderName) + "\\ALT00000.001";
  const bool had_earlier = platform::FileExists(archive_target);
  if (had_earlier && platform::RenameFile(archive_target, earlier) != 0) {
    runtime::DiscardTemporary(header);
    runtime::DiscardTemporary(archive);
  } else if (!runtime::PutInPlace(archive, archive_target)) {
    if (had_earlier) (void)platform::RenameFile(earlier, archive_target);
    runtime::DiscardTemporary(header);
  } else if (!runtime::PutInPlace(header, target + ".W01")) {
    (void)platform::DeleteFile(archive_target);
    if (had_earlier) (void)platform::RenameFile(earlier, archive_target);
  } else if (had_earlier) {
    (void)platform::DeleteFile(earlier);
  }
  (void)platform::IoResult();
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
    PackageDataFile.Close();
    PackageDirectoryFile.Close();
    (void)platform::IoResult();
    G.OperationOk = 0;
    runtime::HideBusyCursor();
  };

  UnpackStep = kStepOpenData;
  PackageDataFile.Assign(SetupFolder + formats::kPackageDataName);
  PackageDataFile.Reset(1);
  if (runtime::StoreIoResult() != 0) return fail();

  UnpackStep = kStepOpenDirectory;
  PackageDirectoryFile.Assign(SetupFolder + formats::kPackageDirectoryName);
  PackageDirectoryFile.Reset(formats::kPackageDirectorySize);
  if (runtime::StoreIoResult() != 0) return fail();

  UnpackStep = kStepReadDirectory;
  PackageDirectoryFile.Read(PackageDirectory.data());
  if (runtime::StoreIoResult() != 0) return fail();

  if (uint16_t step = CheckPackage(EntryNumber)) {
    UnpackStep = step;
    return fail();
  }

  const int count = PackageDirectory.EntryCount();
  for (EntryNumber = 1; EntryNumber <= count; ++EntryNumber) {
    if (PackageDirectory.NameLength(EntryNumber) == 0) continue;
    const std::string name = PackageDirectory.Name(EntryNumber);
    SetStatus(name + " wird kopiert");
    runtime::Pause(10);

    if (uint16_t step = WriteEntry(EntryNumber, name)) {
      UnpackStep = step;
      return fail();
    }

    if (EntryNumber == 1) {
      runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
      if (G.OperationOk == 0) {
        PackageDataFile.Close();
        PackageDirectoryFile.Close();
        (void)platform::IoResult();
        runtime::HideBusyCursor();
        return;
      }
    }
  }

  PackageDataFile.Close();
  PackageDirectoryFile.Close();
  (void)platform::IoResult();
  G.OperationOk = 1;
  SetStatus("Alle Programmdateien erfolgreich kopiert");

  CopyDocuments();
  CopyMediumBackupSet();
  runtime::HideBusyCursor();
}

void ResetUnpackState() {
  PackageDirectoryFile.Close();
  PackageDataFile.Close();
  TargetFile.Close();
  (void)platform::IoResult();
  PackageDirectory.clear();
  PackageBlockLength = 0;
  PackageBlockBuffer.fill(0);
}

}  // namespace setup
