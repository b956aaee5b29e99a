/*
 * Builds the backup test fixture on top of the runtime fixture. SetUp maps drive D, loads the
 * standard catalog, sets the data drive to C and makes the data folder there. The helpers write
 * data files, build the set a backup must produce, read the backup folder and the state record,
 * and run code under a headless console or an automation script. RestartProcess resets the layers
 * the way a new process would find them, but leaves the drives' files as they are.
 */
#include "tests/backup/backup_env.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "formats/text_numbers.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"

namespace backup_test {

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The stream opens at its end, so tellg gives the size; the max keeps a failed tellg (-1) from
  // becoming a huge length.
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Shrinks to the bytes actually read, so a short read returns only real content.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

void BackupTest::SetUp() {
  RuntimeTest::SetUp();
  backup::ResetState();
  MapDrive('D');
  LoadCatalog(runtime_test::StandardRecords());
  runtime::G.DataDrive = "C:";
  MakeFolder('C', "DIVEVAVOR/ZELM");
}

void BackupTest::TearDown() {
  backup::ResetState();
  RuntimeTest::TearDown();
}

void BackupTest::RestartProcess() {
  backup::ResetState();
  ResetLayers();
  // Exit interception is set again after the layer reset.
  platform::InterceptExit(true);
  ASSERT_EQ(platform::SetCurrentDirectory("C:\\"), 0u);
  LoadCatalog(runtime_test::StandardRecords());
  runtime::G.DataDrive = "C:";
}

void BackupTest::WriteData(const std::vector<tools::DataFile>& files) {
  for (const tools::DataFile& f : files) WriteFile('C', "DIVEVAVOR/ZELM/" + f.name, f.content);
}

formats::EncodedSet BackupTest::ExpectedSet(const std::vector<tools::DataFile>& files) {
  std::vector<formats::SetMemberInput> members;
  for (const formats::BackupMemberLayout& s : formats::kStandardBackupMembers) {
    // Every standard member goes into the set, with an empty content unless a file of the same
    // name was given; data holding only STAMM.DAT yield a set whose other members are empty.
    formats::SetMemberInput m{"\\DIVEVAVOR\\ZELM\\" + std::string(s.name), s.record_size,
                              s.header_record, ""};
    for (const tools::DataFile& f : files)
      if (f.name == s.name) m.content = f.content;
    members.push_back(std::move(m));
  }
  return formats::EncodeSet(members, 0);
}

fs::path BackupTest::SetFolderFile(char drive, const std::string& name) const {
  return Drive(drive) / "ZEROV-IZIRIDIV" / name;
}

std::vector<std::string> BackupTest::SetFolder(char drive) const {
  std::vector<std::string> out;
  std::error_code ec;
  // The error code makes a missing backup folder give an empty list instead of throwing.
  for (const auto& e : fs::directory_iterator(Drive(drive) / "ZEROV-IZIRIDIV", ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string BackupTest::StateBytes() const {
  std::ifstream in(Drive('C') / "DIVEVAVOR" / "ss.dat", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BackupTest::WriteState(int32_t last) {
  formats::BackupStateView v;
  v.SetLastSetNumber(last);
  WriteFile('C', "DIVEVAVOR/ss.dat",
            std::string(reinterpret_cast<const char*>(v.data()), formats::kBackupStateSize));
}

std::vector<std::string> BackupTest::RunConfirming(const std::function<void()>& fn, int presses) {
  std::ostringstream transcript;
  // One newline per allowed press; the default of 200 gives 200 Enter answers.
  std::istringstream answers(std::string(static_cast<size_t>(presses), '\n'));
  std::ostringstream console_out;
  ui::headless::Options o;
  o.console = true;
  o.console_in = &answers;
  o.console_out = &console_out;
  o.transcript = &transcript;
  std::vector<std::string> lines;
  {
    ui::headless::Session session(std::move(o));
    fn();
    lines = session.Lines();
  }
  return lines;
}

std::vector<std::string> BackupTest::Backup(char drive, const ui::automation::Script& script) {
  return RunScripted(
      script, [drive] { backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, drive); });
}

ui::automation::Script ConfirmResult(std::string_view text) {
  ui::automation::Script s;
  s.ExpectText(text).Press(ui::VK_RETURN);
  return s;
}

}  // namespace backup_test
