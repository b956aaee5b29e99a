// Host names as the program sees them (the POSIX backend's view of names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

struct Entry {
  std::string host;     // UTF-8 name on the host
  std::string program;  // CP1252 name the program sees
};

// The CP1252 spelling of a host name, or nullopt when the program cannot see
// it: not UTF-8, not in the code page, or not a name Windows could have.
std::optional<std::string> VisibleName(std::string_view host);

// 0 for a name part a program path may hand to the host, else 123 (invalid
// name): what Windows could not store, the host must not get either.
uint32_t CheckPart(std::string_view part);

// The visible entries of a host folder; false with errno when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<Entry>& out);

// The entries as the program sees them: sorted by name without regard to
// case, and of names that differ only in case the first one only.
void SortAndMerge(std::vector<Entry>& entries);

}  // namespace platform::posix
