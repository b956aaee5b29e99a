#include "tools/lib/backup_tool.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <system_error>

#include "base/cp1252.h"
#include "base/record.h"
#include "formats/datafiles.h"
#include "tools/lib/file_io.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

Diagnostic Make(Severity s, std::string where, std::string message) {
  Diagnostic d;
  d.severity = s;
  d.where = std::move(where);
  d.message = std::move(message);
  return d;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string FileName(const fs::path& p) {
  const std::u8string s = p.filename().u8string();
  return std::string(s.begin(), s.end());
}

// "05.03.2004 14:22:06" in local time.
std::string LocalTimeText(const fs::file_time_type& t) {
  const auto sys = std::chrono::time_point_cast<std::chrono::seconds>(
      t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::vector<MemberSource> CollectDataFolder(const fs::path& folder,
                                            std::vector<Diagnostic>& diagnostics) {
  std::vector<MemberSource> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    diagnostics.push_back(Make(Severity::kError, "", Shown(folder) + ": no such folder"));
    return out;
  }
  // Upper-case name -> host path, whatever kind of file it is: a member's
  // name that is taken by a folder or a FIFO is no missing member.
  std::map<std::string, fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    files.emplace(Upper(FileName(it->path())), it->path());
  for (const formats::BackupMemberLayout& layout : formats::kStandardBackupMembers) {
    MemberSource m;
    m.name = std::string(layout.name);
    m.path = std::string(formats::kMemberFolder) + m.name;
    m.record_size = layout.record_size;
    m.header_record = layout.header_record;
    const auto found = files.find(m.name);
    if (found == files.end()) {
      if (layout.required)
        diagnostics.push_back(Make(Severity::kError, "", m.name + ": missing; the set needs it"));
      else
        diagnostics.push_back(
            Make(Severity::kNote, "", m.name + ": missing; stored as an empty file"));
    } else if (std::string why = NotAPlainFile(found->second); !why.empty()) {
      diagnostics.push_back(Make(Severity::kError, "", Shown(found->second) + ": " + why));
      files.erase(found);
    } else {
      const uint64_t size = fs::file_size(found->second, ec);
      if (!ec && size % layout.record_size != 0)
        diagnostics.push_back(Make(
            Severity::kWarning, "",
            m.name + ": " + std::to_string(size) + " bytes are not a multiple of the record size " +
                std::to_string(layout.record_size) + "; the partial last record is left out"));
      m.file = found->second;
      files.erase(found);
    }
    out.push_back(std::move(m));
  }
  for (const auto& [name, path] : files)
    if (fs::is_regular_file(path, ec))
      diagnostics.push_back(Make(Severity::kNote, "",
                                 Shown(path.filename()) + ": not a data file of a set; left out"));
  return out;
}

namespace {

// Records read from a member's file at a time.
constexpr size_t kReadAhead = 64 * 1024;

}  // namespace

bool EncodeMemberBlocks(const MemberSource& m, const ByteSource& source, const BlockSink& sink,
                        uint16_t* blocks, uint64_t* records, std::string* error) {
  *blocks = 0;
  *records = 0;
  if (m.record_size == 0 || m.record_size > formats::kMaxBackupRecordSize) {
    if (error)
      *error = m.name + ": record size " + std::to_string(m.record_size) + " is not within 1.." +
               std::to_string(formats::kMaxBackupRecordSize);
    return false;
  }
  auto block = std::make_unique<formats::ArchiveBlockBuilder>();
  const size_t run = std::max<size_t>(1, kReadAhead / m.record_size);
  std::vector<uint8_t> buffer(run * m.record_size);
  uint32_t written = 0;
  const auto put_block = [&]() {
    // The block that would not fit the entry's count is refused before it
    // is handed on.
    if (written == formats::kMaxMemberBlocks) {
      if (error) *error = m.name + ": needs more than 65535 blocks; a set cannot hold it";
      return false;
    }
    ++written;
    return sink(
        std::string_view(reinterpret_cast<const char*>(block->data()), formats::kBackupBlockSize),
        error);
  };
  for (;;) {
    size_t got = 0;
    if (!source(buffer.data(), buffer.size(), &got, error)) return false;
    // A partial last record is not part of the set.
    const size_t whole = got / m.record_size;
    for (size_t r = 0; r < whole; ++r) {
      if (!block->Fits(m.record_size)) {
        if (!put_block()) return false;
        block->Clear();
      }
      block->Add(buffer.data() + r * m.record_size, m.record_size,
                 *records == 0 && m.header_record);
      ++*records;
    }
    if (got < buffer.size()) break;
  }
  if (!block->Empty() && !put_block()) return false;
  *blocks = static_cast<uint16_t>(written);
  return true;
}

namespace {

// One member's records from its file into blocks of the archive. A member
// without a file goes in empty. False with *error.
bool EncodeMember(const MemberSource& m, OutputFile& archive, uint16_t* blocks, uint64_t* records,
                  std::string* error) {
  *blocks = 0;
  *records = 0;
  if (m.file.empty()) return true;
  InputFile in;
  if (!in.Open(m.file, error)) return false;
  return EncodeMemberBlocks(
      m,
      [&in](void* buffer, size_t n, size_t* got, std::string* e) {
        return in.Read(buffer, n, got, e);
      },
      [&archive](std::string_view block, std::string* e) { return archive.Write(block, e); },
      blocks, records, error);
}

}  // namespace

bool WriteSetFromFiles(const fs::path& backup_folder, int number,
                       const std::vector<MemberSource>& members, WrittenSet* written,
                       std::string* error) {
  if (members.empty() || members.size() > static_cast<size_t>(formats::kMaxSetMembers)) {
    if (error) *error = "a set holds 1 to 50 members, not " + std::to_string(members.size());
    return false;
  }
  std::error_code ec;
  fs::create_directories(backup_folder, ec);
  if (!fs::is_directory(backup_folder, ec)) {
    if (error) *error = Shown(backup_folder) + ": cannot create the folder";
    return false;
  }
  const std::string name = formats::SetName(number);
  std::vector<OutputFile> files(2);
  const auto fail = [&files] {
    for (OutputFile& f : files) f.Discard();
    return false;
  };
  if (!files[0].Create(backup_folder / (name + std::string(formats::kArchiveExtension)), error) ||
      !files[1].Create(backup_folder / (name + std::string(formats::kSetHeaderExtension)), error))
    return fail();
  auto header = std::make_unique<formats::SetHeaderView>();
  int64_t counted = 0;
  uint64_t total_blocks = 0;
  int index = 0;
  for (const MemberSource& m : members) {
    ++index;
    uint16_t blocks = 0;
    uint64_t records = 0;
    if (!EncodeMember(m, files[0], &blocks, &records, error)) return fail();
    counted += records == 0 ? 1 : static_cast<int64_t>(records);
    total_blocks += blocks;
    header->SetMember(index, m.path, m.header_record ? 1 : 0, m.record_size, blocks);
  }
  header->SetMemberCount(static_cast<uint8_t>(index));
  header->SetStamp(0);
  const int32_t total = formats::ProgressTotalFor(counted);
  header->SetProgressTotal(static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total));
  // The header last: a set counts only when both files are there.
  if (!files[1].Write(
          std::string_view(reinterpret_cast<const char*>(header->data()), formats::kSetHeaderSize),
          error) ||
      !files[0].Finish(error) || !files[1].Finish(error))
    return fail();
  if (!PutInPlace(files, error)) return false;
  if (written) *written = {index, total_blocks};
  return true;
}

namespace {

// The URTnnnnn files of a backup folder by set number (names compared
// without case), whatever kind of file they are.
struct SetFiles {
  fs::path archive, header;
};
std::map<int, SetFiles> FindSetFiles(const fs::path& backup_folder) {
  std::map<int, SetFiles> found;
  std::error_code ec;
  for (fs::directory_iterator it(backup_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = FileName(it->path());
    if (const int a =
            formats::SetNumberInFileName(n, formats::kSetPrefix, formats::kArchiveExtension);
        a >= 0)
      found[a].archive = it->path();
    if (const int h =
            formats::SetNumberInFileName(n, formats::kSetPrefix, formats::kSetHeaderExtension);
        h >= 0)
      found[h].header = it->path();
  }
  return found;
}

}  // namespace

std::optional<int> HighestSetNumber(const fs::path& backup_folder) {
  const std::map<int, SetFiles> found = FindSetFiles(backup_folder);
  if (found.empty()) return std::nullopt;
  return found.rbegin()->first;
}

SetPaths SetPathsFor(const fs::path& given) {
  fs::path base = given;
  const std::string ext = Upper(FileName(given.extension()));
  if (ext == formats::kArchiveExtension || ext == formats::kSetHeaderExtension)
    base.replace_extension();
  const std::string stem = FileName(base);
  SetPaths p;
  p.archive = base.parent_path() / (stem + std::string(formats::kArchiveExtension));
  p.header = base.parent_path() / (stem + std::string(formats::kSetHeaderExtension));
  // A folder written on Windows may hold the extensions in another case.
  std::error_code ec;
  if (!fs::exists(p.archive, ec) || !fs::exists(p.header, ec)) {
    for (fs::directory_iterator it(base.parent_path().empty() ? "." : base.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
      const std::string n = Upper(FileName(it->path()));
      if (n == Upper(stem) + std::string(formats::kArchiveExtension)) p.archive = it->path();
      if (n == Upper(stem) + std::string(formats::kSetHeaderExtension)) p.header = it->path();
    }
  }
  return p;
}

namespace {

// Faults written out per member; the rest are counted.
constexpr size_t kFaultsPerMember = 20;
// Decoded records are handed on in runs of about this many bytes.
constexpr size_t kBatchBytes = 64 * 1024;

// Takes the decoded records of member (0-based) while a set is read; false
// with *error when they cannot be written.
using RecordSink = std::function<bool(size_t member, std::string_view records, std::string* error)>;

// Reads and checks a set as the program's restore does (see VerifiedSet), one
// block at a time. While the set is found sound, the records of each checked
// block go to sink (when given), decoded: the stored bytes followed by zeros
// up to the record size. Faults are gathered on to the end, so that every
// one is named.
std::optional<VerifiedSet> ReadSet(const SetPaths& paths, std::string* error,
                                   const RecordSink& sink) {
  VerifiedSet v;
  std::string header(formats::kSetHeaderSize, '\0');
  {
    InputFile file;
    size_t got = 0;
    if (!file.Open(paths.header, error) || !file.Read(header.data(), header.size(), &got, error))
      return std::nullopt;
    header.resize(got);
    if (file.size() > formats::kSetHeaderSize)
      v.notes.push_back("the set header file holds " +
                        std::to_string(file.size() - formats::kSetHeaderSize) +
                        " bytes behind its record of " + std::to_string(formats::kSetHeaderSize) +
                        "; the restore reads the record only");
  }
  v.check = formats::CheckSetForRestore(header);
  if (v.check.members.empty()) return v;
  for (const formats::SetMemberSummary& m : v.check.members) v.blocks += m.blocks;

  InputFile archive;
  if (!archive.Open(paths.archive, error)) return std::nullopt;
  const uint64_t size = archive.size();
  formats::CheckArchiveSize(size, formats::LastBlock::kMayEndEarly, v.check);
  const uint64_t expected = formats::ArchiveBytes(v.check);
  if (v.check.ok() && size < expected)
    v.notes.push_back("the last block of the archive ends " + std::to_string(expected - size) +
                      " bytes early; the restore takes it as far as it goes");
  bool sound = v.check.ok();
  std::vector<uint8_t> block(formats::kBackupBlockSize);
  std::string batch;
  batch.reserve(kBatchBytes + formats::kMaxBackupRecordSize);
  uint64_t at = 0;  // read so far
  for (size_t i = 0; i < v.check.members.size(); ++i) {
    formats::SetMemberSummary& m = v.check.members[i];
    size_t reported = 0;
    batch.clear();
    for (uint32_t b = 0; b < m.blocks; ++b) {
      // The members' blocks lie back to back from the start of the archive,
      // so the next block is where the last read ended.
      if (at >= size) break;
      size_t got = 0;
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(formats::kBackupBlockSize, size - at));
      if (!archive.Read(block.data(), want, &got, error)) return std::nullopt;
      at += got;
      if (got < want) at = size;  // the file ended early (cut since it was opened)
      // A record size of 0 is a fault of the header; nothing can be read by it.
      if (m.record_size == 0) continue;
      const std::string_view bytes(reinterpret_cast<const char*>(block.data()), got);
      const formats::BlockCheck checked = formats::CheckArchiveBlock(
          bytes, m.record_size, static_cast<int>(i + 1), b + 1, &v.check.faults,
          reported < kFaultsPerMember ? kFaultsPerMember - reported : 0);
      reported += checked.faults;
      m.records += checked.records;
      sound = sound && checked.ok();
      if (!sound || !sink) continue;
      size_t pos = formats::kBlockHeaderSize;
      for (uint16_t r = 0, n = base::GetBe16(block.data()); r < n; ++r) {
        // The check has made sure that the length is within the record size
        // and the record within the bytes read.
        const size_t length = base::GetBe16(block.data() + pos);
        batch.append(bytes.substr(pos + formats::kStoredLengthSize, length));
        batch.append(m.record_size - length, '\0');
        pos += formats::kStoredLengthSize + length;
        if (batch.size() >= kBatchBytes) {
          if (!sink(i, batch, error)) return std::nullopt;
          batch.clear();
        }
      }
    }
    if (reported > kFaultsPerMember)
      v.check.faults.push_back("member " + std::to_string(i + 1) + ": " +
                               std::to_string(reported - kFaultsPerMember) +
                               " more faults not shown");
    if (sound && sink && !batch.empty() && !sink(i, batch, error)) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<VerifiedSet> VerifySet(const SetPaths& paths, std::string* error) {
  return ReadSet(paths, error, nullptr);
}

std::vector<SetListing> ListSets(const fs::path& backup_folder) {
  std::vector<SetListing> out;
  for (const auto& [number, pair] : FindSetFiles(backup_folder)) {
    SetListing l;
    l.number = number;
    l.name = formats::SetName(number);
    if (pair.archive.empty() || pair.header.empty()) {
      l.faults.push_back(pair.archive.empty() ? "the archive (.001) is missing"
                                              : "the set header (.W01) is missing");
      out.push_back(std::move(l));
      continue;
    }
    std::error_code ec;
    if (NotAPlainFile(pair.archive).empty())
      l.date = LocalTimeText(fs::last_write_time(pair.archive, ec));
    std::string error;
    const std::optional<VerifiedSet> set = VerifySet({pair.archive, pair.header}, &error);
    if (!set) {
      l.faults.push_back(error);
    } else {
      l.members = static_cast<int>(set->check.members.size());
      for (const formats::SetMemberSummary& m : set->check.members) l.records += m.records;
      l.blocks = set->blocks;
      l.faults = set->check.faults;
    }
    out.push_back(std::move(l));
  }
  return out;
}

bool ExtractSet(const SetPaths& paths, const fs::path& out_folder,
                std::vector<Diagnostic>& diagnostics) {
  std::string error;
  const std::optional<VerifiedSet> set = VerifySet(paths, &error);
  if (!set) {
    diagnostics.push_back(Make(Severity::kError, "", error));
    return false;
  }
  for (const std::string& n : set->notes) diagnostics.push_back(Make(Severity::kNote, "", n));
  if (!set->ok()) {
    for (const std::string& f : set->check.faults)
      diagnostics.push_back(Make(Severity::kError, "", f));
    diagnostics.push_back(Make(Severity::kError, "", "the set is damaged; nothing is extracted"));
    return false;
  }
  // The check has confined every name to one plain file name of the data
  // folder; what lies in the output folder under it must be a plain file.
  const std::vector<formats::SetMemberSummary>& members = set->check.members;
  std::vector<fs::path> targets;
  size_t master = members.size();
  bool ok = true;
  std::error_code ec;
  const fs::file_status folder_status = fs::symlink_status(out_folder, ec);
  if (fs::exists(folder_status) && !fs::is_directory(fs::status(out_folder, ec))) {
    diagnostics.push_back(
        Make(Severity::kError, "", Shown(out_folder) + ": is not a folder; nothing is extracted"));
    return false;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string name = base::ToUtf8(formats::MemberFileName(members[i].path));
    targets.push_back(out_folder / fs::path(std::u8string(name.begin(), name.end())));
    if (base::EqualsNoCase(formats::MemberFileName(members[i].path), formats::kMasterMemberName))
      master = i;
    const fs::file_status st = fs::symlink_status(targets.back(), ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
      diagnostics.push_back(
          Make(Severity::kError, "member " + std::to_string(i + 1),
               Shown(targets.back()) + ": exists and is not a plain file; nothing is extracted"));
      ok = false;
    }
  }
  if (!ok) return false;
  fs::create_directories(out_folder, ec);
  if (!fs::is_directory(out_folder, ec)) {
    diagnostics.push_back(
        Make(Severity::kError, "", Shown(out_folder) + ": cannot create the folder"));
    return false;
  }
  // Each member goes into a temporary file of its own; STAMM.DAT takes its
  // name last.
  std::vector<OutputFile> files(members.size());
  const auto fail = [&](const std::string& message) {
    for (OutputFile& f : files) f.Discard();
    diagnostics.push_back(Make(Severity::kError, "", message));
    return false;
  };
  for (size_t i = 0; i < members.size(); ++i)
    if (!files[i].Create(targets[i], &error)) return fail(error);
  const std::optional<VerifiedSet> again =
      ReadSet(paths, &error, [&files](size_t member, std::string_view records, std::string* e) {
        return files[member].Write(records, e);
      });
  if (!again) return fail(error);
  if (!again->ok())
    return fail("the set changed while it was read (" + again->check.faults.front() +
                "); nothing is extracted");
  for (OutputFile& f : files)
    if (!f.Finish(&error)) return fail(error);
  std::vector<OutputFile> ordered;
  for (size_t i = 0; i < files.size(); ++i)
    if (i != master) ordered.push_back(std::move(files[i]));
  if (master < files.size()) {
    ordered.push_back(std::move(files[master]));
    fs::remove(targets[master], ec);
    if (ec) {
      for (OutputFile& f : ordered) f.Discard();
      diagnostics.push_back(
          Make(Severity::kError, "", Shown(targets[master]) + ": cannot remove: " + ec.message()));
      return false;
    }
  }
  if (!PutInPlace(ordered, &error)) {
    diagnostics.push_back(Make(Severity::kError, "", error));
    return false;
  }
  return true;
}

}  // namespace tools

namespace tools {

std::vector<DataFile> GenerateDataFiles(size_t records, uint32_t seed, bool with_optional) {
  std::vector<DataFile> out;
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (const formats::BackupMemberLayout& layout : formats::kStandardBackupMembers) {
    if (!layout.required && !with_optional) continue;
    const size_t n = layout.record_size > 10000 ? std::max<size_t>(1, records / 100) : records;
    std::string content(n * layout.record_size, '\0');
    for (size_t r = 0; r < n; ++r) {
      char* rec = content.data() + r * layout.record_size;
      // A header record carries its data in the first 14 bytes only.
      const size_t room = r == 0 && layout.header_record ? 14 : layout.record_size;
      // Mostly leading data, as real records have, and now and then a
      // record that is all zeros or ends on a non-zero byte.
      const uint32_t kind = next() % 8;
      if (kind == 0) continue;
      const size_t used = kind == 1 ? room : 1 + next() % std::min<size_t>(room, 200);
      for (size_t k = 0; k < used; ++k)
        if (next() % 3 != 0) rec[k] = static_cast<char>(1 + next() % 255);
      if (kind == 1) rec[room - 1] = 'Z';
    }
    out.push_back({std::string(layout.name), std::move(content)});
  }
  return out;
}

}  // namespace tools

namespace tools {

std::vector<DataFile> SampleDataFiles(int year) {
  std::vector<DataFile> out;
  for (const formats::BackupMemberLayout& layout : formats::kStandardBackupMembers) {
    DataFile f{std::string(layout.name), ""};
    if (layout.name == "STAMM.DAT") {
      formats::MasterRecordView master;
      master.SetDataVersion(formats::kCurrentDataVersion);
      master.SetCurrentPeriod(1);
      master.SetPeriod(1, year * 10000 + 101, year * 10000 + 1231);
      f.content.assign(reinterpret_cast<const char*>(master.data()), formats::kMasterRecordSize);
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tools
