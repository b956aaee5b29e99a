// Files read ahead and written behind: the caller sees the codes, counts and
// positions of unbuffered files, with faults played beneath the buffers
// (a read error at a byte, a disk that ends at a byte).
#include "platform/buffered_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::IoResult;
using platform::TypedFile;
using platform::internal::HostFaults;
using platform::internal::kRun;

// Record i of a file of records: its bytes tell which record and which byte.
std::string Record(uint32_t size, uint32_t i) {
  std::string r(size, '\0');
  for (uint32_t k = 0; k < size; ++k) r[k] = static_cast<char>((i * 131u + k * 7u) & 0xFF);
  return r;
}

std::string Records(uint32_t size, uint32_t count) {
  std::string all;
  for (uint32_t i = 0; i < count; ++i) all += Record(size, i);
  return all;
}

class BufferedFileTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    platform::internal::SetHostFaults(&host_);
  }
  void TearDown() override { platform::internal::SetHostFaults(nullptr); }

  HostFaults host_;
};

TEST_F(BufferedFileTest, AReadErrorIsReportedAtTheRecordWhereItLies) {
  struct Case {
    const char* what;
    uint32_t record_size;
    uint32_t records;
    uint64_t error_at;
  };
  const Case cases[] = {
      {"in the first record", 64, 2000, 10},
      {"at a record's first byte", 64, 2000, 700 * 64},
      {"inside a record", 64, 2000, 700 * 64 + 10},
      {"in the last record", 64, 2000, 1999 * 64 + 63},
      {"beyond the first runs", 512, 5000, 3750 * 512 + 5},
      {"in a package block", 16384, 200, 150 * 16384 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = HostFaults{};
    ASSERT_EQ(WriteFile("C:\\data.dat", Records(c.record_size, c.records)), 0u);
    host_.read_error_at = c.error_at;
    host_.read_error_code = platform::kErrCrc;
    const auto bad = static_cast<uint32_t>(c.error_at / c.record_size);

    TypedFile f;
    f.Assign("C:\\data.dat");
    f.Reset(c.record_size);
    ASSERT_EQ(IoResult(), 0u);
    std::string rec(c.record_size, '\0');
    uint32_t i = 0;
    for (; i < c.records; ++i) {
      f.Read(rec.data());
      if (IoResult() != 0) break;
      ASSERT_EQ(rec, Record(c.record_size, i)) << i;
    }
    EXPECT_EQ(i, bad);
    // The read of that record failed with the system's code; the place is
    // where an unbuffered read leaves it, inside the record at the fault.
    EXPECT_EQ(f.FilePos(), static_cast<int64_t>(bad));
    // Reading there again meets the fault again, with the same code.
    f.Seek(bad);
    f.Read(rec.data());
    EXPECT_EQ(IoResult(), platform::kErrCrc);
    // A block read across the fault transfers nothing and fails alike.
    if (bad > 0) {
      f.Seek(bad - 1);
      std::string two(2 * c.record_size, '\0');
      uint32_t done = 99;
      f.BlockRead(two.data(), 2, &done);
      EXPECT_EQ(IoResult(), platform::kErrCrc);
      EXPECT_EQ(done, 0u);
    }
    // Beyond it the file reads on.
    if (bad + 1 < c.records) {
      f.Seek(bad + 1);
      f.Read(rec.data());
      EXPECT_EQ(IoResult(), 0u);
      EXPECT_EQ(rec, Record(c.record_size, bad + 1));
    }
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
    // The records before the fault came in runs, not one call each.
    const uint64_t bytes = static_cast<uint64_t>(bad) * c.record_size;
    EXPECT_LE(host_.reads, bytes / kRun + 20) << "system reads";
  }
}

// Blocks as a package holds them: a length of two bytes, then that many
// bytes; lengths[i] is block i's.
struct Blocks {
  std::string bytes;
  std::vector<uint64_t> headers;  // where each block's length lies
};
Blocks MakeBlocks(const std::vector<uint32_t>& lengths) {
  Blocks b;
  for (size_t i = 0; i < lengths.size(); ++i) {
    b.headers.push_back(b.bytes.size());
    b.bytes += static_cast<char>(lengths[i] & 0xFF);
    b.bytes += static_cast<char>(lengths[i] >> 8);
    b.bytes += Record(lengths[i], static_cast<uint32_t>(i));
  }
  return b;
}

TEST_F(BufferedFileTest, AWalkOverBlockHeadersMeetsOnlyTheFaultsOfWhatItReads) {
  // The check of a package reads each block's length and seeks past its
  // bytes: a read error is reported only where the walk reads, with the
  // system's code and at its place, and no block's bytes are copied.
  std::vector<uint32_t> lengths(400, 16384);
  lengths[7] = 100;
  lengths[250] = 1;
  lengths[399] = 5000;
  const Blocks blocks = MakeBlocks(lengths);
  struct Case {
    const char* what;
    std::optional<uint64_t> error_at;
    std::optional<size_t> reported_at;  // the block whose length read fails
  };
  const Case cases[] = {
      {"a sound file", std::nullopt, std::nullopt},
      {"in the bytes of a block the walk skips", blocks.headers[120] + 2 + 9000, std::nullopt},
      {"in the first byte of a skipped block", blocks.headers[300] + 2, std::nullopt},
      {"in a block's length", blocks.headers[200] + 1, 200},
      {"in the first length", 0, 0},
      {"in the last length", blocks.headers[399], 399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = HostFaults{};
    ASSERT_EQ(WriteFile("C:\\q_uartD.dat", blocks.bytes), 0u);
    host_.read_error_at = c.error_at;
    TypedFile f;
    f.Assign("C:\\q_uartD.dat");
    f.Reset(1);
    ASSERT_EQ(IoResult(), 0u);
    size_t i = 0;
    uint32_t code = 0;
    for (; i < lengths.size(); ++i) {
      f.Seek(static_cast<int64_t>(blocks.headers[i]));
      ASSERT_EQ(IoResult(), 0u);
      uint8_t length[2] = {0, 0};
      uint32_t got = 0;
      f.BlockRead(length, 2, &got);
      code = IoResult();
      if (code != 0) break;
      ASSERT_EQ(got, 2u);
      ASSERT_EQ(length[0] | length[1] << 8, lengths[i]) << i;
    }
    if (c.reported_at) {
      EXPECT_EQ(i, *c.reported_at);
      EXPECT_EQ(code, platform::kErrCrc);
      // As an unbuffered read leaves it: at the byte of the fault.
      EXPECT_EQ(static_cast<uint64_t>(f.FilePos()), *c.error_at);
    } else {
      EXPECT_EQ(i, lengths.size());
      // At most a call for each length, none for the bytes between.
      EXPECT_LE(host_.reads, lengths.size()) << "system reads";
    }
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
  }
}

// What a walk over a package's blocks, front to back, read: a block's
// length, then its bytes, until a read fails or comes short.
struct BlockWalk {
  size_t whole = 0;     // blocks read whole, each checked byte by byte
  uint32_t code = 0;    // the code of the read that ended the walk
  uint32_t got = 0;     // what that read transferred
  int64_t where = 0;    // the file's place then
  uint64_t reads = 0;   // system calls
  size_t in_place = 0;  // blocks left where they were read ahead
  bool operator==(const BlockWalk& o) const {
    return whole == o.whole && code == o.code && got == o.got && where == o.where &&
           reads == o.reads;
  }
};

BlockWalk WalkBlocks(const std::vector<uint32_t>& lengths, bool view, HostFaults& host) {
  BlockWalk w;
  TypedFile f;
  f.Assign("C:\\q_uartD.dat");
  f.Reset(1);
  std::vector<uint8_t> buf(16384);
  for (; w.whole < lengths.size(); ++w.whole) {
    uint8_t length[2] = {0, 0};
    f.BlockRead(length, 2, &w.got);
    if ((w.code = IoResult()) != 0 || w.got < 2) break;
    const uint32_t n = lengths[w.whole];
    const void* at = buf.data();
    if (view) {
      at = f.BlockReadView(buf.data(), n, &w.got);
    } else {
      f.BlockRead(buf.data(), n, &w.got);
    }
    if ((w.code = IoResult()) != 0 || w.got < n) break;
    if (at != buf.data()) ++w.in_place;
    EXPECT_EQ(std::string(static_cast<const char*>(at), n),
              Record(n, static_cast<uint32_t>(w.whole)))
        << w.whole;
  }
  w.where = f.FilePos();
  f.Close();
  w.reads = host.reads;
  return w;
}

TEST_F(BufferedFileTest, BlocksLeftWhereTheyWereReadAheadKeepTheCodesPlacesAndSystemReads) {
  // The installation writes each block from where the package's data file
  // read it ahead: what it reads, where a fault or the file's end stops it,
  // with which code, and the calls to the system are those of BlockRead.
  std::vector<uint32_t> lengths(300, 16384);
  lengths[3] = 100;
  lengths[4] = 0;
  lengths[90] = 1;
  lengths[91] = 16383;
  lengths[299] = 5000;
  const Blocks blocks = MakeBlocks(lengths);
  struct Case {
    const char* what;
    std::optional<uint64_t> error_at;
    uint64_t cut_at = 0;  // the file ends here (0: whole)
  };
  const Case cases[] = {
      {"a sound file", std::nullopt},
      {"a fault in a block's bytes", blocks.headers[150] + 2 + 7000},
      {"a fault in a block's first byte", blocks.headers[151] + 2},
      {"a fault in a block's length", blocks.headers[200] + 1},
      {"a fault in the first block", 5},
      {"a fault in the last byte", blocks.bytes.size() - 1},
      {"a file that ends inside a block", std::nullopt, blocks.headers[120] + 2 + 9000},
      {"a file that ends inside a length", std::nullopt, blocks.headers[121] + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes =
        c.cut_at != 0 ? blocks.bytes.substr(0, static_cast<size_t>(c.cut_at)) : blocks.bytes;
    BlockWalk walks[2];
    for (const bool view : {false, true}) {
      host_ = HostFaults{};
      ASSERT_EQ(WriteFile("C:\\q_uartD.dat", bytes), 0u);
      host_ = HostFaults{};
      host_.read_error_at = c.error_at;
      walks[view] = WalkBlocks(lengths, view, host_);
    }
    EXPECT_TRUE(walks[0] == walks[1])
        << "blocks " << walks[0].whole << "/" << walks[1].whole << ", code " << walks[0].code << "/"
        << walks[1].code << ", got " << walks[0].got << "/" << walks[1].got << ", at "
        << walks[0].where << "/" << walks[1].where << ", reads " << walks[0].reads << "/"
        << walks[1].reads;
    if (c.error_at) {
      EXPECT_EQ(walks[1].code, platform::kErrCrc);
      EXPECT_EQ(static_cast<uint64_t>(walks[1].where), *c.error_at);
    } else if (c.cut_at == 0) {
      EXPECT_EQ(walks[1].whole, lengths.size());
    }
    // Nearly every block was written from where it was read ahead.
    EXPECT_GE(walks[1].in_place + 20, walks[1].whole);
  }
}

TEST_F(BufferedFileTest, RunsWrittenBehindAreStartedOnTheirWayToTheDisk) {
  // Only whole runs handed to the system go; never bytes kept back, and
  // never the part of a run that the next run changes again.
  struct Case {
    const char* what;
    uint32_t block;
    uint32_t blocks;
    bool reserve;
    bool written_out;
  };
  const Case cases[] = {
      {"a file of many runs", 16384, 200, true, true},
      {"records of 64 bytes", 64, 30000, true, true},
      {"blocks that do not fill a run evenly", 16000, 150, true, true},
      {"a file smaller than a run", 16384, 20, true, false},
      {"a file system that cannot set room aside", 16384, 200, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = HostFaults{};
    host_.no_reserve = !c.reserve;
    TypedFile f;
    f.Assign("C:\\out.dat");
    f.Rewrite(1);
    std::string all;
    uint64_t last_to = 0;
    for (uint32_t i = 0; i < c.blocks; ++i) {
      const std::string block = Record(c.block, i);
      f.BlockWrite(block.data(), c.block);
      ASSERT_EQ(IoResult(), 0u);
      all += block;
      // What was started lies in whole runs before the bytes kept back.
      EXPECT_LE(host_.written_out_to, all.size() - block.size());
      EXPECT_EQ(host_.written_out_to % (64u << 10), 0u);
      EXPECT_GE(host_.written_out_to, last_to);
      last_to = host_.written_out_to;
    }
    // A file system that cannot set room aside (as Wine's) gets every write
    // at once: nothing is kept back, so nothing is started.
    if (c.written_out && host_.cannot_reserve == 0) {
      EXPECT_GE(host_.write_outs, all.size() / kRun - 1);
      EXPECT_LE(host_.write_outs, host_.writes);
      EXPECT_GT(host_.written_out_to + 2 * kRun, all.size());
    } else {
      EXPECT_EQ(host_.write_outs, 0u);
    }
    f.Flush();
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
    EXPECT_EQ(ReadFile("C:\\out.dat"), std::optional<std::string>(all));
  }
}

TEST_F(BufferedFileTest, ADiskThatBecomesFullInTheMiddleOfAWriteReportsTheWriteThatDidNotFit) {
  struct Case {
    const char* what;
    uint32_t record_size;
    uint64_t disk_end;
    bool reserve;            // the file system can set room aside
    bool announced = false;  // the file's length was announced (more than fits)
  };
  const Case cases[] = {
      {"inside a record", 64, 5000 * 64 + 30, true},
      {"at a record's end", 64, 5000 * 64, true},
      {"in the first record", 64, 20, true},
      {"beyond the first run", 64, kRun + 100 * 64 + 1, true},
      {"in a package block", 16384, 90 * 16384 + 77, true},
      {"without room set aside", 64, 5000 * 64 + 30, false},
      {"its length announced", 64, 5000 * 64 + 30, true, true},
      {"its length announced, in a package block", 16384, 90 * 16384 + 77, true, true},
  };
  for (const Case& c : cases) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (counted ? ", block writes with a count" : ""));
      host_ = HostFaults{};
      host_.disk_end = c.disk_end;
      host_.no_reserve = !c.reserve;
      const auto fit = static_cast<uint32_t>(c.disk_end / c.record_size);

      TypedFile f;
      f.Assign("C:\\data.dat");
      f.Rewrite(c.record_size);
      ASSERT_EQ(IoResult(), 0u);
      if (c.announced) f.ExpectSize(fit + 10);
      uint32_t i = 0;
      uint32_t code = 0;
      uint32_t done = 0;
      for (; i < fit + 10; ++i) {
        const std::string rec = Record(c.record_size, i);
        if (counted) {
          f.BlockWrite(rec.data(), 1, &done);
        } else {
          f.Write(rec.data());
        }
        code = IoResult();
        if (code != 0) break;
      }
      // Every write before it was taken; the one that did not fit gets the
      // system's code (and no whole record).
      EXPECT_EQ(i, fit);
      EXPECT_EQ(code, platform::kErrDiskFull);
      if (counted) {
        EXPECT_EQ(done, 0u);
      }
      // A file system that cannot set room aside (as Wine's) gets every
      // write at once.
      if (c.reserve && host_.cannot_reserve == 0) {
        EXPECT_LE(host_.writes, static_cast<uint64_t>(fit) * c.record_size / (kRun / 2) + 4)
            << "system writes";
      } else {
        EXPECT_EQ(host_.writes, static_cast<uint64_t>(fit) + 1) << "system writes";
      }
      f.Close();
      EXPECT_EQ(IoResult(), 0u);
      // Nothing that was taken is lost: the file holds every record that
      // was written and what of the last one fit, as without the buffers.
      host_.disk_end.reset();
      const auto data = ReadFile("C:\\data.dat");
      ASSERT_TRUE(data);
      EXPECT_EQ(*data, Records(c.record_size, fit + 1).substr(0, c.disk_end));
    }
  }
}

TEST_F(BufferedFileTest, AFileWhoseLengthIsAnnouncedGetsItsRoomAtOnceAndNoneLeftOver) {
  // Room set aside beyond a file's end is given back when it closes, which
  // costs the file system a release (and a discard on some disks): a file
  // written to the length announced has nothing to give back.
  struct Case {
    const char* what;
    uint32_t announced;  // blocks of 16384 bytes
    uint32_t written;
    bool created;
    uint64_t reserves;  // how often room was asked for
    uint64_t unreserves;
    std::optional<uint64_t> disk_end = std::nullopt;
  };
  const Case cases[] = {
      {"written as announced", 100, 100, true, 1, 0},
      {"a file smaller than a run", 3, 3, true, 1, 0},
      {"written shorter", 100, 60, true, 1, 1},
      {"written longer", 40, 100, true, 1 + 60 / 32 + 1, 1},
      {"a file that was there", 100, 100, false, 0, 0},
      // The whole does not fit (a request that fails may have set aside a
      // part of it): room in runs, and at the close whatever lies beyond
      // the file's end is given back, though the runs ended at it.
      {"announced beyond the disk's end", 1000, 64, true, 3, 1, 100 * 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(WriteFile("C:\\there.dat", "old"), 0u);
    host_ = HostFaults{};
    host_.disk_end = c.disk_end;
    TypedFile f;
    f.Assign("C:\\there.dat");
    if (c.created) {
      f.Rewrite(16384);
    } else {
      f.Reset(16384);
    }
    ASSERT_EQ(IoResult(), 0u);
    f.ExpectSize(c.announced);
    std::string all;
    for (uint32_t i = 0; i < c.written; ++i) {
      const std::string block = Record(16384, i);
      f.Write(block.data());
      ASSERT_EQ(IoResult(), 0u);
      all += block;
    }
    f.Flush();
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
    if (host_.cannot_reserve == 0) {
      EXPECT_EQ(host_.reserves, c.reserves);
      EXPECT_EQ(host_.unreserves, c.unreserves);
    } else {
      // A file system that cannot set room aside (as Wine's) is asked until
      // it first says so, and never again.
      EXPECT_LE(host_.reserves, c.reserves);
    }
    EXPECT_EQ(ReadFile("C:\\there.dat"), std::optional<std::string>(all));
  }
}

TEST_F(BufferedFileTest, WhatIsWrittenIsSeenAtOnceBySizeSearchAndASecondHandle) {
  struct Case {
    const char* what;
    std::function<uint64_t(TypedFile&)> size;  // the file's size as seen while it is open
  };
  const Case cases[] = {
      {"the file's own size",
       [](TypedFile& f) { return static_cast<uint64_t>(f.FileSize()) * 64; }},
      {"a directory search",
       [](TypedFile&) {
         platform::SearchRec rec;
         const uint32_t e = platform::FindFirst("C:\\open.dat", 0, rec);
         platform::FindClose(rec);
         return e == 0 ? rec.size : 0;
       }},
      {"a second handle",
       [](TypedFile&) {
         return static_cast<uint64_t>(ReadFile("C:\\open.dat").value_or("").size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypedFile f;
    f.Assign("C:\\open.dat");
    f.Rewrite(64);
    for (uint32_t i = 0; i < 100; ++i) f.Write(Record(64, i).data());
    ASSERT_EQ(IoResult(), 0u);
    EXPECT_EQ(c.size(f), 100u * 64);
    // The writer goes on where it was.
    f.Write(Record(64, 100).data());
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
    EXPECT_EQ(ReadFile("C:\\open.dat"), std::optional<std::string>(Records(64, 101)));
  }
}

TEST_F(BufferedFileTest, ASmallFileReadAndWrittenInNoOrderCostsOneReadAndSeesEveryWrite) {
  // As the conversion treats its accounts: each record read, then written
  // back at once, in an order of its own. The first read reads the file
  // whole; later reads see what was written since; a read error still
  // comes where it lies.
  constexpr uint32_t kSize = 65;
  constexpr uint32_t kCount = 500;
  struct Case {
    const char* what;
    std::optional<uint64_t> error_at;
  };
  const Case cases[] = {
      {"a sound file", std::nullopt},
      {"a read error in record 321", 321 * kSize + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = HostFaults{};
    std::string expected = Records(kSize, kCount);
    ASSERT_EQ(WriteFile("C:\\kasse.dat", expected), 0u);
    host_ = HostFaults{};
    host_.read_error_at = c.error_at;
    host_.read_error_code = platform::kErrCrc;
    TypedFile f;
    f.Assign("C:\\kasse.dat");
    f.Reset(kSize);
    ASSERT_EQ(IoResult(), 0u);
    std::string rec(kSize, '\0');
    std::vector<uint32_t> failed;
    // Twice over every record, the second time in reverse: each read must
    // show the record as the pass before wrote it.
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t k = 0; k < kCount; ++k) {
        const uint32_t i = pass == 0 ? (k * 7919u + 13u) % kCount : kCount - 1 - k;
        f.Seek(i);
        ASSERT_EQ(IoResult(), 0u);
        f.Read(rec.data());
        if (const uint32_t code = IoResult(); code != 0) {
          EXPECT_EQ(code, platform::kErrCrc);
          EXPECT_EQ(f.FilePos(), static_cast<int64_t>(i)) << "the place of an unbuffered read";
          failed.push_back(i);
          continue;
        }
        ASSERT_EQ(rec, expected.substr(size_t{i} * kSize, kSize)) << i << " in pass " << pass;
        const std::string next = Record(kSize, i + 1000u * (pass + 1));
        f.Seek(i);
        f.Write(next.data());
        ASSERT_EQ(IoResult(), 0u);
        expected.replace(size_t{i} * kSize, kSize, next);
      }
    }
    f.Close();
    EXPECT_EQ(IoResult(), 0u);
    if (c.error_at) {
      EXPECT_EQ(failed, (std::vector<uint32_t>{321, 321}));
    } else {
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(host_.reads, 1u) << "system reads";
    }
    EXPECT_EQ(host_.writes, 2u * kCount - failed.size());
    host_.read_error_at.reset();
    EXPECT_EQ(ReadFile("C:\\kasse.dat"), std::optional<std::string>(expected));
  }
}

TEST_F(BufferedFileTest, ReadingAndWritingOneFileInTurnKeepsEveryByte) {
  // Read ahead, overwrite in the middle, read on, cut, append: each step
  // sees the file as the ones before left it.
  std::string expected = Records(64, 3000);
  TypedFile f;
  f.Assign("C:\\mixed.dat");
  f.Rewrite(64);
  f.BlockWrite(expected.data(), 3000);
  f.Seek(0);
  std::string rec(64, '\0');
  for (uint32_t i = 0; i < 10; ++i) f.Read(rec.data());  // a run is read ahead now
  const std::string other = Record(64, 9999);
  f.Seek(20);
  f.Write(other.data());
  expected.replace(20 * 64, 64, other);
  f.Seek(19);
  for (uint32_t i = 19; i < 22; ++i) {
    f.Read(rec.data());
    EXPECT_EQ(rec, expected.substr(i * 64, 64)) << i;
  }
  f.Seek(2500);
  f.Truncate();
  expected.resize(2500 * 64);
  EXPECT_EQ(f.FileSize(), 2500);
  for (uint32_t i = 0; i < 50; ++i) f.Write(other.data());
  for (uint32_t i = 0; i < 50; ++i) expected += other;
  EXPECT_EQ(f.FileSize(), 2550);
  f.Seek(2499);
  f.Read(rec.data());
  EXPECT_EQ(rec, expected.substr(2499 * 64, 64));
  f.Close();
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_EQ(ReadFile("C:\\mixed.dat"), std::optional<std::string>(expected));
}

TEST_F(BufferedFileTest, ACrashLeavesEveryReturnedWriteWithTheSystem) {
  // As without the buffers, a killed process loses nothing that its
  // writes returned; only a power cut decides about unflushed writes.
  platform::InterceptExit(true);
  platform::CrashAtOperation(1 + 500 + 1);  // the creation, 500 writes, then a search
  TypedFile f;
  f.Assign("C:\\kept.dat");
  f.Rewrite(64);
  for (uint32_t i = 0; i < 500; ++i) f.Write(Record(64, i).data());
  platform::SearchRec rec;
  EXPECT_THROW(platform::FindFirst("C:\\*.*", 0, rec), platform::ProcessExit);
  platform::ResetState();
  EXPECT_EQ(ReadFile("C:\\kept.dat"), std::optional<std::string>(Records(64, 500)));
}

}  // namespace
}  // namespace platform_test
