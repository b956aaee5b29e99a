// The conversion of old data to the current version: the window that shows
// while it runs, and the run itself (started by the window's timer). Data
// older than "5.0" are refused; data older than "5.1" get the balance
// carried into the current period recomputed for every account of the
// chart-of-accounts frame from the journal; then "5.12" is recorded in
// stamm.dat. OperationOk tells the caller whether the data are now current.
//
// The balances are on the disk before the version that says they are there:
// stamm.dat is replaced whole (temporary name, flush, rename) only after
// kasse.dat was flushed. A run that ends at any moment leaves the old
// version, and the next installation converts again to the same balances
// (each is derived from the opening balance and the journal alone), or the
// new one with every balance.
//
// No balance is written before the walk of the date index from its first key
// to its last has been found to reach exactly the bookings in use of the
// journal (each record once, as many as its header counts): an index that
// reaches fewer or others would give balances that look right and are not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datafiles.h"
#include "formats/installation_layout.h"
#include "ui/ui.h"

namespace convert {

class Tumsetzroutfrm : public ui::Form {
 public:
  explicit Tumsetzroutfrm(ui::Form* owner);

  ui::Label Label1{this, "Label1"};
  ui::Timer Timer1{this, "Timer1"};

  void Timer1Timer(ui::Timer& sender);
};

inline constexpr std::string_view kConversionText =
    "QUARTOL wird auf die aktuelle Version umgesetzt, bitte haben Sie Geduld.";
inline constexpr std::string_view kUpdateMissing =
    "UPDATE auf Version 5.0 fehlt, bitte zuerst einspielen";
inline const std::string kMasterFileName = formats::DataFilePath(formats::kMasterFileName);
inline const std::string kAccountFileName = formats::DataFilePath(formats::kAccountFileName);
inline const std::string kFrameFileName = formats::DataFilePath(formats::kFrameFileName);

// Creates the window with owner, shows it modally (the run happens in its
// first timer tick), closes and frees it. The outcome is in OperationOk: 1
// only when the run wrote the current version, 0 also when the window ended
// before its run.
void ShowConversionWindow(ui::Form& owner);

// The whole run, as the timer starts it; timer (when given) is disabled once
// stamm.dat is open, so that the run happens once.
void RunConversion(ui::Timer* timer);

// The accounts of the frame in the order they are recomputed: depth first,
// parent before children; of group 1 only the group's own account.
std::vector<uint16_t> FrameOrder(const formats::FrameRecordView& frame);

// Recomputes the carried balance of account a by its own walk through the
// journal and writes the account record. False when the run must stop: a
// journal failure was reported, or the record could not be written.
bool RecomputeAccount(uint16_t a);

}  // namespace convert
