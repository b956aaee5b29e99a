// Test environment of the shared runtime: drive C (and others on demand)
// mapped to temporary host folders through the POSIX backend, the shared
// state at its start values, faults cleared, the process exit intercepted,
// and small builders for text catalogs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/catalog_tool.h"
#include "ui/headless/headless.h"

namespace runtime_test {

namespace fs = std::filesystem;

// Records of the catalog used by most tests: every text the program asks
// for (short placeholders such as "I9601 $$$"), plus the records given.
std::vector<tools::CatalogText> StandardRecords();
// The bytes of text.txt holding the records in the order given.
std::string CatalogBytes(const std::vector<tools::CatalogText>& records);
// A record; text is CP1252.
tools::CatalogText Text(char kind, uint16_t number, std::string_view text);

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Resets the platform and the runtime (this test links no higher layer).
  static void ResetLayers();

  // Host folder of a drive (mapped at SetUp: C only).
  fs::path Drive(char letter) const { return drives_.at(letter); }
  // Maps another drive letter to a new host folder and reinstalls the backend.
  fs::path MapDrive(char letter);
  // Writes a host file below a drive root (UTF-8, "/" separated).
  void WriteFile(char drive, std::string_view relative, std::string_view bytes);
  void MakeFolder(char drive, std::string_view relative);
  // Writes C:\DIVEVAVOR\TDB\text.txt.
  void InstallCatalog(const std::string& bytes);
  // Installs a catalog and loads it as the start-up routine does; expects the
  // load to succeed.
  void LoadCatalog(const std::vector<tools::CatalogText>& records);

  // Runs fn under the headless toolkit with the scripted user; returns the
  // transcript. A failure of the script fails the test.
  std::vector<std::string> RunScripted(const ui::automation::Script& script,
                                       const std::function<void()>& fn);
  // Like RunScripted, for a routine that ends the process; returns the exit
  // code (or -1 when the process did not end).
  int64_t RunUntilExit(const ui::automation::Script& script, const std::function<void()>& fn,
                       std::vector<std::string>* lines = nullptr);
  // Runs when the toolkit session of RunScripted or RunUntilExit has begun
  // (its virtual clock is running), before fn.
  virtual void SessionStarted() {}

 private:
  void InstallBackend();
  fs::path root_;
  std::map<char, fs::path> drives_;
};

// Transcript checks.
int CountLines(const std::vector<std::string>& lines, std::string_view needle);
bool Contains(const std::vector<std::string>& lines, std::string_view needle);
std::string Dump(const std::vector<std::string>& lines);

}  // namespace runtime_test
