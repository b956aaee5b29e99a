#include "convert/umsetzrout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "convert/shared_walk.h"
#include "convert/state.h"
#include "convert/zelmdb.h"
#include "platform/errors.h"
#include "platform/typed_file.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"

namespace convert {

using runtime::G;

namespace {

// The change a booking makes to its account's balance.
Wide Signed(const formats::BookingRecordView& b) {
  return PartsOf(b.Amount(), b.Direction()).change;
}

ui::Font Arial(int height, ui::Color color) {
  return {.name = "Arial", .height = height, .color = color};
}

// Reads the record of account a into AccountBuffer; an I/O failure is a
// fatal stop.
void ReadAccount(uint16_t a) {
  Conversion.CurrentAccount = a;
  Conversion.AccountFile.Seek(static_cast<int64_t>(a) - 1);
  runtime::CheckIo(30001);
  Conversion.AccountFile.Read(Conversion.AccountBuffer.data());
  runtime::CheckIo(30002);
}

// Writes CarriedBalance := total into the record of the current account.
// A record that cannot be written stops the run, so that the version is not
// recorded for data whose balances are incomplete.
bool WriteAccount(int64_t total) {
  Conversion.AccountBuffer.SetCarriedBalance(total);
  Conversion.AccountFile.Seek(static_cast<int64_t>(Conversion.CurrentAccount) - 1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  Conversion.AccountFile.Write(Conversion.AccountBuffer.data());
  runtime::StoreIoResult();
  return G.IoStatus == 0;
}

bool Counts() {
  return Conversion.AccountBuffer.Active() &&
         Conversion.AccountBuffer.OpeningDate() <= Conversion.BalanceDate;
}

// Writes the balance of account a from what the one walk for all accounts
// found (shared_walk.h); false when the run must stop.
bool RecomputeFromWalk(uint16_t a) {
  ReadAccount(a);
  int64_t total = 0;
  if (Counts()) {
    const int64_t opening = Conversion.AccountBuffer.OpeningBalance();
    total = opening;
    if (UsedRecords() != 0) {
      if (!Conversion.Walk->walked) WalkOnce();
      static const AccountWalk kNone;
      const AccountWalk& w =
          a < Conversion.Walk->accounts.size() ? Conversion.Walk->accounts[a] : kNone;
      const Wide base = Wide::Of(opening);
      // A running total might leave the 64-bit range: the account's own
      // walk tells where, exactly as it would have.
      if (w.Counted() && (!(base + w.magnitude).Fits64() || !(base + -w.magnitude).Fits64()))
        return RecomputeAccount(a);
      if (Conversion.Walk->failed && !w.ended) {
        ReportFailure(Conversion.Walk->status, Conversion.Walk->check_point);
        return false;
      }
      total = (base + w.sum).To64();
    }
  }
  return WriteAccount(total);
}

// Recomputes the balances of every account of the frame; false when the run
// must stop.
bool RecomputeBalances() {
  const uint8_t period = G.MasterRecord.CurrentPeriod();
  Conversion.BalanceDate =
      period == 1 ? G.MasterRecord.PeriodStart(1) : G.MasterRecord.PeriodEnd(period - 1);
  InitJournal();
  OpenJournal();
  if (!Journal.JournalOpen) return false;
  Conversion.AccountFile.Assign(kAccountFileName);
  Conversion.AccountFile.Reset(static_cast<uint32_t>(formats::kAccountRecordSize));
  Conversion.FrameFile.Assign(kFrameFileName);
  Conversion.FrameFile.Reset(static_cast<uint32_t>(formats::kFrameRecordSize));
  runtime::CheckIo(3);
  Conversion.FrameFile.Read(Conversion.FrameBuffer->data());
  runtime::CheckIo(4);

  Conversion.Walk.reset();
  bool ok = false;
  if (Conversion.OnePass) {
    // The journal is read once in record order, the index read ahead, and
    // its walk marks the bookings of the one walk for all accounts.
    Conversion.Walk = std::make_shared<SharedWalk>();
    // The memory of the index's runs serves the pass as its buffer first.
    ReserveIndexReadAhead(Journal.DateIndex);
    ScanBeforeWalk(*Conversion.Walk,
                   {Journal.DateIndex.Image.data(), Journal.DateIndex.Image.size()});
    PreloadIndex(Journal.DateIndex);
    ok = WalkReachesEveryBooking(Conversion.Walk.get());
  } else {
    ok = WalkReachesEveryBooking(nullptr);
  }
  uint32_t recomputed = 0;
  if (ok) {
    for (const uint16_t a : FrameOrder(*Conversion.FrameBuffer)) {
      ok = Conversion.OnePass ? RecomputeFromWalk(a) : RecomputeAccount(a);
      if (!ok) break;
      ++recomputed;
    }
  }
  Conversion.Walk.reset();

  // The balances reach the disk before the version that says they are
  // there is written.
  if (ok) {
    Conversion.AccountFile.Flush();
    runtime::StoreIoResult();
    ok = G.IoStatus == 0;
  }
  Conversion.AccountFile.Close();
  runtime::CloseQuietly(Conversion.FrameFile);
  CloseJournal();
  runtime::Log("Umsetzung: " + std::to_string(recomputed) + " Konten neu berechnet" +
               (ok ? std::string() : ", abgebrochen, Code " + std::to_string(G.IoStatus)));
  return ok;
}

// Copies what the old master file holds behind its first record (nothing,
// as the bookkeeping program writes it) to out, so that the new file carries
// every byte of the old one but the record. False when a read or write
// failed; IoStatus holds the code.
bool CopyMasterTail(platform::TypedFile& out) {
  G.MasterFile.Assign(kMasterFileName);
  G.MasterFile.Reset(1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  const int64_t size = G.MasterFile.FileSize();
  runtime::StoreIoResult();
  const auto record = static_cast<int64_t>(formats::kMasterRecordSize);
  if (G.IoStatus == 0 && size > record) {
    G.MasterFile.Seek(record);
    runtime::StoreIoResult();
    std::array<uint8_t, 4096> buffer{};
    for (int64_t left = size - record; G.IoStatus == 0 && left > 0;) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(left, buffer.size()));
      G.MasterFile.BlockRead(buffer.data(), want);
      runtime::StoreIoResult();
      if (G.IoStatus != 0) break;
      out.BlockWrite(buffer.data(), want);
      runtime::StoreIoResult();
      left -= want;
    }
  }
  const int32_t status = G.IoStatus;
  runtime::CloseQuietly(G.MasterFile);
  G.IoStatus = status;
  return status == 0;
}

// Replaces stamm.dat by a file that holds MasterRecord: written whole under
// a temporary name, flushed and renamed over the old file, so that a crash
// or a power cut at any moment leaves the old file or the new one, never a
// torn record. False (stamm.dat as it was, no temporary file left) when a
// step failed; IoStatus holds the code.
bool WriteMasterFile() {
  const std::string temporary = runtime::TemporaryName(kMasterFileName);
  platform::TypedFile out;
  out.Assign(temporary);
  out.Rewrite(1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) {
    runtime::DiscardTemporary(temporary);
    return false;
  }
  out.BlockWrite(G.MasterRecord.data(), static_cast<uint32_t>(formats::kMasterRecordSize));
  runtime::StoreIoResult();
  bool ok = G.IoStatus == 0 && CopyMasterTail(out);
  if (ok) {
    ok = runtime::FinishTemporary(out);
  } else {
    runtime::CloseQuietly(out);
  }
  if (!ok) {
    runtime::DiscardTemporary(temporary);
    return false;
  }
  const bool placed = runtime::PutInPlace(temporary, kMasterFileName);
  platform::DiscardIoResult();
  return placed;
}

}  // namespace

// ---- Window --------------------------------------------------------------------------

Tumsetzroutfrm::Tumsetzroutfrm(ui::Form* owner)
    : ui::Form("Tumsetzroutfrm", "umsetzroutfrm", owner) {
  SetClientSize(536, 348);
  border_style = ui::BorderStyle::Single;
  // No close box and no system menu: the window ends only by its run, never
  // by Alt+F4 or the frame before the data are converted.
  border_icons = ui::BorderIcons::None();
  position = ui::Position::ScreenCenter;
  SetColor(ui::clNavy);

  Label1.SetBounds(112, 136, 322, 72);
  Label1.auto_size = false;
  Label1.alignment = ui::Alignment::Center;
  Label1.layout = ui::Layout::Center;
  Label1.word_wrap = true;
  Label1.SetColor(ui::clNavy);
  Label1.SetFont(Arial(21, ui::clYellow));
  Label1.SetCaption(kConversionText);

  Timer1.SetInterval(1000);
  Timer1.SetEnabled(true);
  Timer1.OnTimer = [this](ui::Timer& t) { Timer1Timer(t); };
  Created();
}

void Tumsetzroutfrm::Timer1Timer(ui::Timer& sender) {
  RunConversion(&sender);
  SetModalResult(ui::mrCancel);
  Close();
}

void ShowConversionWindow(ui::Form& owner) {
  // The outcome is the run's alone: a window that ended before its run (its
  // timer never fired) leaves the data unconverted, and that is no success.
  G.OperationOk = 0;
  auto form = std::make_unique<Tumsetzroutfrm>(&owner);
  form->ShowModal();
  form.reset();
}

// ---- The run ---------------------------------------------------------------------------

std::vector<uint16_t> FrameOrder(const formats::FrameRecordView& frame) {
  std::vector<uint16_t> order;
  for (int g = 1; g <= 8; ++g) {
    if (frame.Group(g) == 0) continue;
    order.push_back(frame.Group(g));
    if (g == 1) continue;
    for (int j = 1; j <= 15; ++j) {
      if (frame.Level2(g, j) == 0) continue;
      order.push_back(frame.Level2(g, j));
      for (int k = 1; k <= 15; ++k) {
        if (frame.Level3(g, j, k) == 0) continue;
        order.push_back(frame.Level3(g, j, k));
        for (int l = 1; l <= 15; ++l) {
          if (frame.Level4(g, j, k, l) != 0) order.push_back(frame.Level4(g, j, k, l));
        }
      }
    }
  }
  return order;
}

bool RecomputeAccount(uint16_t a) {
  PutStartKey();
  ReadAccount(a);
  int64_t total = 0;
  if (Counts()) {
    total = Conversion.AccountBuffer.OpeningBalance();
    if (UsedRecords() != 0) {
      SeekBookingByDate(30001);
      if (Journal.FailureReported) return false;
      while (Journal.JournalOk) {
        ReadBooking(30002);
        if (Journal.FailureReported) return false;
        const formats::BookingRecordView& b = Journal.BookingBuffer;
        if (b.Kind() == 1 && b.Account() == a) {
          if (b.BookingDate() > Conversion.BalanceDate) break;
          const Wide sum = Wide::Of(total) + Signed(b);
          if (!sum.Fits64()) {
            ReportFailure(kTotalOverflow, 30002);
            return false;
          }
          total = sum.To64();
        }
        NextBookingByDate(30003);
        if (Journal.FailureReported) return false;
      }
    }
  }
  return WriteAccount(total);
}

void RunConversion(ui::Timer* timer) {
  G.OperationOk = 0;
  platform::FileMode = 2;
  // A new master file that an interrupted run left unfinished: stamm.dat
  // still holds the record it was to replace, and this run converts again.
  runtime::DiscardTemporary(runtime::TemporaryName(kMasterFileName));
  G.MasterFile.Assign(kMasterFileName);
  G.MasterFile.Reset(static_cast<uint32_t>(formats::kMasterRecordSize));
  runtime::StoreIoResult();
  if (timer != nullptr) timer->SetEnabled(false);
  if (G.IoStatus == 0) {
    // Read into a record of its own: a failed read gives no master record.
    formats::MasterRecordView read;
    G.MasterFile.Read(read.data());
    runtime::StoreIoResult();
    if (G.IoStatus == 0) G.MasterRecord = read;
    // Closed at once: the file is replaced whole at the end of the run, and
    // a file that is open cannot be renamed over on Windows.
    runtime::CloseQuietly(G.MasterFile);
  }

  // Without a master record read whole there is nothing to convert, and
  // nothing may be written back.
  bool proceed = G.IoStatus == 0;
  runtime::Log(proceed ? "Umsetzung: Datenstand " +
                             std::string(G.MasterRecord.DataVersion().view()) + " gefunden"
                       : "Umsetzung: Stammdaten nicht lesbar, Code " + std::to_string(G.IoStatus));
  if (proceed && G.MasterRecord.DataVersion() < formats::kOldestConvertibleDataVersion) {
    ui::MessageBox(kUpdateMissing);
    proceed = false;
  }
  if (proceed && G.MasterRecord.DataVersion() < formats::kBalancesKeptFromDataVersion) {
    const uint8_t period = G.MasterRecord.CurrentPeriod();
    // A period outside 1..31 gives no balance date.
    proceed = period >= 1 && period <= 31 && RecomputeBalances();
    if (proceed) G.MasterRecord.SetBackupReminder(true);
  }
  if (proceed) {
    G.MasterRecord.SetDataVersion(formats::kCurrentDataVersion);
    G.OperationOk = WriteMasterFile() ? 1 : 0;
    runtime::Log(
        G.OperationOk != 0
            ? "Umsetzung: Datenstand " + std::string(formats::kCurrentDataVersion) + " geschrieben"
            : "Umsetzung: Datenstand nicht geschrieben, Code " + std::to_string(G.IoStatus));
  }
}

}  // namespace convert
