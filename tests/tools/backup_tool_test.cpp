// The backup tool's library at its limits: a member of the most blocks an
// entry counts (without a file of gigabytes: the records are made up and the
// blocks only counted), the order in which extract puts the members in
// place, and how many faults of a member verify writes out.
#include "tools/lib/backup_tool.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "tests/tools/tool_test_util.h"

namespace {

using tools_test::TempDir;
using tools_test::WriteAll;
namespace fs = std::filesystem;

// A member of the largest record size takes a block for every record: with
// 65535 records it fills an entry's count, with one more it is refused
// before the 65536th block is handed on.
TEST(BackupToolLimits, AMemberOfMoreBlocksThanAnEntryCountsIsRefused) {
  const uint16_t size = formats::kMaxBackupRecordSize;
  const tools::MemberSource member{"GROSS.DAT", "\\DIVEVAVOR\\ZELM\\GROSS.DAT", size, false, {}};
  const struct {
    uint64_t records;
    bool ok;
  } cases[] = {{formats::kMaxMemberBlocks, true}, {formats::kMaxMemberBlocks + 1u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    // Records whose last byte is not zero, made up as they are read.
    uint64_t left = c.records * size;
    const tools::ByteSource source = [&left, size](void* buffer, size_t n, size_t* got,
                                                   std::string*) {
      EXPECT_EQ(n % size, 0u);
      *got = static_cast<size_t>(std::min<uint64_t>(n, left));
      auto* out = static_cast<uint8_t*>(buffer);
      std::memset(out, 0, *got);
      for (size_t end = size; end <= *got; end += size) out[end - 1] = 0x5A;
      left -= *got;
      return true;
    };
    uint64_t handed = 0;
    const tools::BlockSink sink = [&handed](std::string_view block, std::string*) {
      EXPECT_EQ(block.size(), formats::kBackupBlockSize);
      ++handed;
      return true;
    };
    uint16_t blocks = 0;
    uint64_t records = 0;
    std::string error;
    EXPECT_EQ(tools::EncodeMemberBlocks(member, source, sink, &blocks, &records, &error), c.ok);
    EXPECT_EQ(handed, formats::kMaxMemberBlocks);
    if (c.ok) {
      EXPECT_EQ(blocks, formats::kMaxMemberBlocks);
      EXPECT_EQ(records, c.records);
    } else {
      EXPECT_EQ(error, "GROSS.DAT: needs more than 65535 blocks; a set cannot hold it");
    }
  }
}

// The renames and removals in a folder, in the order they happened, as
// "+NAME" (a file took the name) and "-NAME" (the name was removed).
class FolderEvents {
 public:
  explicit FolderEvents(const fs::path& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_DELETE);
  }
  ~FolderEvents() {
    if (fd_ >= 0) close(fd_);
  }
  bool Works() const { return fd_ >= 0 && watch_ >= 0; }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0)
          out.push_back(((e->mask & IN_MOVED_TO) != 0 ? "+" : "-") + std::string(e->name));
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
};

// extract writes every member under a temporary name first; then the old
// STAMM.DAT goes, the other members take their names, and STAMM.DAT takes
// its name last, whatever place it has among the members: a folder seen
// between two renames never holds old and new members under a master file.
TEST(BackupToolLimits, ExtractPutsStammDatInPlaceLast) {
  const std::string z = "\\DIVEVAVOR\\ZELM\\";
  const struct {
    const char* what;
    std::vector<formats::SetMemberInput> members;
  } cases[] = {
      {"STAMM.DAT first",
       {{z + "STAMM.DAT", 1035, false, std::string(1035, 's')},
        {z + "KASSE.DAT", 65, false, std::string(130, 'k')},
        {z + "EIN.DAT", 65, false, ""}}},
      {"STAMM.DAT in the middle",
       {{z + "KASSE.DAT", 65, false, std::string(130, 'k')},
        {z + "STAMM.DAT", 1035, false, std::string(1035, 's')},
        {z + "AUS.DAT", 65, false, std::string(65, 'a')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const formats::EncodedSet set = formats::EncodeSet(c.members, 0);
    ASSERT_TRUE(set.ok()) << set.error;
    WriteAll(dir / "URT00001.001", set.archive);
    WriteAll(dir / "URT00001.W01", set.header);
    const fs::path out = dir / "out";
    WriteAll(out / "STAMM.DAT", "old master data");
    WriteAll(out / "KASSE.DAT", "old cash book");
    FolderEvents events(out);
    ASSERT_TRUE(events.Works());
    std::vector<tools::Diagnostic> diagnostics;
    ASSERT_TRUE(tools::ExtractSet(tools::SetPathsFor(dir / "URT00001"), out, diagnostics));
    std::vector<std::string> want = {"-STAMM.DAT"};
    for (const formats::SetMemberInput& m : c.members) {
      const std::string name = std::string(formats::MemberFileName(m.path));
      if (name != "STAMM.DAT") want.push_back("+" + name);
    }
    for (const formats::SetMemberInput& m : c.members) {
      const std::string name = std::string(formats::MemberFileName(m.path));
      if (name == "STAMM.DAT") want.push_back("+" + name);
    }
    // Only the names of the members: the temporary files come and go
    // beside them.
    std::vector<std::string> seen;
    for (const std::string& e : events.Take())
      if (std::find(want.begin(), want.end(), e) != want.end()) seen.push_back(e);
    EXPECT_EQ(seen, want);
  }
}

// A set whose second member has n records stored one byte longer than its
// record size: n faults of that member.
formats::EncodedSet SetWithFaults(size_t n) {
  formats::EncodedSet set =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, 's')},
                          {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(65, 'k')}},
                         0);
  std::string block(formats::kBackupBlockSize, '\0');
  block[0] = static_cast<char>(n >> 8);
  block[1] = static_cast<char>(n & 0xFF);
  for (size_t r = 0; r < n; ++r) {
    const size_t at = 2 + r * (2 + 66);
    block[at + 1] = 66;
    block.replace(at + 2, 66, std::string(66, 'k'));
  }
  set.archive.replace(formats::kBackupBlockSize, formats::kBackupBlockSize, block);
  return set;
}

// verify writes out 20 faults of a member and counts the rest in one line:
// exactly 20 give no such line, 21 give "1 more". The set checker says the
// same of a set held in memory.
TEST(BackupToolLimits, TwentyFaultsOfAMemberAreWrittenOutTheRestCounted) {
  const struct {
    size_t faults;
    const char* more;  // the last line, or nullptr: none
  } cases[] = {{19, nullptr},
               {20, nullptr},
               {21, "member 2: 1 more faults not shown"},
               {25, "member 2: 5 more faults not shown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    TempDir dir;
    const formats::EncodedSet set = SetWithFaults(c.faults);
    WriteAll(dir / "URT00002.001", set.archive);
    WriteAll(dir / "URT00002.W01", set.header);
    std::string error;
    const std::optional<tools::VerifiedSet> verified =
        tools::VerifySet(tools::SetPathsFor(dir / "URT00002"), &error);
    ASSERT_TRUE(verified.has_value()) << error;
    const formats::SetCheck in_memory = formats::CheckBackupSet(set.header, set.archive);
    for (const std::vector<std::string>* faults : {&verified->check.faults, &in_memory.faults}) {
      const size_t shown = std::min<size_t>(c.faults, 20);
      ASSERT_EQ(faults->size(), shown + (c.more != nullptr ? 1 : 0));
      for (size_t i = 0; i < shown; ++i)
        EXPECT_EQ((*faults)[i], "member 2, block 1, record " + std::to_string(i + 1) +
                                    ": stored length 66 is above the record size 65");
      if (c.more != nullptr) {
        EXPECT_EQ(faults->back(), c.more);
      }
    }
  }
}

}  // namespace
