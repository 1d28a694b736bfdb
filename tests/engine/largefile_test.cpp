/*
 * Exercises TLargeFile, a store of 16-bit samples kept after a 44-byte WAV header in a file on
 * disk. The tests cover opening and size checks, bounds errors, clipped block reads, writes and
 * copies, header bytes, temporary names, and refusal of links and replaced snapshots. Test files
 * come from MakeFile, whose samples follow the same wrapped k * 7 - 1000 sequence as Pattern.
 * Others come from NewStore, which draws a fresh temporary name with MakeTempFileName and opens it
 * writable at the size for the asked number of samples. Errors are compared as the texts ErrorOf
 * returns, and a call expected to succeed gives an empty text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <random>

#include "engine/largefile.h"
#include "engine/messages.h"
#include "errorof.h"
#include "testdir.h"

namespace {


// A snapshot-like file of Size bytes: header bytes, then sample k = k * 7 - 1000.
std::string MakeFile(const TTestDir& dir, const std::string& name, size_t size) {
  // The header bytes stay zero and only sample bytes are filled, in host byte order. The condition
  // i + 1 < size leaves a trailing odd byte zero as well.
  std::vector<uint8_t> bytes(size);
  for (size_t i = WavHeaderSize; i + 1 < size; i += 2) {
    // The value is computed in size_t and cut to 16 bits. That keeps the same low bits as the
    // 32-bit wrap in Pattern, so both give the same sample for each index.
    const int16_t v = static_cast<int16_t>((i - WavHeaderSize) / 2 * 7 - 1000);
    std::memcpy(&bytes[i], &v, 2);
  }
  WriteFileBytes(dir.File(name), bytes);
  return dir.File(name);
}

// A writable store over a fresh temporary name holding Samples samples.
std::unique_ptr<TLargeFile> NewStore(const TTestDir& dir, uint32_t samples) {
  // MakeTempFileName already creates the file, and the store then sizes it to the header plus two
  // bytes per sample. The new samples read back as zero.
  const std::string name = MakeTempFileName(dir.Folder());
  return std::make_unique<TLargeFile>(name, true, WavHeaderSize + 2ull * samples);
}

int16_t Pattern(uint32_t k) { return static_cast<int16_t>(k * 7 - 1000); }

// ReadExactly throws the bounds error for an index past the end, so SampleAt serves both for
// values and for those errors.
int16_t SampleAt(TLargeFile& f, uint32_t k) {
  int16_t v;
  f.ReadExactly(&v, k, 1);
  return v;
}

}  // namespace

TEST(LargeFile, OpeningAndBounds) {
  TTestDir dir;
  struct Case {
    size_t size;
    std::string openError;
    uint32_t samples;
  } cases[] = {
      {43, "Invalid WAV file: file too small.", 0},
      {44, "", 0},
      {45, "", 0},
      {46, "", 1},
      {44 + 2 * 5000, "", 5000},
  };
  // A 44-byte file holds no samples. A 45-byte file still holds none, since its odd byte is no
  // sample, and a 46-byte file holds one.
  for (const auto& c : cases) {
    const std::string name = MakeFile(dir, "f" + std::to_string(c.size), c.size);
    if (!c.openError.empty()) {
      EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, false, 0); }), c.openError);
      continue;
    }
    TLargeFile f(name, false, 0);
    EXPECT_EQ(f.SampleCount(), c.samples) << c.size;
    // Bounds errors print indices as signed 32-bit numbers. With no samples the upper end is -1,
    // and 0xFFFFFFFF and 0x80000000 show as -1 and -2147483648.
    const std::string upper = std::to_string(static_cast<long long>(c.samples) - 1);
    EXPECT_EQ(ErrorOf([&] { SampleAt(f, c.samples); }),
              "Index " + std::to_string(c.samples) + " out of bounds [0.." + upper + "]");
    EXPECT_EQ(ErrorOf([&] { SampleAt(f, 0xFFFFFFFFu); }), "Index -1 out of bounds [0.." + upper + "]");
    EXPECT_EQ(ErrorOf([&] { SampleAt(f, 0x80000000u); }),
              "Index -2147483648 out of bounds [0.." + upper + "]");
    EXPECT_EQ(ErrorOf([&] { f.WriteHeader(TWavHeader{}); }), "Cannot write to read-only file");
    if (c.samples) {
      const int16_t one = 1;
      EXPECT_EQ(ErrorOf([&] { f.WriteBlock(&one, 0, 1); }), "Cannot write to read-only file");
      EXPECT_EQ(SampleAt(f, c.samples - 1), Pattern(c.samples - 1));
      EXPECT_EQ(SampleAt(f, 0), Pattern(0));  // back to the start after the end
    }
  }
  // A missing file gives some error, whatever its wording.
  EXPECT_NE(ErrorOf([&] { TLargeFile f(dir.File("missing"), false, 0); }), "");
}

TEST(LargeFile, SizeLimitAndFreeSpace) {
  TTestDir dir;
  auto plenty = [](const std::string&) -> int64_t { return int64_t{1} << 40; };
  std::string name = MakeTempFileName(dir.Folder());
  // 2147483648 is the first size refused, and 2^33 is refused as well.
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, true, 2147483648ull, plenty); }),
            "File size exceeds 2GB limit.");
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, true, uint64_t{1} << 33, plenty); }),
            "File size exceeds 2GB limit.");
  // 2,147,483,647 passes the size test; the free-space test refuses it here.
  auto little = [](const std::string&) -> int64_t { return 2147483646; };
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, true, 2147483647ull, little); }),
            "Not enough disk space.");
  auto unknown = [](const std::string&) -> int64_t { return -1; };
  // A negative free space refuses even 100 bytes.
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, true, 100, unknown); }), "Not enough disk space.");
  std::string asked;
  auto record = [&](const std::string& folder) -> int64_t {
    asked = folder;
    return 1000;
  };
  // Free space equal to the size is enough. 1000 bytes pass with 1000 free, giving (1000 - 44) / 2
  // = 478 samples and a file sized to 1000 bytes.
  TLargeFile f(name, true, 1000, record);
  // The snapshot's own folder, however it is spelt.
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(std::filesystem::equivalent(asked, dir.Folder())) << asked;
  EXPECT_EQ(f.SampleCount(), 478u);
  EXPECT_EQ(std::filesystem::file_size(name), 1000u);
}

TEST(LargeFile, NewStoreReadsZeroAndKeepsWhatIsWritten) {
  TTestDir dir;
  const uint32_t n = 50000;
  auto store = NewStore(dir, n);
  // A new store reads zero everywhere; every 997th sample is checked here.
  for (uint32_t k = 0; k < n; k += 997) EXPECT_EQ(SampleAt(*store, k), 0);
  // In pieces of odd sizes, each starting where the last one ended.
  std::vector<int16_t> piece;
  // Piece sizes run 1, 4, 13, 40 and on (size * 3 + 1), so the pieces end at 1, 5, 18, and so up
  // to 14757 and 44281. The next piece, of 88573 samples from 44281, runs past 50000 and relies on
  // WriteBlock clipping at the end.
  for (uint32_t k = 0, size = 1; k < n; k += size, size = size * 3 + 1) {
    piece.resize(size);
    for (uint32_t j = 0; j < size; ++j) piece[j] = Pattern(k + j);
    store->WriteBlock(piece.data(), k, size);
  }
  // The header records 2 * n data bytes, which are read back below.
  store->WriteHeader(MakeWavHeader(1, 8000, 2 * n));
  const std::string name = store->FileName();
  store.reset();

  TLargeFile f(name, false, 0);
  // The count follows the file size, 44 + 2 * n bytes.
  ASSERT_EQ(f.SampleCount(), n);
  // Single samples from both ends towards the middle.
  for (uint32_t k = 0; k < n; ++k) {
    ASSERT_EQ(SampleAt(f, k), Pattern(k));
    ASSERT_EQ(SampleAt(f, n - 1 - k), Pattern(n - 1 - k));
  }
  TWavHeader h;
  f.ReadHeader(h);
  EXPECT_EQ(h.DataSize, 2 * n);
  EXPECT_EQ(SampleAt(f, 12345), Pattern(12345));  // after the header, back into the data

  std::vector<int16_t> all(n + 10, 77);
  // ReadBlock returns bytes, not samples, and stops at the end of the store. It gives 2 * n here
  // and leaves all[n] at 77.
  EXPECT_EQ(f.ReadBlock(all.data(), 0, n + 10), 2 * n);
  for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(all[k], Pattern(k));
  EXPECT_EQ(all[n], 77);
  std::mt19937 rnd(5);
  for (int i = 0; i < 200; ++i) {
    const uint32_t start = rnd() % n;
    const uint32_t count = rnd() % 9000;
    std::vector<int16_t> part(count + 1);
    // When fewer than count samples lie between start and the end, the byte count is twice those
    // left. part has one extra slot, so a count of 0 still has a buffer.
    const uint32_t expected = std::min(count, n - start);
    ASSERT_EQ(f.ReadBlock(part.data(), start, count), 2 * expected);
    for (uint32_t k = 0; k < expected; ++k) ASSERT_EQ(part[k], Pattern(start + k));
  }
  // Nothing is read at the end, into a null buffer or for a count of zero, and none of these calls
  // throws.
  EXPECT_EQ(f.ReadBlock(all.data(), n, 5), 0u);
  EXPECT_EQ(f.ReadBlock(nullptr, 0, 5), 0u);
  EXPECT_EQ(f.ReadBlock(all.data(), 0, 0), 0u);
}

TEST(LargeFile, WriteBlockAndCopyFromClipToTheNearerEnd) {
  TTestDir dir;
  const uint32_t n = 30000;
  auto src = NewStore(dir, n);
  std::vector<int16_t> data(n);
  for (uint32_t k = 0; k < n; ++k) data[k] = Pattern(k);
  // n + 500 samples are asked for but only n fit, so the write is cut at the end of the store
  // without error.
  src->WriteBlock(data.data(), 0, n + 500);  // clipped at the end
  const std::string srcName = src->FileName();
  src.reset();
  TLargeFile ro(srcName, false, 0);
  EXPECT_EQ(ErrorOf([&] { ro.WriteBlock(data.data(), 0, 1); }), "Cannot write to read-only file");

  struct Case {
    uint32_t dstSamples, srcIndex, dstIndex, count;
  } cases[] = {
      {n, 0, 0, n},              // whole file
      {n, 100, 5000, 20000},     // inner range
      {n, 25000, 0, 20000},      // source runs out first
      {10000, 0, 3000, 20000},   // destination runs out first
      {n, n, 0, 10},             // source start at the end: nothing
      {n, 0, n, 10},             // destination start at the end: nothing
      {n, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto dst = NewStore(dir, c.dstSamples);
    dst->CopyFrom(&ro, c.srcIndex, c.dstIndex, c.count);
    // The least of count, the samples left in the source and the room left in the destination. For
    // example, {n, 25000, 0, 20000} copies 5000 samples and {10000, 0, 3000, 20000} copies 7000.
    // Everything outside the copied range must stay zero.
    const uint64_t copied = std::min<uint64_t>({c.count, n > c.srcIndex ? n - c.srcIndex : 0,
                                                c.dstSamples > c.dstIndex ? c.dstSamples - c.dstIndex : 0});
    std::vector<int16_t> out(c.dstSamples);
    dst->ReadBlock(out.data(), 0, c.dstSamples);
    for (uint32_t k = 0; k < c.dstSamples; ++k) {
      const bool inside = k >= c.dstIndex && k < c.dstIndex + copied;
      ASSERT_EQ(out[k], inside ? Pattern(c.srcIndex + (k - c.dstIndex)) : 0) << k;
    }
    const std::string name = dst->FileName();
    dst.reset();
    std::filesystem::remove(name);
  }
  // A null source is refused with its own message.
  EXPECT_EQ(ErrorOf([&] { ro.CopyFrom(nullptr, 0, 0, 1); }), "Source file is nil");
}

TEST(LargeFile, HeaderBytes) {
  const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0xC4, 0x0F, 0, 0, 'W', 'A', 'V', 'E',
                                'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0,
                                'd', 'a', 't', 'a', 0xA0, 0x0F, 0, 0};
  const TWavHeader h = MakeWavHeader(2, 44100, 4000);
  // The header struct must match the expected 44 bytes exactly as it lies in memory.
  EXPECT_EQ(std::memcmp(&h, expected, 44), 0);

  TTestDir dir;
  auto store = NewStore(dir, 2000);
  store->WriteHeader(h);
  const std::string name = store->FileName();
  store.reset();
  const auto bytes = ReadFileBytes(name);
  // WriteHeader rewrites only the first 44 bytes and keeps the length at 44 + 2 * 2000 = 4044.
  ASSERT_EQ(bytes.size(), 4044u);
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 44), 0);
}

TEST(LargeFile, TempNames) {
  TTestDir dir;
  // "~sv", eight upper-case hexadecimal digits, ".tmp".
  auto wellFormed = [](const std::string& n) {
    if (n.size() != 15 || n.substr(0, 3) != "~sv" || n.substr(11) != ".tmp") return false;
    return std::all_of(n.begin() + 3, n.begin() + 11, [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); });
  };
  // Both spellings of the folder give a name that starts with dir.Folder() exactly and ends in a
  // well-formed file name. The file exists and is readable and writable by its owner only.
  for (const std::string& folder : {dir.Path(), dir.Folder()}) {
    const std::string name = MakeTempFileName(folder);
    ASSERT_EQ(name.substr(0, dir.Folder().size()), dir.Folder());
    EXPECT_TRUE(wellFormed(name.substr(dir.Folder().size()))) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::status(name).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // With the random source fixed, the draw 48879 appears as the eight digits 0000BEEF.
  EXPECT_EQ(MakeTempFileName(dir.Folder(), [] { return 48879u; }), dir.File("~sv0000BEEF.tmp"));

  // A taken name (a file or a planted link) is drawn again; the link is never followed.
  WriteFileBytes(dir.File("target"), {1, 2, 3});
  std::filesystem::create_symlink(dir.File("target"), dir.File("~sv00000002.tmp"));
  // The first draw names the file just made and the second names the link. The third therefore
  // gives the name, after exactly three draws.
  std::vector<uint32_t> draws = {48879, 2, 3};
  size_t next = 0;
  EXPECT_EQ(MakeTempFileName(dir.Folder(), [&] { return draws[next++]; }), dir.File("~sv00000003.tmp"));
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(ReadFileBytes(dir.File("target")), (std::vector<uint8_t>{1, 2, 3}));

  // A folder that does not exist gives "" at once.
  int calls = 0;
  // Only one draw is made before the empty name comes back.
  EXPECT_EQ(MakeTempFileName(dir.File("nope"), [&] { return static_cast<uint32_t>(++calls); }), "");
  EXPECT_EQ(calls, 1);
}

TEST(LargeFile, StoreNeverFollowsALink) {
  TTestDir dir;
  WriteFileBytes(dir.File("target"), std::vector<uint8_t>(100, 9));
  std::filesystem::create_symlink(dir.File("target"), dir.File("link"));
  // Opening a link fails both writable and read-only. The target keeps its 100 bytes, neither
  // resized nor written.
  EXPECT_NE(ErrorOf([&] { TLargeFile f(dir.File("link"), true, 1000); }), "");
  EXPECT_NE(ErrorOf([&] { TLargeFile f(dir.File("link"), false, 0); }), "");
  EXPECT_EQ(ReadFileBytes(dir.File("target")), std::vector<uint8_t>(100, 9));
}

TEST(LargeFile, CopyWithinOneStoreMovesOverlappingRangesAsMemmove) {
  TTestDir dir;
  const uint32_t n = 100000;  // samples: several 32 KiB pieces
  struct Case {
    uint32_t srcIndex, dstIndex, count;
  } cases[] = {
      {1000, 1001, 60000},    // target one sample after the source
      {1000, 17000, 60000},   // target inside the source, half a piece on
      {1000, 50000, 60000},   // clipped at the end of the store
      {1001, 1000, 60000},    // target before the source
      {40000, 3, 60000},
      {0, 0, n},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcIndex) + " -> " + std::to_string(c.dstIndex));
    auto store = NewStore(dir, n);
    std::vector<int16_t> model(n);
    for (uint32_t k = 0; k < n; ++k) model[k] = Pattern(k);
    store->WriteBlock(model.data(), 0, n);
    // Source and destination are the same store, so overlapping ranges must move as memmove moves
    // them in the model.
    store->CopyFrom(store.get(), c.srcIndex, c.dstIndex, c.count);
    // The count is clipped as CopyFrom clips it, so {1000, 50000, 60000} moves 50000 samples, up
    // to the last one.
    const uint32_t count = std::min({c.count, n - c.srcIndex, n - c.dstIndex});
    std::memmove(model.data() + c.dstIndex, model.data() + c.srcIndex, 2ull * count);
    std::vector<int16_t> out(n);
    store->ReadExactly(out.data(), 0, n);
    EXPECT_EQ(out, model);
    const std::string name = store->FileName();
    store.reset();
    std::filesystem::remove(name);
  }
}

TEST(LargeFile, ReadExactlyGivesTheBoundsErrorOfTheFirstMissingSample) {
  TTestDir dir;
  auto store = NewStore(dir, 100);
  std::vector<int16_t> out(200, 7);
  // Samples 90 to 99 are the last ten, and they read without error as zeros of the new store.
  store->ReadExactly(out.data(), 90, 10);
  EXPECT_EQ(out[0], 0);
  // The error names index 100, the first missing sample, not the start of the read.
  EXPECT_EQ(ErrorOf([&] { store->ReadExactly(out.data(), 90, 11); }), "Index 100 out of bounds [0..99]");
  EXPECT_EQ(ErrorOf([&] { store->ReadExactly(out.data(), 150, 1); }), "Index 150 out of bounds [0..99]");
  // A count of zero throws nothing, even at a start past the end.
  EXPECT_EQ(ErrorOf([&] { store->ReadExactly(out.data(), 150, 0); }), "");
}

TEST(LargeFile, StoreRefusesAFileRenamedOverItsSnapshot) {
  TTestDir dir;
  const std::string name = MakeTempFileName(dir.Folder());
  const std::string other = MakeFile(dir, "other", WavHeaderSize + 2 * 100);
  // The file under the temporary name is no longer the one MakeTempFileName created, so both ways
  // of opening refuse it.
  std::filesystem::rename(other, name);
  const std::string replaced = "The temporary file " + name + " was replaced by another file.";
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, false, 0); }), replaced);
  EXPECT_EQ(ErrorOf([&] { TLargeFile f(name, true, 1000); }), replaced);
  // The writable open asked for 1000 bytes, yet the file keeps its 44 + 200 bytes.
  EXPECT_EQ(std::filesystem::file_size(name), 44u + 2 * 100);  // neither emptied nor resized
}
