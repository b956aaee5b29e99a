#include "runtime/filecopy.h"

#include <array>
#include <cstdint>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/typed_file.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace runtime {

namespace {
constexpr std::string_view kTemporarySuffix = ".$$$";
}  // namespace

std::string TemporaryName(std::string_view target) {
  std::string name(target);
  name += kTemporarySuffix;
  return name;
}

bool FinishTemporary(platform::TypedFile& file) {
  file.Flush();
  StoreIoResult();
  file.Close();
  const auto closed = static_cast<int32_t>(platform::IoResult());
  if (G.IoStatus == 0) G.IoStatus = closed;
  return G.IoStatus == 0;
}

bool PutInPlace(std::string_view temporary, std::string_view target) {
  G.IoStatus = static_cast<int32_t>(platform::RenameFile(temporary, target));
  if (G.IoStatus == 0) return true;
  DiscardTemporary(temporary);
  return false;
}

void DiscardTemporary(std::string_view temporary) {
  const uint32_t pending = platform::PeekIoResult();
  (void)platform::DeleteFile(temporary);
  platform::SetIoResult(pending);
}

bool CopyWholeFile(const base::ShortString<80>& source, const base::ShortString<80>& target) {
  std::string temporary;
  if (!CopyToTemporary(source, target, temporary)) return false;
  const bool placed = PutInPlace(temporary, target.view());
  platform::DiscardIoResult();
  return placed;
}

bool CopyToTemporary(const base::ShortString<80>& source, const base::ShortString<80>& target,
                     std::string& temporary) {
  platform::TypedFile from;
  platform::TypedFile to;
  from.Assign(source);
  from.Reset(1);
  if (StoreIoResult() != 0) return false;

  // The space test looks at the current drive, also for a target on drive C.
  const std::string current = platform::GetCurrentDirectory();
  const uint64_t free_bytes = platform::GetDiskFreeSpace(current).value_or(0);
  // A size that cannot be read is a failure of the source (not a size of 0).
  const auto size = static_cast<uint64_t>(from.FileSize());
  if (StoreIoResult() != 0 || free_bytes < size + 4096) {
    CloseQuietly(from);
    return false;
  }

  temporary = TemporaryName(target.view());
  to.Assign(temporary);
  to.Rewrite(1);
  if (StoreIoResult() != 0) {
    CloseQuietly(from);
    return false;
  }
  to.ExpectSize(static_cast<int64_t>(size));

  std::array<uint8_t, 4096> buffer{};
  bool ok = true;
  while (true) {
    const bool at_end = from.Eof();
    if (platform::IoResult() != 0) {
      ok = false;
      break;
    }
    if (at_end) break;
    uint32_t got = 0;
    from.BlockRead(buffer.data(), buffer.size(), &got);
    // A read error ends the copy; without this check a damaged source would
    // never reach its end.
    if (platform::IoResult() != 0 || got == 0) {
      ok = false;
      break;
    }
    uint32_t put = 0;
    to.BlockWrite(buffer.data(), got, &put);
    if (platform::IoResult() != 0 || put < got) {
      ok = false;  // disk full or a write error
      break;
    }
  }
  if (ok) {
    ok = FinishTemporary(to);
  } else {
    CloseQuietly(to);
  }
  CloseQuietly(from);
  if (!ok) DiscardTemporary(temporary);
  return ok;
}

}  // namespace runtime
