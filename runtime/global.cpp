#include "runtime/global.h"

#include "formats/datafiles.h"

namespace runtime {

GlobalState G;
RoutState R;

void NoRoutine() {}

namespace {
constexpr DataFileEntry Entry(std::string_view name, uint16_t size, uint8_t header, uint8_t req) {
  DataFileEntry e;
  e.name = name;
  e.record_size = size;
  e.header_record = header;
  e.required = req;
  return e;
}

// The table is the list of data files of formats/datafiles.h, whose record
// sizes are those of the record layouts the program reads; the entries after
// the eleven files stay empty.
DataFileTableType MakeDataFileTable() {
  DataFileTableType t{};
  size_t i = 0;
  for (const formats::DataFileLayout& f : formats::kDataFiles)
    t[i++] = Entry(f.name, static_cast<uint16_t>(f.record_size), f.header_record ? 1 : 0,
                   f.required ? 1 : 0);
  return t;
}
}  // namespace

const DataFileTableType DataFileTable = MakeDataFileTable();

std::array<uint8_t, kDataFileEntryBytes> StoreDataFileEntry(const DataFileEntry& e) {
  formats::DataFileEntryView stored;
  stored.SetName(e.name.view());
  stored.SetRecordSize(e.record_size);
  stored.SetHeaderRecord(e.header_record);
  stored.SetRequired(e.required);
  return stored.bytes();
}

void MarkDataModified() {
  G.DataModified = 1;
  G.BackupPending = 1;
}

}  // namespace runtime
