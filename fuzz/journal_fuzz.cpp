// Fuzz target: the journal and its B-tree indexes. Input: four files, each
// but the last preceded by its 4-byte little-endian length: zelmdb.dat,
// zelmdb.ix1, zelmdb.ix2, zelmdb.ix3. With a small master record of version
// "5.0", its accounts and frame beside them in C:\DIVEVAVOR\ZELM, the journal
// is opened and walked by date from the first booking to the last and back,
// the second and third index are walked both ways, and then the conversion
// runs (one pass or per account, chosen by the input's length). A conversion
// that does not complete must leave the master record as it was: the new
// version is written only with all balances.
#include <cstddef>
#include <cstdint>

#include "convert/state.h"
#include "convert/umsetzrout.h"
#include "convert/zelmdb.h"
#include "formats/datafiles.h"
#include "fuzz/sandbox.h"
#include "runtime/global.h"
#include "tools/lib/journal_gen.h"

namespace {

constexpr size_t kMaxInput = 128 * 1024;
constexpr int kMaxSteps = 5000;

using convert::J;

const tools::DataFolderFiles& Frame() {
  static const tools::DataFolderFiles files = [] {
    tools::JournalPlan plan = tools::RandomJournal(7, 6, 20);
    plan.version = "5.0";
    return tools::BuildDataFolder(plan);
  }();
  return files;
}

void WalkByDate(bool forward) {
  J.BookingBuffer.SetDateKey(forward ? "" : "99999999");
  convert::SeekBookingByDate(0);
  for (int step = 0; step < kMaxSteps && J.JournalOk; ++step) {
    convert::ReadBooking(0);
    if (forward) {
      convert::NextBookingByDate(0);
    } else {
      convert::PrevBookingByDate(0);
    }
  }
}

void WalkIndex(convert::IndexFile& x, bool forward) {
  x.PathDepth = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    int32_t ref = 0;
    convert::IndexKey key;
    if (forward) {
      convert::NextKey(x, ref, key, 0);
    } else {
      convert::PrevKey(x, ref, key, 0);
    }
    if (!J.JournalOk) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C'}, "C:\\");
  const std::vector<std::string> files = fuzz::SplitInput(data, size, 4);
  sandbox.Begin();
  const tools::DataFolderFiles& frame = Frame();
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/stamm.dat", frame.stamm);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/kasse.dat", frame.kasse);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/rahmen.dat", frame.rahmen);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.dat", files[0]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix1", files[1]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix2", files[2]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix3", files[3]);
  fuzz::LoadGermanCatalog(sandbox, 'C');
  runtime::G.DataDrive = "C:";
  const bool one_pass = size % 2 == 0;
  sandbox.RunAnswering(std::string(40, '\n'), [one_pass] {
    convert::InitJournal();
    convert::OpenJournal();
    if (J.JournalOpen) {
      WalkByDate(true);
      WalkByDate(false);
      WalkIndex(J.SecondIndex, true);
      WalkIndex(J.SecondIndex, false);
      WalkIndex(J.ThirdIndex, true);
      WalkIndex(J.ThirdIndex, false);
      convert::CloseJournal();
    }
    convert::ResetState();
    convert::C.OnePass = one_pass;
    runtime::G.OperationOk = 7;
    convert::RunConversion(nullptr);
  });
  // A stop recorded in the master record may change it; its version may not.
  const auto version = [](const std::string& stamm) {
    const size_t at = formats::MasterRecordView::kDataVersion;
    return stamm.size() < at ? std::string() : stamm.substr(at, 1 + formats::kDataVersionRoom);
  };
  if (runtime::G.OperationOk != 1 &&
      version(sandbox.ReadFile('C', "DIVEVAVOR/ZELM/stamm.dat")) != version(frame.stamm))
    fuzz::Finding("the version was written although the conversion did not complete");
  sandbox.End();
  return 0;
}
