// Real files through the FFmpeg source and the decoder: the fixtures, files built
// here, and bad input of every kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "audio_io/audio_decoder.h"
#include "audio_io/decodesource.h"
#include "engine/largefile.h"
#include "engine/messages.h"
#include "testdir.h"

namespace {

// Each fixture is named by appending its file name to this folder path, so the path ends in a
// slash.
const std::string Fixtures = std::string(SONVARIX_FIXTURES) + "/";

// Reads four little-endian bytes at At, so the bytes 01 02 03 04 give 0x04030201; the top byte is
// widened to uint32_t before its shift by 24 so it never lands in an int's sign bit.
uint32_t U32(const std::vector<uint8_t>& B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& B, size_t At) { return static_cast<uint16_t>(B[At] | B[At + 1] << 8); }

// The samples of a PCM (16 or 24 bits) or float WAV file, as floats the way the
// decoding layer delivers them: integers scaled by their full range, floats as stored.
struct TWavSource {
  uint16_t Channels = 0;
  uint32_t Rate = 0;
  uint16_t Bits = 0;
  std::vector<float> Samples;
};

// Walks the RIFF chunks from offset 12, past "RIFF", its size and "WAVE"; each chunk is an id and
// a size of four bytes each, then its body. The data chunk is read with the Bits of the fmt chunk
// seen before it.
TWavSource ReadWav(const std::string& Name) {
  const auto b = ReadFileBytes(Name);
  TWavSource w;
  bool isFloat = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const uint32_t size = U32(b, at + 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      const uint16_t tag = U16(b, body);
      w.Channels = U16(b, body + 2);
      w.Rate = U32(b, body + 4);
      w.Bits = U16(b, body + 14);
      // Tag 3 is plain float; tag 0xFFFE is the extensible form, whose sub-format begins at body +
      // 24 and reads 3 for float.
      isFloat = tag == 3 || (tag == 0xFFFE && U16(b, body + 24) == 3);
    } else if (id == "data") {
      const size_t step = w.Bits / 8;
      // Only whole samples are taken, bounded both by the chunk's stated size and by the bytes the
      // file really holds.
      for (size_t k = body; k + step <= body + size && k + step <= b.size(); k += step) {
        if (isFloat) {
          float f;
          std::memcpy(&f, &b[k], 4);
          w.Samples.push_back(f);
        } else if (w.Bits == 16) {
          // 16-bit values are divided by 32768, so -32768 reads as -1.0 and 32767 as just under
          // 1.0.
          w.Samples.push_back(static_cast<int16_t>(U16(b, k)) / 32768.0f);
        } else {
          // The three bytes fill the top 24 bits of a 32-bit value, and the shift right by 8
          // carries the sign down; bytes 00 00 80 give 0x80000000, then -8388608, which reads as
          // -1.0.
          const int32_t v = static_cast<int32_t>(b[k] << 8 | b[k + 1] << 16 | static_cast<uint32_t>(b[k + 2]) << 24) >> 8;
          w.Samples.push_back(static_cast<float>(v) / 8388608.0f);
        }
      }
    }
    // Odd-sized chunk bodies are followed by one pad byte, so the next chunk starts at an even
    // offset.
    at = body + size + (size & 1);
  }
  return w;
}

// A 32-bit float WAV of one channel holding Samples.
void WriteFloatWav(const std::string& Name, const std::vector<float>& Samples) {
  // Four bytes per float sample of the single channel.
  const uint32_t data = static_cast<uint32_t>(Samples.size() * 4);
  std::vector<uint8_t> b;
  auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  auto u32 = [&](uint32_t v) { put(&v, 4); };
  auto u16 = [&](uint16_t v) { put(&v, 2); };
  // The RIFF size counts everything after its own eight bytes: the 44-byte header less 8, plus the
  // data.
  put("RIFF", 4), u32(36 + data), put("WAVE", 4), put("fmt ", 4), u32(16);
  // Format tag 3 (float), one channel, 44100 Hz, 176400 bytes a second, 4 bytes a frame, 32 bits.
  u16(3), u16(1), u32(44100), u32(44100 * 4), u16(4), u16(32);
  put("data", 4), u32(data), put(Samples.data(), data);
  WriteFileBytes(Name, b);
}

// Fields past Ok and Decoded keep their defaults unless Decode returned true; Progress starts at
// -1 so a Decode that never sets it shows.
struct TResult {
  bool Ok = false;
  bool Decoded = false;
  std::string Error;  // the message when Decode raised
  uint16_t Channels = 0;
  uint32_t Rate = 0;
  uint16_t SourceBits = 0;
  int64_t DecodedBytes = 0;
  int32_t Progress = -1;
  std::vector<uint8_t> Snapshot;
  TIndexData Overview;
  int32_t Peak = 0;
};

// Decodes Source into a temporary file of Dir as the load does; returns what came out
// and removes the temporary file.
TResult DecodeFile(const TTestDir& Dir, const std::string& Source) {
  TResult r;
  // An empty name means the temporary file could not be made.
  const std::string temp = MakeTempFileName(Dir.Folder());
  EXPECT_FALSE(temp.empty());
  {
    // The decoder lives only in this block, so it has released the source and the file before the
    // removal below.
    TAudioDecoder decoder(Source, temp);
    r.Ok = decoder.Ok();
    std::atomic<int32_t> progress{-1};
    try {
      r.Decoded = decoder.Decode(progress);
    } catch (const EError& e) {
      r.Error = e.what();
      // A raising Decode must have deleted its temporary file itself.
      EXPECT_FALSE(std::filesystem::exists(temp)) << "left behind after a failure";
    }
    r.Progress = progress;
    if (r.Decoded) {
      r.Channels = decoder.Channels();
      r.Rate = decoder.Rate();
      r.SourceBits = decoder.SourceBits();
      r.DecodedBytes = decoder.DecodedBytes();
      decoder.Filter().GetOverview(r.Overview);
      TChannelPeaks peaks;
      int32_t db;
      decoder.Filter().GetPeaks(peaks, r.Peak, db);
      r.Snapshot = ReadFileBytes(temp);
    } else if (r.Error.empty()) {
      // Not ready: the file is untouched; the load deletes it.
      EXPECT_EQ(std::filesystem::file_size(temp), 0u);
    }
  }
  // Removes the file in every outcome that left it, so each call leaves Dir as it found it.
  std::filesystem::remove(temp);
  return r;
}

std::vector<int16_t> SnapshotSamples(const TResult& R) {
  std::vector<int16_t> s((R.Snapshot.size() - WavHeaderSize) / 2);
  std::memcpy(s.data(), R.Snapshot.data() + WavHeaderSize, s.size() * 2);
  return s;
}

TEST(DecodeFiles, WavSnapshotsMatchTheirSourceSampleBySample) {
  struct TFixture {
    const char* Name;
    uint16_t Bits;
    size_t OverviewEntries;
  };
  // 1000 stereo frames: blocks of 512 and 488 frames, two channels each.
  for (const TFixture& f : {TFixture{"stereo-1000.wav", 16, 4}, TFixture{"pcm24.wav", 24, 2}}) {
    SCOPED_TRACE(f.Name);
    TTestDir dir;
    const TWavSource source = ReadWav(Fixtures + f.Name);
    ASSERT_FALSE(source.Samples.empty());
    const TResult r = DecodeFile(dir, Fixtures + f.Name);
    ASSERT_TRUE(r.Ok);
    ASSERT_TRUE(r.Decoded) << r.Error;
    EXPECT_EQ(r.Progress, 100);
    EXPECT_EQ(r.SourceBits, f.Bits);
    // The snapshot holds 16-bit samples whatever the source's bits, so a 24-bit source shrinks to
    // 2 bytes a sample.
    const uint32_t dataBytes = static_cast<uint32_t>(source.Samples.size() * 2);
    EXPECT_EQ(r.DecodedBytes, dataBytes);
    const TWavHeader expected = MakeWavHeader(source.Channels, source.Rate, dataBytes);
    ASSERT_EQ(r.Snapshot.size(), 44u + dataBytes);
    EXPECT_EQ(std::memcmp(r.Snapshot.data(), &expected, sizeof expected), 0);
    const auto samples = SnapshotSamples(r);
    for (size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], FloatToSmallint(source.Samples[k])) << k;

    // The overview built on the way equals a scan of the finished snapshot.
    EXPECT_EQ(r.Overview.size(), f.OverviewEntries);
    // A fresh filter over the finished samples must give the same overview as the one built while
    // decoding.
    TFilter rescan(source.Channels);
    rescan.Write(samples.data(), dataBytes);
    TIndexData want;
    rescan.GetOverview(want);
    ASSERT_EQ(r.Overview.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(r.Overview[k].Min, want[k].Min);
      EXPECT_EQ(r.Overview[k].Max, want[k].Max);
    }
  }
}

TEST(DecodeFiles, FloatSamplesPassUnchangedIntoTheConversion) {
  TTestDir dir;
  // The expected snapshot below follows the conversion: 1.5 and -1.5 clamp to 32767 and -32768,
  // NaN gives 0, 16383/32768 rounds to 16382, and -0.25 times 32767 is -8191.75, which rounds to
  // -8192.
  const std::vector<float> values = {1.0f, -1.0f, 1.5f, -1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                                     16383.0f / 32768.0f, -0.25f};
  WriteFloatWav(dir.File("float.wav"), values);
  const TResult r = DecodeFile(dir, dir.File("float.wav"));
  ASSERT_TRUE(r.Decoded) << r.Error;
  EXPECT_EQ(r.SourceBits, 16);  // floating-point sources count as no integer resolution
  EXPECT_EQ(SnapshotSamples(r), (std::vector<int16_t>{32767, -32767, 32767, -32768, 16384, 0, 16382, -8192}));
}

TEST(DecodeFiles, OtherFormats) {
  struct TFormat {
    const char* Name;
    uint16_t Channels;
    uint32_t Rate;
    int64_t MinFrames;
    int64_t MaxFrames;
  };
  // For these formats the frame count is checked as a range, not an exact number.
  const TFormat formats[] = {
      {"stereo.aiff", 2, 22050, 500, 500},
      {"tone.mp3", 1, 22050, 4000, 6000},
      {"tone.wma", 1, 44100, 8000, 10000},
  };
  for (const TFormat& f : formats) {
    SCOPED_TRACE(f.Name);
    TTestDir dir;
    const TResult r = DecodeFile(dir, Fixtures + f.Name);
    ASSERT_TRUE(r.Decoded) << r.Error;
    EXPECT_EQ(r.Channels, f.Channels);
    EXPECT_EQ(r.Rate, f.Rate);
    EXPECT_EQ(r.SourceBits, 16);
    // Two bytes per 16-bit sample, then divided by the channels, gives frames.
    const int64_t frames = r.DecodedBytes / 2 / f.Channels;
    EXPECT_GE(frames, f.MinFrames);
    EXPECT_LE(frames, f.MaxFrames);
    EXPECT_GT(r.Peak, 1000);  // a tone, not silence
    EXPECT_EQ(r.Progress, 100);
  }
}

TEST(DecodeSourceTest, ReportsTheEndOnceEverythingIsDelivered) {
  auto source = CreateDecodeSource();
  ASSERT_TRUE(source->Init());
  ASSERT_TRUE(source->Open(Fixtures + "stereo-1000.wav"));
  // Length and data are counted in bytes of floats: 1000 stereo frames times 2 channels times 4
  // bytes is 8000.
  EXPECT_EQ(source->GetLength(), 8000);
  float buffer[1001];
  int64_t total = 0;
  int32_t n;
  // 1001 floats ask for 500.5 frames: whole frames only.
  while ((n = source->GetData(buffer, sizeof buffer)) >= 0) {
    // A stereo frame of floats is 8 bytes, so each batch must be a multiple of 8, though the
    // buffer of 1001 floats is 4004 bytes.
    EXPECT_EQ(n % 8, 0);
    total += n;
    ASSERT_LE(total, 8000);
  }
  EXPECT_EQ(source->ErrorCode(), DecodeEnded);
  EXPECT_EQ(total, 8000);
  EXPECT_EQ(source->GetPosition(), 8000);
  EXPECT_FALSE(source->IsActive());
  // Once ended, further requests keep returning -1 and the code stays DecodeEnded.
  EXPECT_EQ(source->GetData(buffer, sizeof buffer), -1);
  EXPECT_EQ(source->ErrorCode(), DecodeEnded);
}

TEST(DecodeSourceTest, OpenFailuresCarryACode) {
  TTestDir dir;
  WriteFileBytes(dir.File("zero.wav"), {});
  // Each pair is a name and the code Open must leave; after that failed Open, GetData reports the
  // handle code instead.
  const std::pair<std::string, int32_t> cases[] = {
      {dir.File("missing.wav"), DecodeFileOpen},
      {"", DecodeFileOpen},
      {Fixtures + "text.mp3", DecodeFileForm},
      {dir.File("zero.wav"), DecodeFileForm},
  };
  for (const auto& [name, code] : cases) {
    auto source = CreateDecodeSource();
    EXPECT_FALSE(source->Open(name)) << name;
    EXPECT_EQ(source->ErrorCode(), code) << name;
    float buffer[4];
    EXPECT_EQ(source->GetData(buffer, sizeof buffer), -1);
    EXPECT_EQ(source->ErrorCode(), DecodeHandle);
  }
}

TEST(DecodeFiles, BadInputLoadsOrFailsCleanly) {
  TTestDir dir;
  const auto mp3 = ReadFileBytes(Fixtures + "tone.mp3");
  const auto stereo = ReadFileBytes(Fixtures + "stereo-1000.wav");
  std::vector<uint8_t> noise(8192);
  // A fixed seed gives the same noise on every run, so an outcome of the noise files repeats.
  std::mt19937 rnd(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rnd());
  WriteFileBytes(dir.File("noise.wav"), noise);
  WriteFileBytes(dir.File("noise.mp3"), noise);
  // The first 60 percent of the MP3, cut mid-stream.
  WriteFileBytes(dir.File("truncated.mp3"), {mp3.begin(), mp3.begin() + mp3.size() * 6 / 10});
  auto damaged = mp3;
  // Replaces 200 bytes from a third of the way in with noise, leaving the file's length unchanged.
  for (size_t k = mp3.size() / 3; k < mp3.size() / 3 + 200; ++k) damaged[k] = noise[k];
  WriteFileBytes(dir.File("damaged.mp3"), damaged);
  // Thirty bytes end inside the 44-byte header of a plain WAV.
  WriteFileBytes(dir.File("cut in header.wav"), {stereo.begin(), stereo.begin() + 30});
  WriteFileBytes(dir.File("zero.mp3"), {});
  // A directory with an audio file name, which the source cannot read as a file.
  std::filesystem::create_directory(dir.File("folder.wav"));

  enum TOutcome { NotReady, Decodes, Either };
  struct TBad {
    std::string Name;
    TOutcome Outcome;
    int64_t Frames;  // when it decodes, -1 for any number
  };
  const TBad cases[] = {
      {dir.File("missing.mp3"), NotReady, 0},
      {dir.File("folder.wav"), NotReady, 0},
      {"", NotReady, 0},
      {Fixtures + "text.mp3", NotReady, 0},
      {dir.File("zero.mp3"), NotReady, 0},
      {dir.File("cut in header.wav"), NotReady, 0},
      {Fixtures + "nine-channels.wav", NotReady, 0},
      {Fixtures + "empty.wav", Decodes, 0},
      {dir.File("truncated.mp3"), Decodes, -1},
      {dir.File("damaged.mp3"), Decodes, -1},
      // Random bytes may look like some format to the prober: either outcome is
      // fine, as long as it ends cleanly.
      {dir.File("noise.wav"), Either, -1},
      {dir.File("noise.mp3"), Either, -1},
  };
  for (const TBad& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = DecodeFile(dir, c.Name);
    // No case may make Decode raise: every bad input either loads or reports not ready.
    EXPECT_EQ(r.Error, "");
    if (c.Outcome == NotReady) {
      EXPECT_FALSE(r.Ok);
      EXPECT_FALSE(r.Decoded);
      EXPECT_EQ(r.Progress, 0);
    } else if (c.Outcome == Decodes) {
      ASSERT_TRUE(r.Decoded);
      // Whatever was decoded, the snapshot's header must describe exactly that many bytes of that
      // format.
      const TWavHeader h = MakeWavHeader(r.Channels, r.Rate, static_cast<uint32_t>(r.DecodedBytes));
      EXPECT_EQ(std::memcmp(r.Snapshot.data(), &h, sizeof h), 0);
      if (c.Frames >= 0) {
        EXPECT_EQ(r.DecodedBytes, c.Frames * 2 * r.Channels);
      }
    } else {
      // For noise either outcome passes, but a source that opened must also decode.
      EXPECT_EQ(r.Ok, r.Decoded);
    }
  }
  // Nothing but what the test made is left.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cut in header.wav", "damaged.mp3", "folder.wav", "noise.mp3", "noise.wav",
                                                     "truncated.mp3", "zero.mp3"}));
}

TEST(DecodeFiles, AnyLocalNameIsReadAsAFileName) {
  TTestDir dir;
  const auto stereo = ReadFileBytes(Fixtures + "stereo-1000.wav");
  // Names with spaces, quotes, colons, URL-like prefixes and non-ASCII bytes, each holding the
  // same stereo fixture.
  const char* names[] = {
      "with spaces .wav", "quotes ' and \".wav", "colon:inside.wav", "file:looks like a url.wav",
      "http:x.wav",       "\xc3\xa4\xc3\xb6\xc3\xbc \xce\xb1\xce\xb2\xce\xb3 \xe6\x97\xa5\xe6\x9c\xac.wav",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir.File(name), stereo);
    const TResult r = DecodeFile(dir, dir.File(name));
    ASSERT_TRUE(r.Decoded) << r.Error;
    // 1000 stereo frames of 16-bit samples are 4000 bytes.
    EXPECT_EQ(r.DecodedBytes, 4000);
  }
  // A relative name with a colon is a file of the current folder, not a protocol.
  const auto cwd = std::filesystem::current_path();
  // The current folder is changed so the relative name resolves inside Dir, and it is restored
  // before the result is checked.
  std::filesystem::current_path(dir.Path());
  const TResult r = DecodeFile(dir, "colon:inside.wav");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(r.Decoded) << r.Error;
}

}  // namespace
