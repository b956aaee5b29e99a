/*
 * Builds, reads, checks and extracts a two-file package. One file is a fixed-size directory record
 * with a name and a block count per position; the other is a data file in which every block is a
 * 2-byte little-endian length followed by that many bytes. CollectFolder and ArrangePackList
 * gather and vet a list of sources, and BuildPackageFromFiles reads those files and hands them to
 * BuildPackageBytes, which lays out both byte strings. LoadPackage feeds disk bytes to
 * ReadPackage, which runs the formats checker and adds its own name, overlap, trailing-data and
 * catalog diagnostics. ExtractPackage writes nothing until every name and the existing folders
 * pass, then writes each item through ItemContent.
 */
#include "tools/lib/package_tool.h"

#include <algorithm>
#include <system_error>

#include "base/cp1252.h"
#include "formats/catalog_format.h"
#include "formats/installation_layout.h"
#include "formats/package_check.h"
#include "formats/package_format.h"
#include "tools/lib/file_io.h"

namespace fs = std::filesystem;

namespace tools {

using formats::kPackageBlockMax;
using formats::kPackageDirectorySize;
using formats::kPackageMaxEntries;
using formats::kPackageNameRoom;
using formats::PackageDirectoryView;

namespace {

// Block counts go into a 16-bit field of the directory (SetEntry takes a uint16_t), so 65535 is
// the most blocks one entry can have. Because this constant is uint64_t, products such as
// kMaxBlocks * kPackageBlockMax are computed in 64 bits even where size_t is narrower.
constexpr uint64_t kMaxBlocks = 65535;

Diagnostic Make(Severity s, std::string where, std::string message) {
  return Diagnostic{s, std::move(where), std::move(message)};
}

// Positions are 1-based like the directory, so the first entry reads "entry 1".
std::string Position(int i) {
  return "entry " + std::to_string(i);
}

// A name for messages (UTF-8).
std::string ShownName(std::string_view cp1252) {
  // Control bytes are escaped before the CP1252-to-UTF-8 conversion, so a name read from a package
  // cannot put raw control characters into a message.
  return "\"" + base::ToUtf8(formats::EscapeControlBytes(cp1252)) + "\"";
}

// Writes the low 16 bits of v, low byte first, and silently drops higher bits, so callers keep v
// at or below 65535. Example: 7232 (0x1C40) becomes the bytes 0x40, 0x1C.
void AppendLe16(std::string& out, size_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Splits a target name at backslashes; empty parts (a leading or doubled
// backslash) are dropped.
std::vector<std::string_view> NameParts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// ---- Fixture builder ----

PackageBytes BuildPackageBytes(const std::vector<PackageFile>& entries) {
  // Every limit breach returns at once with only error set, which leaves directory and data empty
  // as PackageBytes::ok() expects.
  PackageBytes out;
  if (entries.size() > static_cast<size_t>(formats::kPackageMaxEntries)) {
    out.error = std::to_string(entries.size()) + " entries; a package holds at most 30";
    return out;
  }
  formats::PackageDirectoryView dir;
  // The count covers every position, empty ones included, so a name-less entry still takes its
  // slot.
  dir.SetEntryCount(static_cast<uint8_t>(entries.size()));
  std::string data;
  for (size_t i = 0; i < entries.size(); ++i) {
    const PackageFile& e = entries[i];
    const int position = static_cast<int>(i) + 1;
    if (e.name.size() > formats::kPackageNameRoom) {
      out.error = Position(position) + ": name has " + std::to_string(e.name.size()) +
                  " characters; at most 60 fit";
      return out;
    }
    std::vector<size_t> blocks;
    // Explicit blocks are used as given, zero-length ones included, once each fits 16 bits and
    // their sum equals the content size.
    if (e.blocks) {
      blocks = *e.blocks;
      size_t sum = 0;
      for (size_t b : blocks) {
        // AppendLe16 keeps only 16 bits, so a longer block could not be stored in its length
        // field.
        if (b > 65535) {
          out.error = Position(position) + ": a block of " + std::to_string(b) +
                      " bytes does not fit its 16-bit length";
          return out;
        }
        sum += b;
      }
      if (sum != e.content.size()) {
        out.error = Position(position) + ": the blocks add up to " + std::to_string(sum) +
                    " bytes, the content has " + std::to_string(e.content.size());
        return out;
      }
    } else {
      // Default split: 40000 bytes give blocks of 16384, 16384 and 7232; empty content gives no
      // block at all.
      for (size_t off = 0; off < e.content.size(); off += formats::kPackageBlockMax)
        blocks.push_back(std::min(formats::kPackageBlockMax, e.content.size() - off));
    }
    if (blocks.size() > kMaxBlocks) {
      out.error = Position(position) + ": " + std::to_string(blocks.size()) +
                  " blocks; at most 65535 fit the directory";
      return out;
    }
    // An empty name marks an empty position, which must own no blocks. With none, it adds nothing
    // to the data file.
    if (e.name.empty()) {
      if (!blocks.empty()) {
        out.error = Position(position) + ": an empty position owns no data";
        return out;
      }
      continue;  // the position stays all zero
    }
    // The cast is exact because the block count was capped at 65535 above.
    dir.SetEntry(position, e.name, static_cast<uint16_t>(blocks.size()));
    size_t off = 0;
    // Each block is written as its 16-bit length and then that many content bytes. The data file
    // is therefore the entries' blocks back to back in position order, with no padding or index.
    for (size_t b : blocks) {
      AppendLe16(data, b);
      data.append(e.content, off, b);
      off += b;
    }
  }
  // Exactly kPackageDirectorySize bytes are copied out of the view, whatever the entry count.
  out.directory.assign(reinterpret_cast<const char*>(dir.data()), formats::kPackageDirectorySize);
  out.data = std::move(data);
  return out;
}

bool WritePackageFiles(const fs::path& folder, const PackageBytes& package, std::string* error) {
  return WriteFilesAtomic(
      {FileToWrite{folder / std::string(formats::kPackageDirectoryName), package.directory},
       FileToWrite{folder / std::string(formats::kPackageDataName), package.data}},
      error);
}

// ---- Names ----

std::string CheckTargetName(std::string_view name) {
  using F = formats::TargetNameFault;
  // The rules live in formats::CheckTargetName; this function turns the fault it reports, and the
  // offending part where there is one, into a sentence.
  const formats::TargetNameCheck check = formats::CheckTargetName(name);
  switch (check.fault) {
    case F::kNone:
      return "";
    case F::kEmpty:
      return "the name is empty";
    case F::kTooLong:
      return "the name has " + std::to_string(name.size()) + " characters; at most 60 fit";
    case F::kControlCharacter:
      return "the name holds a control character";
    case F::kDriveOrStream:
      return "the name holds \":\"; drive letters and streams are refused, since the "
             "installer resolves names on the chosen drive";
    case F::kNetworkPath:
      return "the name starts with two separators, a network path off the chosen drive";
    case F::kDotsPart:
      return "the name holds the folder part \"" + std::string(check.part) +
             "\", which could lead outside the installation folder";
    case F::kShortName:
      return "the name begins with the short name \"" + std::string(check.part) +
             "\", which may stand for the program folder " + std::string(formats::kProgramFolder) +
             " or the backup folder " + std::string(formats::kBackupFolder);
    case F::kInDataFolder:
      return "the name aims at the club's data folder " + std::string(formats::kDataFolder) +
             "; a package never replaces what the club has booked";
    case F::kInBackupFolder:
      return "the name aims at the backup folder " + std::string(formats::kBackupFolder) +
             "; a package never replaces the club's backups";
    case F::kOwnFile:
      // The own file to show is chosen by comparing normalised forms. A name that resolves like
      // the backup state file shows that file; any other kOwnFile name shows the installation log.
      return "the name aims at the installer's own file " +
             std::string(formats::NormalisedTarget(name) ==
                                 formats::NormalisedTarget(formats::kBackupStateFile)
                             ? formats::kBackupStateFile
                             : formats::kInstallationLogFile);
    case F::kWorkFileName:
      return "the name ends in \"" + std::string(formats::kWorkFileSuffix) +
             "\", as the installer's work files do";
    case F::kSlash:
      return "the name holds \"/\"; separate folders with \"\\\"";
    case F::kReservedCharacter:
      return "the name holds \"" + std::string(check.part) +
             "\", which Windows refuses in file names";
    case F::kNoFileName:
      return "the name holds no file name";
  }
  // Reached when the fault matches none of the cases above.
  return "the name cannot be used";
}

// For each name, looks for another whose parts are a proper, case-insensitive prefix of its own
// parts. A hit means the shorter name is a file that the longer one needs as a folder. Example:
// "A\B" at entry 2 and "A\B\C" at entry 5 give one error at entry 5. Identical names are not
// reported here.
std::vector<Diagnostic> CheckTargetList(const std::vector<std::string_view>& names,
                                        const std::vector<int>& positions) {
  std::vector<Diagnostic> d;
  // positions must run parallel to names: positions[i] labels names[i].
  auto where = [&](size_t i) { return Position(positions[i]); };
  std::vector<std::vector<std::string_view>> parts;
  for (std::string_view n : names) parts.push_back(NameParts(n));
  auto same = [](std::string_view a, std::string_view b) { return base::EqualsNoCase(a, b); };
  for (size_t i = 0; i < names.size(); ++i) {
    // One name as a file and as a folder of another: the second file can
    // never be created beside the first.
    for (size_t k = 0; k < names.size(); ++k) {
      const auto& file = parts[k];
      const auto& inside = parts[i];
      // Requiring file to be strictly shorter keeps std::equal within inside's parts, and it skips
      // identical names.
      if (k == i || file.empty() || file.size() >= inside.size()) continue;
      if (std::equal(file.begin(), file.end(), inside.begin(), same)) {
        d.push_back(Make(Severity::kError, where(i),
                         ShownName(names[i]) + " lies inside " + ShownName(names[k]) + " of " +
                             where(k) + ", which is a file"));
        // One report per inner name is enough, even when several shorter targets contain it.
        break;
      }
    }
  }
  return d;
}

std::optional<fs::path> HostPathForTarget(std::string_view name, std::string* error) {
  // Every rule of CheckTargetName is applied first, so dot parts, drive letters and network
  // prefixes never reach the path built below.
  if (std::string why = CheckTargetName(name); !why.empty()) {
    if (error) *error = ShownName(name) + ": " + why;
    return std::nullopt;
  }
  fs::path rel;
  for (std::string_view p : NameParts(name)) {
    const std::string utf8 = base::ToUtf8(p);
    // Building from a u8string makes std::filesystem read the bytes as UTF-8 rather than in the
    // native narrow encoding.
    rel /= fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  return rel;
}

// ---- Building from files ----

std::vector<PackSource> CollectFolder(const fs::path& folder, std::string_view prefix,
                                      std::vector<Diagnostic>& diagnostics) {
  std::vector<PackSource> out;
  std::error_code ec;
  // A missing folder gives an error diagnostic and an empty list rather than a failure return, so
  // callers must look at the diagnostics.
  if (!fs::is_directory(folder, ec)) {
    diagnostics.push_back(Make(Severity::kError, "", Shown(folder) + ": no such folder"));
    return out;
  }
  std::string base_prefix(prefix);
  while (!base_prefix.empty() && base_prefix.back() == '\\') base_prefix.pop_back();
  std::vector<std::pair<std::string, fs::path>> found;  // relative UTF-8 path, host path
  // ec is shared with the per-entry calls, so a failure there also ends the walk and is reported
  // as a listing error. Everything found so far is then dropped.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Directories are still descended into by the iterator; only regular files become entries.
    if (!it->is_regular_file(ec)) continue;
    const std::u8string rel = fs::relative(it->path(), folder, ec).generic_u8string();
    found.emplace_back(std::string(rel.begin(), rel.end()), it->path());
  }
  if (ec) {
    diagnostics.push_back(
        Make(Severity::kError, "", Shown(folder) + ": cannot list: " + ec.message()));
    return out;
  }
  // The UTF-8 relative paths, still written with '/', are sorted so the package order does not
  // depend on the order in which the directory walk returns entries.
  std::sort(found.begin(), found.end());
  for (auto& [rel, host] : found) {
    std::string target_utf8 = rel;
    std::replace(target_utf8.begin(), target_utf8.end(), '/', '\\');
    const std::optional<std::string> target = base::FromUtf8(target_utf8);
    // A name with a character outside CP1252 is reported and skipped; the rest of the folder is
    // still collected.
    if (!target) {
      diagnostics.push_back(Make(Severity::kError, "",
                                 Shown(host) + ": the name holds a character outside code page "
                                               "1252"));
      continue;
    }
    out.push_back(PackSource{host, base_prefix + "\\" + *target});
  }
  return out;
}

// All diagnostics are collected and nothing stops early, so a caller sees every problem of the
// list at once. The catalog is matched without regard to case.
std::vector<Diagnostic> ArrangePackList(std::vector<PackSource>& entries) {
  std::vector<Diagnostic> d;
  auto catalog = std::find_if(entries.begin(), entries.end(), [](const PackSource& e) {
    return base::EqualsNoCase(e.target, kCatalogTarget);
  });
  if (catalog == entries.end()) {
    d.push_back(Make(Severity::kWarning, "",
                     "the package holds no catalog " + ShownName(kCatalogTarget) +
                         "; the installer's start-up check fails on a drive without an earlier "
                         "installation"));
  } else if (catalog != entries.begin()) {
    d.push_back(Make(Severity::kNote, "",
                     ShownName(catalog->target) + " is moved to position 1, where the "
                                                  "installer expects the catalog"));
    // std::rotate moves the catalog to the front and shifts the entries before it down one,
    // keeping their order: [a, b, catalog, d] becomes [catalog, a, b, d]. Positions in later
    // messages refer to this new order.
    std::rotate(entries.begin(), catalog, catalog + 1);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where = Position(static_cast<int>(i) + 1);
    if (std::string why = CheckTargetName(entries[i].target); !why.empty())
      d.push_back(Make(Severity::kError, where, ShownName(entries[i].target) + ": " + why));
    // Each later duplicate is reported once, against the first earlier entry with the same name,
    // ignoring case.
    for (size_t k = 0; k < i; ++k) {
      if (base::EqualsNoCase(entries[k].target, entries[i].target)) {
        d.push_back(Make(Severity::kError, where,
                         ShownName(entries[i].target) + " is already the target of entry " +
                             std::to_string(k + 1)));
        break;
      }
    }
  }
  if (entries.size() > static_cast<size_t>(formats::kPackageMaxEntries)) {
    d.push_back(Make(Severity::kError, "",
                     std::to_string(entries.size()) + " entries; a package holds at most 30"));
  }
  std::vector<std::string_view> names;
  std::vector<int> positions;
  for (size_t i = 0; i < entries.size(); ++i) {
    names.push_back(entries[i].target);
    positions.push_back(static_cast<int>(i) + 1);
  }
  // The overlap check runs on the rearranged list, with positions 1 to n.
  std::vector<Diagnostic> list = CheckTargetList(names, positions);
  d.insert(d.end(), list.begin(), list.end());
  return d;
}

// Stops at the first file that cannot be used and returns only that error. Names are not checked
// here; ArrangePackList does that. Each file gets the default 16384-byte split from
// BuildPackageBytes.
PackageBytes BuildPackageFromFiles(const std::vector<PackSource>& entries) {
  std::vector<PackageFile> files;
  for (size_t i = 0; i < entries.size(); ++i) {
    const PackSource& e = entries[i];
    const std::string where = Position(static_cast<int>(i) + 1) + ": " + Shown(e.host);
    std::error_code ec;
    // Something that exists but is not a regular file, such as a folder, is passed to ReadFile
    // only so that its refusal message can be reused.
    if (fs::exists(e.host, ec) && !fs::is_regular_file(e.host, ec)) {
      std::string error;
      (void)ReadFile(e.host, &error);  // refuses it without reading, and says why
      return PackageBytes{"", "", Position(static_cast<int>(i) + 1) + ": " + error};
    }
    const uintmax_t size = fs::file_size(e.host, ec);
    if (ec) return PackageBytes{"", "", where + ": " + ec.message()};
    // The limit is 65535 × 16384 = 1,073,725,440 bytes. Checking the size first avoids reading a
    // file that could never fit.
    if (size > kMaxBlocks * formats::kPackageBlockMax) {
      return PackageBytes{"", "",
                          where + ": " + std::to_string(size) +
                              " bytes need more than 65535 blocks of 16384 bytes"};
    }
    std::string error;
    // The read is bounded by the same limit, in case the file grew after its size was taken.
    std::optional<std::string> content =
        ReadFile(e.host, &error, kMaxBlocks * formats::kPackageBlockMax);
    if (!content) return PackageBytes{"", "", error};
    // std::nullopt asks BuildPackageBytes for the default block split.
    files.push_back(PackageFile{e.target, std::move(*content), std::nullopt});
  }
  return BuildPackageBytes(files);
}

// ---- Reading ----

PackageContents ReadPackage(std::string_view directory, std::string_view data,
                            std::optional<uint64_t> directory_file_size) {
  PackageContents out;
  auto& d = out.diagnostics;
  // LoadPackage reads only the first record but passes the real file size, so the messages report
  // the size on disk. Without that size, the view's length is used.
  const uint64_t directory_size = directory_file_size.value_or(directory.size());
  if (directory.size() < formats::kPackageDirectorySize) {
    d.push_back(Make(Severity::kError, "",
                     "q_uartD.000 has " + std::to_string(directory_size) +
                         " bytes; the installer reads one record of 1891 bytes and fails on a "
                         "shorter file"));
    // A short directory stops everything: the count stays 0 and there are no items.
    return out;
  }
  if (directory_size > formats::kPackageDirectorySize) {
    d.push_back(Make(Severity::kNote, "",
                     "q_uartD.000 has " + std::to_string(directory_size) +
                         " bytes; only the first 1891 are read"));
  }
  formats::PackageDirectoryView dir;
  std::copy_n(directory.data(), formats::kPackageDirectorySize,
              reinterpret_cast<char*>(dir.data()));
  formats::PackageDataBytes source(data);
  // CheckPackage reports at most one fault, with its position, block and value; the count and the
  // items also come from it.
  formats::PackageCheck check = formats::CheckPackage(dir, data.size(), source);
  out.count = check.count;
  const std::string where = Position(check.position);
  // Position 0 is never passed to the view; position 1 is read in its place.
  const std::string name = ShownName(dir.Name(check.position > 0 ? check.position : 1));
  const std::string block = std::to_string(check.block);
  const std::string of =
      " of " + std::to_string(dir.BlockCount(check.position > 0 ? check.position : 1));
  // Every fault returns at once with items left empty, so ok() is false and no item offsets are
  // handed out for data that failed the check.
  switch (check.fault) {
    case formats::PackageFault::kNone:
      break;
    case formats::PackageFault::kTooManyEntries:
      d.push_back(Make(Severity::kError, "",
                       "the entry count is " + std::to_string(check.value) + "; at most 30 fit"));
      return out;
    case formats::PackageFault::kNameTooLong:
      d.push_back(Make(Severity::kError, where,
                       "name length " + std::to_string(check.value) + " is above 60"));
      return out;
    case formats::PackageFault::kUnsafeName:
      d.push_back(Make(Severity::kError, where,
                       name + ": " + CheckTargetName(dir.Name(check.position)) +
                           "; the installer refuses the package"));
      return out;
    case formats::PackageFault::kReadError:
      d.push_back(Make(Severity::kError, where, name + ": q_uartD.dat cannot be read"));
      return out;
    case formats::PackageFault::kDataEndsBeforeBlock:
      d.push_back(
          Make(Severity::kError, where, name + ": q_uartD.dat ends before block " + block + of));
      return out;
    case formats::PackageFault::kBlockTooLong:
      d.push_back(Make(Severity::kError, where,
                       name + ": block " + block + " has " + std::to_string(check.value) +
                           " bytes; at most 16384 are allowed"));
      return out;
    case formats::PackageFault::kDataEndsInsideBlock:
      d.push_back(
          Make(Severity::kError, where, name + ": q_uartD.dat ends inside block " + block + of));
      return out;
  }
  for (int i = 1; i <= out.count; ++i) {
    // Such a position is only noted, since the checker gives it no item and no data.
    if (dir.NameLength(i) == 0 && dir.BlockCount(i) != 0) {
      d.push_back(Make(Severity::kNote, Position(i),
                       "empty position with block count " + std::to_string(dir.BlockCount(i)) +
                           "; it owns no data, the count is ignored"));
    }
  }
  // items holds only named positions, in order, so their positions may skip empty ones.
  out.items = std::move(check.items);
  std::vector<std::string_view> names;
  std::vector<int> positions;
  for (const PackageItem& item : out.items) {
    // Names the installer takes but Windows will not create.
    if (std::string why = CheckTargetName(item.name); !why.empty())
      d.push_back(
          Make(Severity::kWarning, Position(item.position), ShownName(item.name) + ": " + why));
    names.push_back(item.name);
    positions.push_back(item.position);
  }
  // The overlap check gets each item's real directory position, so its messages name the right
  // entries.
  std::vector<Diagnostic> list = CheckTargetList(names, positions);
  d.insert(d.end(), list.begin(), list.end());
  // check.end is where the last block of the last entry ends. For example, a 100-byte data file
  // whose blocks end at 90 gives "10 bytes after".
  if (check.end != data.size()) {
    d.push_back(Make(Severity::kError, "",
                     "q_uartD.dat has " + std::to_string(data.size() - check.end) +
                         " bytes after the last block of the last entry"));
  }
  // The catalog test runs only when there are items; an empty package gets neither this warning
  // nor the note below.
  if (!out.items.empty() && (out.items.front().position != 1 ||
                             !base::EqualsNoCase(out.items.front().name, kCatalogTarget))) {
    d.push_back(Make(Severity::kWarning, "",
                     "position 1 is not the catalog " + ShownName(kCatalogTarget) +
                         "; the installer's start-up check then fails on a drive without an "
                         "earlier installation"));
  } else if (!out.items.empty()) {
    // The installer's loader reads whole records only.
    const uint64_t rest = out.items.front().size % formats::kCatalogRecordSize;
    // Example: a 1000-byte catalog leaves 1000 % 94 = 60 bytes, which are noted.
    if (rest != 0) {
      d.push_back(Make(Severity::kNote, Position(1),
                       ShownName(out.items.front().name) + " ends with " + std::to_string(rest) +
                           " bytes that do not make a whole 94-byte record; the installer "
                           "ignores them"));
    }
  }
  return out;
}

// Only a failed read makes this return nullopt. A package with structural errors still loads, so
// callers must check contents.ok().
std::optional<LoadedPackage> LoadPackage(const fs::path& folder, std::string* error) {
  LoadedPackage p;
  uint64_t directory_size = 0;
  std::optional<std::string> directory =
      ReadFile(folder / std::string(formats::kPackageDirectoryName), error,
               formats::kPackageDirectorySize, ReadLonger::kCut, &directory_size);
  if (!directory) return std::nullopt;
  std::optional<std::string> data =
      ReadFile(folder / std::string(formats::kPackageDataName), error, kMaxPackageData);
  if (!data) return std::nullopt;
  p.directory = std::move(*directory);
  p.data = std::move(*data);
  // The bytes are moved into p before ReadPackage runs, so the items' offsets refer to p.data.
  p.contents = ReadPackage(p.directory, p.data, directory_size);
  return p;
}

// Walks the item's blocks from data_offset. Each block is a 2-byte little-endian length and then
// that many bytes, and only the bytes are appended. Example: the length bytes 0x40, 0x1C give a
// 7232-byte block, and the next block starts 7234 bytes later.
std::string ItemContent(std::string_view data, const PackageItem& item) {
  // The item was read from this very data, which is in memory: its offsets
  // and size lie inside it and so fit size_t.
  std::string out;
  out.reserve(static_cast<size_t>(item.size));
  size_t offset = static_cast<size_t>(item.data_offset);
  for (unsigned b = 0; b < item.blocks; ++b) {
    const size_t length = static_cast<unsigned char>(data[offset]) |
                          (static_cast<size_t>(static_cast<unsigned char>(data[offset + 1])) << 8);
    out.append(data.substr(offset + 2, length));
    offset += 2 + length;
  }
  return out;
}

// Works in passes. All names are mapped first, then every target is compared with what already
// lies in the output folder, and only after that are folders made and files written. Reading
// diagnostics are passed on first, so notes and warnings reach the caller even when extraction
// succeeds.
bool ExtractPackage(const fs::path& package_folder, const fs::path& out_folder,
                    std::vector<Diagnostic>& diagnostics) {
  std::string error;
  std::optional<LoadedPackage> loaded = LoadPackage(package_folder, &error);
  if (!loaded) {
    diagnostics.push_back(Make(Severity::kError, "", error));
    return false;
  }
  // data points into loaded, which lives until the function returns; every item offset refers to
  // it.
  const std::string* data = &loaded->data;
  PackageContents& contents = loaded->contents;
  diagnostics.insert(diagnostics.end(), contents.diagnostics.begin(), contents.diagnostics.end());
  if (!contents.ok()) {
    diagnostics.push_back(
        Make(Severity::kError, "", "the package is refused; nothing is extracted"));
    return false;
  }

  // Every name must map inside the folder before anything is written.
  std::vector<fs::path> hosts;
  // Every bad name is reported before returning, not just the first.
  bool names_ok = true;
  for (const PackageItem& item : contents.items) {
    std::optional<fs::path> rel = HostPathForTarget(item.name, &error);
    if (!rel) {
      diagnostics.push_back(
          Make(Severity::kError, Position(item.position), error + "; nothing is extracted"));
      names_ok = false;
      continue;
    }
    hosts.push_back(*rel);
  }
  if (!names_ok) return false;

  // Every target must fit what already lies in the output folder: the
  // folders on its way are folders (not files, not symbolic links, which
  // could point anywhere) and the target itself is no folder. All of it is
  // checked before the first folder is made or file is written.
  std::error_code ec;
  for (size_t i = 0; i < contents.items.size(); ++i) {
    const PackageItem& item = contents.items[i];
    fs::path at = out_folder;
    // Example: with out/A an existing file and the target A\B, the part A is not last and is not a
    // folder, so extraction is refused before anything is made.
    for (auto part = hosts[i].begin(); part != hosts[i].end(); ++part) {
      at /= *part;
      const bool last = std::next(part) == hosts[i].end();
      // symlink_status does not follow links, so a link is seen as a link rather than as the thing
      // it points to.
      const fs::file_status st = fs::symlink_status(at, ec);
      // Once a part is missing, nothing below it can exist yet.
      if (st.type() == fs::file_type::not_found) break;  // made when extracting
      std::string why;
      if (fs::is_symlink(st))
        why = " is a symbolic link";
      else if (!last && !fs::is_directory(st))
        why = " is in the way as a file where a folder is needed";
      else if (last && !fs::is_regular_file(st))
        why = " exists and is not a plain file";
      if (!why.empty()) {
        diagnostics.push_back(Make(Severity::kError, Position(item.position),
                                   Shown(at) + why + "; nothing is extracted"));
        return false;
      }
    }
  }

  // Reached only after every check has passed; creation failure, or a path that is still not a
  // folder, refuses the extraction.
  fs::create_directories(out_folder, ec);
  if (ec || !fs::is_directory(out_folder)) {
    diagnostics.push_back(
        Make(Severity::kError, "", Shown(out_folder) + ": cannot create the folder"));
    return false;
  }
  for (size_t i = 0; i < contents.items.size(); ++i) {
    const PackageItem& item = contents.items[i];
    // Create the folders on the way one by one; a symbolic link among them
    // could point anywhere, so it stops the extraction.
    fs::path at = out_folder;
    // Only the parent parts are walked; the last part is the file written below. Folders made for
    // earlier items are met again here and pass as existing folders.
    for (auto part = hosts[i].begin(); std::next(part) != hosts[i].end(); ++part) {
      at /= *part;
      if (fs::is_symlink(fs::symlink_status(at, ec))) {
        diagnostics.push_back(Make(Severity::kError, Position(item.position),
                                   Shown(at) + " is a symbolic link; extraction stopped"));
        return false;
      }
      // A folder is created only when missing; is_directory then confirms both new and existing
      // folders.
      if (!fs::exists(at, ec)) fs::create_directory(at, ec);
      if (!fs::is_directory(at, ec)) {
        diagnostics.push_back(Make(Severity::kError, Position(item.position),
                                   Shown(at) + ": cannot create the folder"));
        return false;
      }
    }
    const fs::path target = out_folder / hosts[i];
    // A failure returns at once, and files already written for earlier items stay in place.
    if (!WriteFileAtomic(target, ItemContent(*data, item), &error)) {
      diagnostics.push_back(Make(Severity::kError, Position(item.position), error));
      return false;
    }
  }
  return true;
}

}  // namespace tools
