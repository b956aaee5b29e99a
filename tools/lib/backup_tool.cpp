#include "tools/lib/backup_tool.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <system_error>

#include "base/cp1252.h"
#include "formats/datafiles.h"
#include "tools/lib/file_io.h"
#include "tools/lib/package_tool.h"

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

std::vector<formats::SetMemberInput> CollectDataFolder(const fs::path& folder,
                                                       std::vector<Diagnostic>& diagnostics) {
  std::vector<formats::SetMemberInput> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    diagnostics.push_back(Make(Severity::kError, "", Shown(folder) + ": no such folder"));
    return out;
  }
  std::map<std::string, fs::path> files;  // upper-case name -> host path
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.emplace(Upper(FileName(it->path())), it->path());
  for (const formats::BackupMemberLayout& layout : formats::kStandardBackupMembers) {
    formats::SetMemberInput m;
    m.path = std::string(formats::kMemberFolder) + std::string(layout.name);
    m.record_size = layout.record_size;
    m.header_record = layout.header_record;
    const auto found = files.find(std::string(layout.name));
    if (found == files.end()) {
      if (layout.required)
        diagnostics.push_back(
            Make(Severity::kError, "", std::string(layout.name) + ": missing; the set needs it"));
      else
        diagnostics.push_back(Make(
            Severity::kNote, "", std::string(layout.name) + ": missing; stored as an empty file"));
    } else {
      std::string error;
      std::optional<std::string> content = ReadFile(found->second, &error);
      if (!content) {
        diagnostics.push_back(Make(Severity::kError, "", error));
      } else {
        if (content->size() % layout.record_size != 0)
          diagnostics.push_back(Make(
              Severity::kWarning, "",
              std::string(layout.name) + ": " + std::to_string(content->size()) +
                  " bytes are not a multiple of the record size " +
                  std::to_string(layout.record_size) + "; the partial last record is left out"));
        m.content = std::move(*content);
      }
      files.erase(found);
    }
    out.push_back(std::move(m));
  }
  for (const auto& [name, path] : files)
    diagnostics.push_back(
        Make(Severity::kNote, "", Shown(path.filename()) + ": not a data file of a set; left out"));
  return out;
}

bool WriteSet(const fs::path& backup_folder, int number, const formats::EncodedSet& set,
              std::string* error) {
  std::error_code ec;
  fs::create_directories(backup_folder, ec);
  if (!fs::is_directory(backup_folder, ec)) {
    if (error) *error = Shown(backup_folder) + ": cannot create the folder";
    return false;
  }
  const std::string name = formats::SetName(number);
  // The header last: a set counts only when both files are there.
  return WriteFilesAtomic(
      {{backup_folder / (name + std::string(formats::kArchiveExtension)), set.archive},
       {backup_folder / (name + std::string(formats::kSetHeaderExtension)), set.header}},
      error);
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

std::optional<LoadedSet> LoadSet(const SetPaths& paths, std::string* error) {
  std::optional<std::string> header = ReadFile(paths.header, error);
  if (!header) return std::nullopt;
  std::optional<std::string> archive = ReadFile(paths.archive, error);
  if (!archive) return std::nullopt;
  LoadedSet s{std::move(*header), std::move(*archive), {}};
  s.check = formats::CheckBackupSet(s.header, s.archive);
  return s;
}

std::vector<SetListing> ListSets(const fs::path& backup_folder) {
  struct Pair {
    fs::path archive, header;
  };
  std::map<int, Pair> found;
  std::error_code ec;
  for (fs::directory_iterator it(backup_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string n = Upper(FileName(it->path()));
    if (n.size() != formats::kSetNameLength + 4 || !n.starts_with(formats::kSetPrefix)) continue;
    const std::string digits = n.substr(formats::kSetPrefix.size(), 5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string ext = n.substr(formats::kSetNameLength);
    const int number = std::stoi(digits);
    if (ext == formats::kArchiveExtension) found[number].archive = it->path();
    if (ext == formats::kSetHeaderExtension) found[number].header = it->path();
  }
  std::vector<SetListing> out;
  for (const auto& [number, pair] : found) {
    SetListing l;
    l.number = number;
    l.name = formats::SetName(number);
    if (pair.archive.empty() || pair.header.empty()) {
      l.faults.push_back(pair.archive.empty() ? "the archive (.001) is missing"
                                              : "the set header (.W01) is missing");
      out.push_back(std::move(l));
      continue;
    }
    l.date = LocalTimeText(fs::last_write_time(pair.archive, ec));
    std::string error;
    const std::optional<LoadedSet> set = LoadSet({pair.archive, pair.header}, &error);
    if (!set) {
      l.faults.push_back(error);
    } else {
      l.members = static_cast<int>(set->check.members.size());
      for (const formats::SetMemberSummary& m : set->check.members) {
        l.records += m.records;
        l.blocks += m.blocks;
      }
      l.faults = set->check.faults;
    }
    out.push_back(std::move(l));
  }
  return out;
}

bool ExtractSet(const LoadedSet& set, const fs::path& out_folder,
                std::vector<Diagnostic>& diagnostics) {
  if (!set.check.ok()) {
    for (const std::string& f : set.check.faults)
      diagnostics.push_back(Make(Severity::kError, "", f));
    diagnostics.push_back(Make(Severity::kError, "", "the set is damaged; nothing is extracted"));
    return false;
  }
  std::vector<FileToWrite> files;
  std::map<std::string, int> seen;
  bool ok = true;
  int index = 0;
  for (const formats::SetMemberSummary& m : set.check.members) {
    ++index;
    const std::string where = "member " + std::to_string(index);
    const size_t slash = m.path.rfind('\\');
    const std::string name = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
    std::string error;
    const std::optional<fs::path> rel = HostPathForTarget(name, &error);
    if (!rel) {
      diagnostics.push_back(Make(Severity::kError, where, error + "; nothing is extracted"));
      ok = false;
      continue;
    }
    if (seen[Upper(name)]++ > 0) {
      diagnostics.push_back(Make(Severity::kError, where,
                                 base::ToUtf8(name) + ": named twice; nothing is extracted"));
      ok = false;
      continue;
    }
    files.push_back({out_folder / *rel, formats::DecodeMember(set.archive, m)});
  }
  if (!ok) return false;
  std::error_code ec;
  fs::create_directories(out_folder, ec);
  if (!fs::is_directory(out_folder, ec)) {
    diagnostics.push_back(
        Make(Severity::kError, "", Shown(out_folder) + ": cannot create the folder"));
    return false;
  }
  std::string error;
  if (!WriteFilesAtomic(files, &error)) {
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
