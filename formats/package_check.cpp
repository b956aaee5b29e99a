/*
 * Checks target names and whole packages before anything is installed. CheckTargetName runs a
 * fixed sequence of tests on one name and returns the first fault. When it looks for protected
 * targets it uses NormalisedParts to see the name as Windows resolves it, and NormalisedTarget
 * joins the same parts into a path for whole-path comparisons. CheckPackage runs
 * CheckPackageDirectory over every entry first. Only when that passes does it read the block
 * length fields of each named entry through a PackageDataSource, moving one offset forward across
 * all entries in directory order; PackageDataBytes serves those reads from bytes in memory.
 */
#include "formats/package_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/record.h"
#include "formats/installation_layout.h"

namespace formats {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// The parts of a name as NormalisedTarget has them.
std::vector<std::string> NormalisedParts(std::string_view name) {
  std::vector<std::string> parts;
  // The loop runs until start passes the size, so a trailing empty part is also visited and then
  // skipped. Trailing dots and blanks are stripped before case folding, so "zelm. " becomes
  // "ZELM", and parts left empty are dropped.
  for (size_t start = 0; start <= name.size();) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    if (!part.empty()) {
      std::string folded;
      for (char c : part) folded += base::FoldCase(c);
      parts.push_back(std::move(folded));
    }
    start = end + 1;
  }
  return parts;
}

bool SameName(std::string_view a, std::string_view b) {
  return base::EqualsNoCase(a, b);
}

// Where a name aims that the package has no business with; kNone when it
// aims at none of it.
TargetNameCheck ProtectedTarget(std::string_view name) {
  using F = TargetNameFault;
  const std::vector<std::string> parts = NormalisedParts(name);
  if (parts.empty()) return {};
  // A short name such as DIVEVA~1 may stand for any folder in the root,
  // the program folder and the backup folder among them.
  const std::string& first = parts.front();
  // Looks anywhere in the folded first part for a "~" followed by a digit, as in "DIVEVA~1".
  for (size_t at = first.find('~'); at != std::string::npos; at = first.find('~', at + 1)) {
    if (at + 1 < first.size() && first[at + 1] >= '0' && first[at + 1] <= '9') {
      size_t begin = 0;
      while (IsSeparator(name[begin])) ++begin;
      return {F::kShortName, name.substr(begin, name.find_first_of("\\/", begin) - begin)};
    }
  }
  if (SameName(first, kBackupFolderName)) return {F::kInBackupFolder, {}};
  // Only paths below the program folder can be the data folder or the installer's own files, and
  // those files are compared as whole normalised paths.
  if (SameName(first, kProgramFolderName) && parts.size() >= 2) {
    if (SameName(parts[1], kDataFolderName)) return {F::kInDataFolder, {}};
    if (NormalisedTarget(name) == NormalisedTarget(kBackupStateFile) ||
        NormalisedTarget(name) == NormalisedTarget(kInstallationLogFile))
      return {F::kOwnFile, {}};
  }
  // Only the last part is tested, after its trailing dots and blanks have been stripped, so
  // "A$$$." is caught as well.
  if (parts.back().ends_with(kWorkFileSuffix)) return {F::kWorkFileName, {}};
  return {};
}

}  // namespace

TargetNameCheck CheckTargetName(std::string_view name) {
  using F = TargetNameFault;
  // The tests run in the order of TargetNameFault, so the first test that fails decides the
  // result.
  if (name.empty()) return {F::kEmpty, {}};
  if (name.size() > kPackageNameRoom) return {F::kTooLong, {}};
  if (std::any_of(name.begin(), name.end(), IsControl)) return {F::kControlCharacter, {}};
  if (name.find(':') != std::string_view::npos) return {F::kDriveOrStream, {}};
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]))
    return {F::kNetworkPath, {}};
  // Windows drops dots and blanks at the end of a part, so "...", ". ." and
  // ".. " all name "." or "..", and any of them could climb out of the folder.
  bool has_part = false;
  // This splits the same way as NormalisedParts but does not strip, so a part such as ". ." is
  // seen before stripping would empty it.
  for (size_t start = 0; start <= name.size();) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty()) {
      has_part = true;
      if (part.find_first_not_of(". ") == std::string_view::npos) return {F::kDotsPart, part};
    }
    start = end + 1;
  }
  // Protected targets are looked for only after dots parts are refused, because NormalisedParts
  // drops such parts and would resolve the name to a different place.
  if (TargetNameCheck aimed = ProtectedTarget(name); !aimed.ok()) return aimed;
  if (name.find('/') != std::string_view::npos) return {F::kSlash, {}};
  if (size_t at = name.find_first_of("<>\"|?*"); at != std::string_view::npos)
    return {F::kReservedCharacter, name.substr(at, 1)};
  // has_part stays false only when every part is empty, as in "\\". A name made only of "/" is
  // reported as kSlash before this point.
  if (!has_part) return {F::kNoFileName, {}};
  return {};
}

std::string NormalisedTarget(std::string_view name) {
  std::string out;
  for (const std::string& part : NormalisedParts(name)) out += "\\" + part;
  // A name with no parts normalises to the root, "\".
  return out.empty() ? "\\" : out;
}

std::string EscapeControlBytes(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (IsControl(c)) {
      const auto b = static_cast<unsigned char>(c);
      out += "\\x";
      // Each control byte becomes four characters: 0x1B gives "\x1B" from its high nibble 1 and
      // its low nibble B.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int32_t PackageDataBytes::ReadAt(uint64_t offset, uint8_t* out, size_t n, size_t* got) {
  *got = 0;
  // Reading at or past the end is not an error: it returns 0 with *got 0, which CheckPackage
  // reports as data ending before a block. With 10 bytes, offset 9 and n 2 give *got 1.
  if (offset >= bytes_.size()) return 0;
  const auto take = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
  std::copy_n(bytes_.data() + offset, take, reinterpret_cast<char*>(out));
  *got = take;
  return 0;
}

PackageCheck CheckPackageDirectory(const PackageDirectoryView& dir) {
  PackageCheck out;
  out.count = dir.EntryCount();
  // Records the fault and its position in out, then returns a copy of out.
  auto fail = [&](PackageFault f, int position) {
    out.fault = f;
    out.position = position;
    return out;
  };
  if (out.count > kPackageMaxEntries) {
    out.value = static_cast<uint32_t>(out.count);
    // The fault names position 1, and value keeps the count that was found.
    return fail(PackageFault::kTooManyEntries, 1);
  }
  for (int i = 1; i <= out.count; ++i) {
    const uint8_t length = dir.NameLength(i);
    if (length == 0) continue;  // an empty position owns no data
    if (length > kPackageNameRoom) {
      out.value = length;
      return fail(PackageFault::kNameTooLong, i);
    }
    const TargetNameCheck name = CheckTargetName(dir.Name(i));
    // Only faults that the installer refuses stop the check. Names that merely cannot be created,
    // such as one containing "/", pass here.
    if (InstallerRefuses(name.fault)) {
      out.name_fault = name.fault;
      return fail(PackageFault::kUnsafeName, i);
    }
  }
  return out;
}

PackageCheck CheckPackage(const PackageDirectoryView& dir, uint64_t data_size,
                          PackageDataSource& data) {
  // The whole directory first: a bad name anywhere refuses the package
  // before its data file is read at all.
  PackageCheck out = CheckPackageDirectory(dir);
  if (!out.ok()) return out;
  auto fail = [&](PackageFault f, int position) {
    out.fault = f;
    out.position = position;
    return out;
  };
  // pos runs on across all entries in directory order, because the data file holds their blocks
  // back to back. Empty positions consume no data.
  uint64_t pos = 0;
  for (int i = 1; i <= out.count; ++i) {
    if (dir.NameLength(i) == 0) continue;
    PackageItem item;
    item.position = i;
    item.name = dir.Name(i);
    item.blocks = dir.BlockCount(i);
    // data_offset is where the length field of the entry's first block starts. An entry with a
    // block count of 0 gets the current pos and consumes nothing.
    item.data_offset = pos;
    for (unsigned b = 1; b <= item.blocks; ++b) {
      uint8_t length[2] = {0, 0};
      size_t got = 0;
      // block is set before each read so that every fault inside the loop names it, and it is
      // reset to 0 once the entry is complete.
      out.block = b;
      if (int32_t code = data.ReadAt(pos, length, 2, &got); code != 0) {
        out.code = code;
        return fail(PackageFault::kReadError, i);
      }
      if (got < 2) return fail(PackageFault::kDataEndsBeforeBlock, i);
      const uint16_t block = base::GetLe16(length);
      if (block > kPackageBlockMax) {
        out.value = block;
        return fail(PackageFault::kBlockTooLong, i);
      }
      // Only the length field is read; the block's bytes are skipped and measured against
      // data_size. For example, blocks of 100 and 50 bytes starting at offset 0 move pos to 102
      // and then 154, and give a size of 150.
      pos += 2 + block;
      // A block that ends exactly at data_size is whole.
      if (pos > data_size) return fail(PackageFault::kDataEndsInsideBlock, i);
      item.size += block;
    }
    out.block = 0;
    out.items.push_back(std::move(item));
  }
  // end is where the last block ended. Any bytes after it are only reported.
  out.end = pos;
  return out;
}

}  // namespace formats
