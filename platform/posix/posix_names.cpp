// Host names as the program sees them: which host names are visible, which
// program names may reach the host, and the listing of a host folder.
#include "platform/posix/posix_names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/cp1252.h"

namespace platform::posix {

namespace {

constexpr uint32_t kErrInvalidName = 123;

// The bytes that code page 1252 leaves unassigned; a name holding one has no
// host spelling.
bool Unassigned(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// Characters Windows never allows in a name part.
bool ForbiddenInName(unsigned char b) {
  return b < 32 || b == '<' || b == '>' || b == ':' || b == '"' || b == '/' || b == '\\' ||
         b == '|' || b == '?' || b == '*';
}

std::string Folded(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = base::FoldCase(c);
  return r;
}

}  // namespace

// The CP1252 spelling of a host name, or nullopt when the program cannot see
// it: not UTF-8, not in the code page, or not a name Windows could have.
std::optional<std::string> VisibleName(std::string_view host) {
  if (host.empty() || host == "." || host == "..") return std::nullopt;
  std::optional<std::string> name = base::FromUtf8(host);
  if (!name) return std::nullopt;
  for (char c : *name)
    if (ForbiddenInName(static_cast<unsigned char>(c))) return std::nullopt;
  if (name->back() == '.' || name->back() == ' ') return std::nullopt;
  return name;
}

// A name part of a program path, checked before it reaches the host: what
// Windows could not store, the host must not get either.
uint32_t CheckPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return kErrInvalidName;
  if (part.back() == '.' || part.back() == ' ') return kErrInvalidName;
  for (char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if (ForbiddenInName(b) || Unassigned(b)) return kErrInvalidName;
  }
  return 0;
}

// The visible entries of a host folder; false with errno when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<Entry>& out) {
  out.clear();
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return false;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    if (auto name = VisibleName(e->d_name)) out.push_back({e->d_name, std::move(*name)});
  }
  ::closedir(d);
  errno = err;
  return err == 0;
}

// The entries as the program sees them: sorted by name without regard to
// case, and of names that differ only in case the first one only (a Windows
// folder cannot hold both).
void SortAndMerge(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const std::string fa = base::ToUtf8(Folded(a.program));
    const std::string fb = base::ToUtf8(Folded(b.program));
    return fa != fb ? fa < fb : a.host < b.host;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return base::EqualsNoCase(a.program, b.program);
                            }),
                entries.end());
}

}  // namespace platform::posix
