// Unpacking the program package and copying the documents and the medium's
// backup set.
#include <array>
#include <string>

#include "base/cp1252.h"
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
  // A damaged entry may hold fewer characters than its length says.
  std::string name = PackageDirectory.Name(entry);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  text += name;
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
// which replaces the target once it is complete. Returns the failing step
// (0 = written, or a document in use left as it was); IoStatus holds the
// code. A failure leaves the target as it was and no temporary file.
uint16_t WriteEntry(int entry, const std::string& name) {
  const std::string temporary = runtime::TemporaryName(name);
  TargetFile.Assign(temporary);
  TargetFile.Rewrite(1);
  if (runtime::StoreIoResult() != 0) return kStepCreateTarget;
  uint16_t step = CopyBlocks(entry);
  TargetFile.Close();
  const int32_t closed = static_cast<int32_t>(platform::IoResult());
  if (step == 0 && closed != 0) {
    step = kStepWriteTarget;
    G.IoStatus = closed;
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

// Walks the block headers of every entry before anything is written: a
// package whose data file is damaged (a block longer than 16384 bytes, or a
// file that ends inside an entry's blocks) is refused while every target,
// including the files of an earlier installation, is still untouched.
// Returns 0 or the position of the entry at fault; IoStatus holds the code.
int CheckPackageData() {
  const int64_t size = PackageDataFile.FileSize();
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  if (G.IoStatus != 0) return 1;
  int64_t pos = 0;
  for (int i = 1; i <= PackageDirectory.EntryCount(); ++i) {
    if (PackageDirectory.NameLength(i) == 0) continue;
    for (uint32_t b = 0; b < PackageDirectory.BlockCount(i); ++b) {
      std::array<uint8_t, 2> length{};
      uint32_t got = 0;
      PackageDataFile.Seek(pos);
      PackageDataFile.BlockRead(length.data(), 2, &got);
      G.IoStatus = static_cast<int32_t>(platform::IoResult());
      if (G.IoStatus == 0 && got < 2) G.IoStatus = platform::kIoReadPastEnd;
      if (G.IoStatus != 0) return i;
      const uint16_t block = base::GetLe16(length.data());
      if (block > formats::kPackageBlockMax) {
        G.IoStatus = kInvalidPackageData;
        return i;
      }
      pos += 2 + block;
      if (pos > size) {
        G.IoStatus = platform::kIoReadPastEnd;
        return i;
      }
    }
  }
  PackageDataFile.Seek(0);
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  return G.IoStatus != 0 ? 1 : 0;
}

// A target name stays on the chosen drive: no drive letter or stream (":"),
// no network path and no ".." part that climbs out of the folder named.
bool NameStaysOnTheDrive(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return false;
  if (name.substr(0, 2) == "\\\\" || name.substr(0, 2) == "//") return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The directory as read must describe a package this program can unpack.
// Returns 0, or the position of the first entry at fault.
int DirectoryFault() {
  if (PackageDirectory.EntryCount() > formats::kPackageMaxEntries) return 1;
  for (int i = 1; i <= PackageDirectory.EntryCount(); ++i) {
    if (PackageDirectory.NameLength(i) > formats::kPackageNameRoom) return i;
    if (!NameStaysOnTheDrive(PackageDirectory.Name(i))) return i;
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
  (void)runtime::CopyWholeFile(folder + set + ".W01", target + ".W01");
  (void)runtime::CopyWholeFile(folder + set + ".001", target + ".001");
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

  if (int bad = DirectoryFault()) {
    UnpackStep = kStepBadDirectory;
    EntryNumber = bad;
    G.IoStatus = kInvalidPackageData;
    return fail();
  }
  if (int bad = CheckPackageData()) {
    UnpackStep = kStepReadBlocks;
    EntryNumber = bad;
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
