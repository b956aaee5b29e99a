#include "runtime/global.h"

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

DataFileTableType MakeDataFileTable() {
  DataFileTableType t{};
  t[0] = Entry("STAMM.DAT", 1035, 0, 1);
  t[1] = Entry("PP.DAT", 1198, 0, 1);
  t[2] = Entry("RAHMEN.DAT", 57856, 0, 1);
  t[3] = Entry("KASSE.DAT", 65, 0, 1);
  t[4] = Entry("EIN.DAT", 65, 0, 1);
  t[5] = Entry("AUS.DAT", 65, 0, 1);
  t[6] = Entry("ZELMDB.DAT", 76, 1, 1);
  t[7] = Entry("ZELMDB.IX1", 345, 1, 1);
  t[8] = Entry("ZELMDB.IX2", 325, 1, 1);
  t[9] = Entry("ZELMDB.IX3", 465, 1, 1);
  t[10] = Entry("ERRTEXT.DAT", 266, 0, 0);
  return t;
}
}  // namespace

const DataFileTableType DataFileTable = MakeDataFileTable();

std::array<uint8_t, kDataFileEntryBytes> StoreDataFileEntry(const DataFileEntry& e) {
  std::array<uint8_t, kDataFileEntryBytes> out{};
  e.name.store(out.data());
  base::PutLe16(out.data() + 13, e.record_size);
  out[15] = e.header_record;
  out[16] = e.required;
  return out;
}

void MarkDataModified() {
  G.DataModified = 1;
  G.BackupPending = 1;
}

}  // namespace runtime
