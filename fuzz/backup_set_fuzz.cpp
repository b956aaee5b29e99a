// Fuzz target: a backup set. Input: a 4-byte little-endian length, the set
// header (URT00000.W01) of that length, then the archive (URT00000.001). The
// set lies in the backup folder of drive D; the restore run of the backup
// window lists it, a person chooses it and confirms every message, and it is
// restored into the data folder of drive C. The restore must agree with
// quartol-backup verify on the same two files: the set is restored exactly
// when verify finds it sound. A set that is not restored must leave every
// data file as it was; a restore reported as done must have written every
// member as the set holds it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "backup/datensicher.h"
#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "formats/text_numbers.h"
#include "fuzz/sandbox.h"
#include "runtime/global.h"
#include "tools/lib/backup_tool.h"

namespace {

// The header and four archive blocks.
constexpr size_t kMaxInput = 4 + formats::kSetHeaderSize + 4 * formats::kBackupBlockSize;

const std::vector<tools::DataFile>& OldData() {
  static const std::vector<tools::DataFile> files = tools::GenerateDataFiles(3, 5, false);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C', 'D'}, "C:\\");
  const std::vector<std::string> files = fuzz::SplitInput(data, size, 2);
  const std::string& header = files[0];
  const std::string& archive = files[1];
  sandbox.Begin();
  for (const tools::DataFile& f : OldData())
    sandbox.WriteFile('C', "DIVEVAVOR/ZELM/" + f.name, f.content);
  const std::string name = "ZEROV-IZIRIDIV/" + formats::SetName(0);
  sandbox.WriteFile('D', name + ".W01", header);
  sandbox.WriteFile('D', name + ".001", archive);
  fuzz::LoadGermanCatalog(sandbox, 'C');
  runtime::G.DataDrive = "C:";
  runtime::G.StartedBySetup = 1;
  sandbox.RunAnswering(std::string(40, '\n'),
                       [] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D'); });
  const bool done = runtime::G.OperationOk == 1;
  // The tool's verdict on the same files, read from the drive folder.
  std::string error;
  const std::optional<tools::VerifiedSet> verified = tools::VerifySet(
      tools::SetPathsFor(sandbox.Drive('D') / "ZEROV-IZIRIDIV" / formats::SetName(0)), &error);
  const bool sound = verified && verified->ok();
  if (done && !sound)
    fuzz::Finding("restored a set that quartol-backup verify refuses: " +
                  (verified ? verified->check.faults.front() : error));
  if (!done && sound) fuzz::Finding("refused a set that quartol-backup verify finds sound");
  // The restore takes a last block that is cut short behind its last record
  // as if it were filled up with zeros.
  std::string whole = archive;
  whole.resize((archive.size() + formats::kBackupBlockSize - 1) / formats::kBackupBlockSize *
               formats::kBackupBlockSize);
  const formats::SetCheck check = formats::CheckBackupSet(header, whole);
  if (!done) {
    for (const tools::DataFile& f : OldData())
      if (sandbox.ReadFile('C', "DIVEVAVOR/ZELM/" + f.name) != f.content)
        fuzz::Finding("a set that was not restored changed " + f.name);
  } else if (!check.ok()) {
    fuzz::Finding("restored a set whose layout the checker refuses: " + check.faults.front());
  } else {
    for (const formats::SetMemberSummary& m : check.members) {
      const std::string member(formats::MemberFileName(m.path));
      if (sandbox.ReadFile('C', "DIVEVAVOR/ZELM/" + member) != formats::DecodeMember(whole, m))
        fuzz::Finding("restored member differs: " + member);
    }
  }
  sandbox.End();
  return 0;
}
