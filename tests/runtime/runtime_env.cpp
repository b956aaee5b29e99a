#include "tests/runtime/runtime_env.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/posix/posix_backend.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/state.h"

namespace runtime_test {

namespace {

fs::path MakeTempRoot() {
  // The static atomic counter gives every fixture in one process its own folder, and the pid keeps
  // parallel processes apart: pid 4242 yields quartol-runtime-test-4242-0, then -1.
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() / ("quartol-runtime-test-" + std::to_string(getpid()) +
                                            "-" + std::to_string(counter++));
  // Clears whatever an earlier process with the same pid may have left, so each test starts from
  // an empty root.
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

}  // namespace

tools::CatalogText Text(char kind, uint16_t number, std::string_view text) {
  tools::CatalogText t;
  t.kind = kind;
  t.number = number;
  t.text = std::string(text);
  return t;
}

std::vector<tools::CatalogText> StandardRecords() {
  return tools::PlaceholderCatalog();
}

std::string CatalogBytes(const std::vector<tools::CatalogText>& records) {
  return tools::BuildCatalogBytes(records);
}

void RuntimeTest::ResetLayers() {
  // The layers below the installer, from the lowest up.
  platform::ResetState();
  runtime::ResetState();
}

void RuntimeTest::SetUp() {
  root_ = MakeTempRoot();
  MapDrive('C');
  ResetLayers();
  platform::InterceptExit(true);
  // A failed ASSERT here only leaves SetUp early; gtest then skips the test body.
  ASSERT_EQ(platform::SetCurrentDirectory("C:\\"), 0u);
}

void RuntimeTest::TearDown() {
  // Resets the shared state before dropping the backend, and removes the root with an error_code
  // so a failed deletion does not throw from TearDown.
  ResetLayers();
  platform::InterceptExit(false);
  platform::SetBackend(nullptr);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void RuntimeTest::InstallBackend() {
  platform::posix::Options options;
  // Copies every mapped drive, which is why reinstalling after a new MapDrive keeps the earlier
  // mappings.
  for (const auto& [letter, folder] : drives_) options.drives[letter] = folder;
  options.mutex_dir = root_ / "mutex";
  options.write_through = false;  // the folder is thrown away; power cuts are simulated
  fs::create_directories(options.mutex_dir);
  platform::SetBackend(platform::posix::MakeBackend(options));
}

fs::path RuntimeTest::MapDrive(char letter) {
  // Names the host folder after the lowercase letter: 'D' becomes root_/d.
  fs::path p = root_ / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  fs::create_directories(p);
  drives_[letter] = p;
  InstallBackend();
  return p;
}

void RuntimeTest::WriteFile(char drive, std::string_view relative, std::string_view bytes) {
  // drives_.at throws std::out_of_range for a drive that was never mapped.
  const fs::path path = drives_.at(drive) / std::string(relative);
  fs::create_directories(path.parent_path());
  // Binary mode with trunc replaces any earlier content byte for byte.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RuntimeTest::MakeFolder(char drive, std::string_view relative) {
  fs::create_directories(drives_.at(drive) / std::string(relative));
}

void RuntimeTest::InstallCatalog(const std::string& bytes) {
  WriteFile('C', "DIVEVAVOR/TDB/text.txt", bytes);
}

void RuntimeTest::LoadCatalog(const std::vector<tools::CatalogText>& records) {
  InstallCatalog(CatalogBytes(records));
  // Loads from the DOS-style path of the folder that InstallCatalog writes into.
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  ASSERT_EQ(runtime::G.IoStatus, 0);
  ASSERT_EQ(runtime::R.TextFound, 1);
}

// Counts lines that contain the needle, not occurrences within them; an empty needle matches every
// line.
int CountLines(const std::vector<std::string>& lines, std::string_view needle) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

bool Contains(const std::vector<std::string>& lines, std::string_view needle) {
  return CountLines(lines, needle) > 0;
}

std::string Dump(const std::vector<std::string>& lines) {
  std::string s;
  // Every line, the last one included, is followed by a newline.
  for (const auto& l : lines) s += l + "\n";
  return s;
}

}  // namespace runtime_test
