/*
 * Builds the convert tests' fixture on top of the runtime one. SetUp resets the convert state,
 * loads the standard catalog and creates C:\DIVEVAVOR\ZELM, so it must run before any data file is
 * written or read. WriteData and ReadAll move the seven data files between a DataFolderFiles and
 * that folder in the same field order. RunConfirming runs a function under a headless session and
 * returns the transcript as lines, noting whether a fatal stop ended it.
 */
#include "tests/convert/convert_env.h"

#include <fstream>
#include <sstream>

#include "formats/datafiles.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/headless/headless.h"

namespace convert_test {

// The match is by substring on any transcript line, so a message code such as "E9603" matches a
// line that also carries further text.
bool Outcome::Saw(std::string_view text) const {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void ConvertTest::SetUp() {
  RuntimeTest::SetUp();
  // The convert state is reset here and again in TearDown, so no test sees the globals of the one
  // before.
  convert::ResetState();
  LoadCatalog(runtime_test::StandardRecords());
  MakeFolder('C', "DIVEVAVOR/ZELM");
}

void ConvertTest::TearDown() {
  convert::ResetState();
  RuntimeTest::TearDown();
}

void ConvertTest::WriteData(const tools::DataFolderFiles& f) {
  WriteDataFile("stamm.dat", f.stamm);
  WriteDataFile("kasse.dat", f.kasse);
  WriteDataFile("rahmen.dat", f.rahmen);
  WriteDataFile("zelmdb.dat", f.zelmdb);
  WriteDataFile("zelmdb.ix1", f.ix1);
  WriteDataFile("zelmdb.ix2", f.ix2);
  WriteDataFile("zelmdb.ix3", f.ix3);
}

void ConvertTest::WriteDataFile(std::string_view name, const std::string& bytes) {
  WriteFile('C', "DIVEVAVOR/ZELM/" + std::string(name), bytes);
}

// A missing file reads as an empty string, because the failed stream yields no characters to copy.
std::string ConvertTest::ReadData(std::string_view name) const {
  std::ifstream in(Drive('C') / "DIVEVAVOR/ZELM" / std::string(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

tools::DataFolderFiles ConvertTest::ReadAll() const {
  return {ReadData("stamm.dat"),  ReadData("kasse.dat"),  ReadData("rahmen.dat"),
          ReadData("zelmdb.dat"), ReadData("zelmdb.ix1"), ReadData("zelmdb.ix2"),
          ReadData("zelmdb.ix3")};
}

Outcome ConvertTest::RunConfirming(const std::function<void()>& fn) {
  Outcome out;
  std::ostringstream transcript;
  // Every dialog reads an Enter from these hundred newlines; a run asking more than a hundred
  // times finds the stream exhausted.
  std::istringstream answers(std::string(100, '\n'));
  std::ostringstream console_out;
  {
    ui::headless::Options o;
    o.transcript = &transcript;
    o.console = true;
    o.console_in = &answers;
    o.console_out = &console_out;
    ui::headless::Session session(std::move(o));
    try {
      fn();
    } catch (const platform::ProcessExit&) {
      out.exited = true;
    }
  }
  std::istringstream lines(transcript.str());
  for (std::string l; std::getline(lines, l);) out.lines.push_back(l);
  return out;
}

// Pages are laid out back to back from page 0, so PageOffset(8, 3) is three times
// IndexPageSize(8).
size_t PageOffset(size_t key_length, int32_t page) {
  return formats::IndexPageSize(key_length) * static_cast<size_t>(page);
}

}  // namespace convert_test
