// Fuzz target: the text catalog. Input: the whole file text.txt. It is
// loaded from C:\DIVEVAVOR\TDB as the start-up routine loads it; then every
// text the file holds, and every text number the program asks for, is looked
// up with and without an insertion, and three message dialogs are shown from
// it (texts missing from the catalog reported as the program reports them).
// The program agrees with the catalog checker and its reader: a catalog the
// checker accepts loads, and every lookup gives the text of the record the
// reader finds (nothing where it finds none); a refused one loads as no
// catalog and answers no lookup.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/catalog_check.h"
#include "formats/catalog_format.h"
#include "formats/text_numbers.h"
#include "fuzz/sandbox.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace {

// Up to 1000 records; the lookups of the whole file stay well under 10 ms.
constexpr size_t kMaxInput = 1000 * formats::kCatalogRecordSize;

constexpr std::string_view kInsertion = "<Einfügung mit $$$ darin>";

std::string_view file_bytes;
formats::CatalogCheck file_check;

void LookUp(char kind, uint16_t number) {
  const std::string found(runtime::FindText(kind, number).view());
  const bool text_found = runtime::R.TextFound != 0;
  const std::optional<size_t> record =
      formats::FindCatalogText(file_bytes, file_check, kind, number);
  if (!record) {
    if (text_found || !found.empty())
      fuzz::Finding("the program found a text the reader does not: " + std::string(1, kind) +
                    std::to_string(number));
  } else {
    formats::CatalogRecordView view;
    std::copy_n(
        file_bytes.begin() + static_cast<std::ptrdiff_t>(*record * formats::kCatalogRecordSize),
        formats::kCatalogRecordSize, view.bytes().begin());
    if (!text_found || found != view.Text().view())
      fuzz::Finding("the program's text differs from the reader's: " + std::string(1, kind) +
                    std::to_string(number));
  }
  (void)runtime::GetText(kind, number, kInsertion);
  (void)runtime::GetText(kind, static_cast<uint16_t>(number + 1), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file;
  if (!fuzz::TakeInput(data, size, kMaxInput, file)) return 0;
  static fuzz::Sandbox sandbox({'C'}, "C:\\");
  sandbox.Begin();
  sandbox.WriteFile('C', "DIVEVAVOR/TDB/text.txt", file);
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  file_bytes = file;
  file_check = formats::CheckCatalog(file);
  if ((runtime::R.TextFound != 0) != file_check.accepted())
    fuzz::Finding(file_check.accepted() ? "a catalog the checker accepts did not load"
                                        : "a catalog the checker refuses loaded");
  runtime::G.ReportTextErrors = 0;
  for (size_t at = 0; at + formats::kCatalogRecordSize <= file.size();
       at += formats::kCatalogRecordSize) {
    const auto* record = reinterpret_cast<const uint8_t*>(file.data()) + at;
    const auto number = static_cast<uint16_t>(record[formats::CatalogRecordView::kNumber] |
                                              record[formats::CatalogRecordView::kNumber + 1] << 8);
    LookUp(static_cast<char>(record[formats::CatalogRecordView::kKind]), number);
  }
#define QUARTOL_LOOK_UP(kind, word, name, number, insertion, use) LookUp(kind, number);
  QUARTOL_CATALOG_TEXTS(QUARTOL_LOOK_UP)
#undef QUARTOL_LOOK_UP
  for (char kind : formats::kCatalogKinds) LookUp(kind, 0);
  runtime::G.InfoTextParam = kInsertion;
  runtime::G.ErrorTextParam = kInsertion;
  runtime::G.LabelTextParam = kInsertion;
  (void)runtime::GetInfoText(texts::kInfoRestoreFinished);
  (void)runtime::GetErrorText(texts::kErrorBackupFileMissing);
  (void)runtime::GetLabelText(texts::kLabelJournalFile);
  (void)runtime::GetTitleText(texts::kTitleRestoreWindow);
  // The dialogs as the program shows them, missing texts reported.
  sandbox.RunAnswering(std::string(12, '\n'), [] {
    runtime::G.ReportTextErrors = 1;
    runtime::G.InfoTextParam = kInsertion;
    runtime::ShowInfo(texts::kInfoBackupWritten, 0, 1);
    runtime::ShowError(texts::kErrorDriveLetter, 0);
    runtime::AskQuestion(texts::kQuestionOtherDrive, 0, 1, 1);
  });
  sandbox.End();
  return 0;
}
