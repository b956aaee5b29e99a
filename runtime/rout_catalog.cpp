// The text catalog: the index of \DIVEVAVOR\TDB\text.txt built once at
// start-up, and the lookup of a text by kind letter and number with its
// one-shot insertion.
#include <string>

#include "base/cp1252.h"
#include "formats/catalog_check.h"
#include "platform/errors.h"
#include "runtime/rout.h"

namespace runtime {

static_assert(kCatalogSlots == formats::kCatalogGroupCount);

namespace {

constexpr std::string_view kMarker = "$$$";
// Characters behind the marker that survive the insertion.
constexpr size_t kMaxTail = 99;
constexpr size_t kMaxInsertion = 80;

// Marks the report of a missing text as on the screen (R.ReportingMissingText).
class ReportScope {
 public:
  ReportScope() { R.ReportingMissingText = 1; }
  ~ReportScope() { R.ReportingMissingText = 0; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
};

void ClearSlots() {
  R.CatalogKinds.fill(CatalogKindSlot{});
}

}  // namespace

void LoadTextCatalog(std::string_view folder) {
  std::string path(base::Cut(folder, 20));
  path += "\\text.txt";
  R.CatalogFile.Assign(path);
  R.CatalogFile.Reset(formats::kCatalogRecordSize);
  if (R.CatalogFile.IsOpen()) R.CatalogFile.Seek(0);
  R.TextFound = StoreIoResult() == 0 ? 1 : 0;
  if (G.IoStatus != 0) return;

  // The grouping rules are those of formats/catalog_check.h, shared with the
  // catalog tool.
  ClearSlots();
  formats::CatalogGrouping grouping;
  int records = 0;
  bool failed = false;
  while (!R.CatalogFile.Eof()) {
    if (records == formats::kCatalogMaxRecords) {
      // More records than the index holds: treated like a missing catalog.
      failed = true;
      break;
    }
    R.CatalogFile.Read(R.CatalogRecord.data());
    grouping.Add(R.CatalogRecord.u8(formats::CatalogRecordView::kKind));
    ++records;
    R.CatalogIndex[static_cast<size_t>(records - 1)] = {R.CatalogRecord.Number(),
                                                        static_cast<uint16_t>(records - 1)};
    if (platform::IoResult() != 0) {
      failed = true;  // read error: the load has failed
      break;
    }
  }
  R.TextFound = !failed && grouping.Accepted() ? 1 : 0;
  if (R.TextFound != 0) {
    for (size_t i = 0; i < R.CatalogKinds.size(); ++i)
      R.CatalogKinds[i] = {grouping.Slots()[i].start, grouping.Slots()[i].count};
  } else {
    ClearSlots();  // a refused catalog finds nothing, as before any load
  }
  platform::DiscardIoResult();
}

ShortString<164> FindText(char kind, uint16_t number) {
  platform::DiscardIoResult();
  R.TextFound = 1;
  const int slot = formats::CatalogSlot(kind);
  if (slot == 0) {
    R.TextFound = 0;
    return {};
  }
  const CatalogKindSlot& group = R.CatalogKinds[static_cast<size_t>(slot - 1)];
  const int first = group.start + 1;
  const int last = group.start + group.count;
  R.TextFound = 0;
  for (int i = first; i <= last && i <= formats::kCatalogMaxRecords; ++i) {
    const CatalogIndexEntry& entry = R.CatalogIndex[static_cast<size_t>(i - 1)];
    if (entry.number != number) continue;
    R.CatalogFile.Seek(entry.position);
    R.CatalogFile.Read(R.CatalogRecord.data());
    R.TextFound = platform::IoResult() == 0 ? 1 : 0;
    if (R.TextFound != 0 && (R.CatalogRecord.Kind() != kind || R.CatalogRecord.Number() != number))
      R.TextFound = 0;
    break;
  }
  if (R.TextFound == 0) return {};
  return ShortString<164>(R.CatalogRecord.Text());
}

ShortString<164> GetText(char kind, uint16_t number, std::string_view insertion) {
  const std::string ins(base::Cut(insertion, kMaxInsertion));
  platform::DiscardIoResult();
  ShortString<164> t = FindText(kind, number);
  if (kind == 'H' && R.TextFound == 0) return {};  // missing help lines are never reported
  if (R.TextFound == 0) {
    if (G.ReportTextErrors != 0 && R.ReportingMissingText == 0) {
      ReportScope scope;
      std::string text = "TEXTDAT not ok.:";
      text += kind;
      text += NumToStr(number, 4).view();
      ShowStopMessage("TEXTDAT-Fehler", text, 0);
      t.clear();
      R.TextFound = 0;
    } else if (G.ReportTextErrors != 0) {
      // Missing while the report of another missing text is shown.
      t.clear();
      R.TextFound = 0;
    } else {
      t.clear();
      R.TextFound = 1;
    }
  }
  const size_t at = t.view().find(kMarker);
  if (at != std::string_view::npos) {
    std::string built(t.view().substr(0, at));
    built += ins;
    built += base::Cut(t.view().substr(at + kMarker.size()), kMaxTail);
    t = built;  // cut to 164 characters
  }
  return t;
}

ShortString<80> GetErrorText(uint16_t number) {
  ShortString<80> r = GetText('E', number, G.ErrorTextParam);
  G.ErrorTextParam.clear();
  return r;
}

ShortString<164> GetQuestionText(uint16_t number) {
  ShortString<164> r = GetText('F', number, G.QuestionTextParam);
  G.QuestionTextParam.clear();
  return r;
}

ShortString<164> GetInfoText(uint16_t number) {
  ShortString<164> r = GetText('I', number, G.InfoTextParam);
  G.InfoTextParam.clear();
  return r;
}

ShortString<80> GetLabelText(uint16_t number) {
  ShortString<80> r = GetText('T', number, G.LabelTextParam);
  G.LabelTextParam.clear();
  return r;
}

ShortString<80> GetTitleText(uint16_t number) {
  return GetText('U', number, "");
}

}  // namespace runtime
