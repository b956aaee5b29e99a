// Test environment of the convert layer: the runtime's environment (drive C
// mapped, catalog of placeholder texts loaded) with the convert layer's
// state reset, a data folder written by the journal generator, and runs
// under the headless toolkit with a person who confirms every dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/state.h"
#include "tests/runtime/runtime_env.h"
#include "tools/lib/journal_gen.h"

namespace convert_test {

struct Outcome {
  std::vector<std::string> lines;  // transcript
  bool exited = false;             // the process ended (a fatal stop)
  bool Saw(std::string_view text) const;
};

class ConvertTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the seven files into C:\DIVEVAVOR\ZELM.
  void WriteData(const tools::DataFolderFiles& files);
  std::string ReadData(std::string_view name) const;  // e.g. "kasse.dat"
  void WriteDataFile(std::string_view name, const std::string& bytes);
  tools::DataFolderFiles ReadAll() const;

  // Runs fn under the headless toolkit; every dialog is confirmed with Enter.
  Outcome RunConfirming(const std::function<void()>& fn);
};

// Byte offset of page p of an index file of key length L.
size_t PageOffset(size_t key_length, int32_t page);

}  // namespace convert_test
