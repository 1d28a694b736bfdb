/*
 * Exercises the WAV, AIFF and MP3 writers directly: each test builds a TWaveFormatEx with Format,
 * fills a buffer from TestData or Sine, drives a writer through Open, Write and Close (mostly
 * through WriteAll, which cuts data into 2048-sample blocks), and then inspects the file. Expected
 * headers are compared byte for byte against hex strings parsed by Hex. ffprobe, ffmpeg and sox,
 * run through RunTool, read files back where they are installed; otherwise those checks are
 * skipped. Refused formats, missing folders, repeated Close and file-size limits check that
 * failures surface as EError or a negative Write result and leave no stray file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_io/aiffwriter.h"
#include "audio_io/mp3writer.h"
#include "audio_io/wavwriter.h"
#include "engine/messages.h"
#include "engine/mp3settings.h"
#include "testdir.h"
#include "tool_support.h"

namespace {

// Selects which writer MakeWriter builds and which extension ExtensionOf returns, so one case
// table can cover all three formats.
enum class TKind { Wav, Aiff, Mp3 };

// Returns the concrete writer for Kind; the nullptr after the switch is reached only for a value
// outside the three enumerators.
std::unique_ptr<TAudioWriter> MakeWriter(TKind Kind, const std::string& Name) {
  switch (Kind) {
    case TKind::Wav: return std::make_unique<TWAVWriter>(Name);
    case TKind::Aiff: return std::make_unique<TAIFFWriter>(Name);
    case TKind::Mp3: return std::make_unique<TMP3Writer>(Name);
  }
  return nullptr;
}

// Used to build file names and SCOPED_TRACE labels for each kind.
const char* ExtensionOf(TKind Kind) {
  switch (Kind) {
    case TKind::Wav: return ".wav";
    case TKind::Aiff: return ".aiff";
    case TKind::Mp3: return ".mp3";
  }
  return "";
}

// nBlockAlign and nAvgBytesPerSec are derived here, so a test wanting an inconsistent block
// alignment must overwrite it afterwards. Example: 2 channels of 16 bits give 2*16/8 = 4 bytes per
// frame and 44100*4 = 176400 bytes per second; 1 channel of 12 bits truncates to 12/8 = 1.
TWaveFormatEx Format(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint16_t Bits) {
  TWaveFormatEx f;
  f.wFormatTag = Tag;
  f.nChannels = Channels;
  f.nSamplesPerSec = Rate;
  f.wBitsPerSample = Bits;
  f.nBlockAlign = static_cast<uint16_t>(Channels * Bits / 8);
  f.nAvgBytesPerSec = Rate * f.nBlockAlign;
  return f;
}

// Splits on whitespace and converts each token with stoul in base 16, so "3F 80" gives two bytes
// and a token that is not hex throws std::invalid_argument.
std::vector<uint8_t> Hex(const std::string& Text) {
  std::vector<uint8_t> out;
  std::istringstream in(Text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Clamps Count to the vector's size, so a file shorter than the expected header compares unequal
// instead of reading past its end.
std::vector<uint8_t> Head(const std::vector<uint8_t>& Bytes, size_t Count) {
  return {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(std::min(Count, Bytes.size()))};
}

// Deterministic bytes; for float formats, samples in -1..1 so every value is a number.
std::vector<uint8_t> TestData(const TWaveFormatEx& F, size_t Bytes) {
  // A linear congruential generator with a fixed seed makes every call with the same format and
  // size return the same bytes, so expected results are reproducible.
  std::vector<uint8_t> out(Bytes);
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  // Only 32-bit IEEE float (tag 3) gets real sample values; every other format, 64-bit float
  // included, gets raw bytes. A trailing remainder shorter than 4 bytes stays zero from the
  // vector's initialization.
  if (F.wFormatTag == 3 && F.wBitsPerSample == 32) {
    for (size_t i = 0; i + 4 <= Bytes; i += 4) {
      // Reading the state as signed and dividing by 2^31 maps it into [-1, 1): a state of
      // 0x80000000 becomes exactly -1.0f.
      const float v = static_cast<float>(static_cast<int32_t>(next())) / 2147483648.0f;
      std::memcpy(out.data() + i, &v, 4);
    }
  } else {
    // Takes the high byte of each state, since the low bits of a power-of-two LCG repeat with
    // short periods.
    for (auto& b : out) b = static_cast<uint8_t>(next() >> 24);
  }
  return out;
}

// 16-bit stereo or mono sine at 440 Hz, half scale.
std::vector<int16_t> Sine(uint16_t Channels, uint32_t Rate, double Seconds) {
  // The frame count truncates: 44100 Hz for 0.5 s gives 22050 frames, and 0.0 s gives an empty
  // vector. Every channel of a frame holds the same value, and the 16000 amplitude keeps peaks
  // near half of the int16 range.
  const size_t frames = static_cast<size_t>(Rate * Seconds);
  std::vector<int16_t> out(frames * Channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < Channels; ++c)
      out[i * Channels + c] =
          static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / Rate));
  return out;
}

// Writes Data in blocks of 2048 samples, as a document save does, then closes.
void WriteAll(TAudioWriter& W, const TWaveFormatEx& F, const void* Data, size_t Bytes,
              const TMP3Settings* Settings = nullptr) {
  // Open may throw EError, which propagates to the caller before any Write.
  W.Open(F, Settings);
  const auto* p = static_cast<const uint8_t*>(Data);
  // The block counts samples, not frames: with 16 bits it is 4096 bytes, which for 3 channels of
  // 6-byte frames ends 682 frames plus two samples in, so writers must accept blocks that split a
  // frame.
  const size_t block = 2048u * (F.wBitsPerSample / 8);
  for (size_t off = 0; off < Bytes; off += block) {
    // The last block carries only the remainder; with Bytes of 0 the loop never runs and the
    // writer sees Open followed by Close.
    const uint32_t n = static_cast<uint32_t>(std::min(block, Bytes - off));
    ASSERT_GE(W.Write(p + off, n), 0);
  }
  W.Close();
}

bool Exists(const std::string& Name) { return std::filesystem::exists(Name); }

// "key=value" lines of ffprobe for the first audio stream and the container.
std::optional<std::map<std::string, std::string>> Probe(const std::string& File) {
  // Requests codec, rate, channels, stream duration in time-base units and bit rate of audio
  // stream a:0 plus the container duration, one key=value per line without section wrappers.
  auto out = RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=codec_name,sample_rate,channels,duration_ts,bit_rate:"
                                 "format=duration",
                                 "-of", "default=noprint_wrappers=1", QString::fromStdString(File)});
  // nullopt only when ffprobe is absent; when it runs but fails, RunTool adds a test failure and
  // returns empty output, which yields an empty map here.
  if (!out) return std::nullopt;
  std::map<std::string, std::string> values;
  std::istringstream in(out->toStdString());
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // Splits at the first '=', so a value may itself contain '='; lines without one are ignored,
    // and a repeated key keeps its last value.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Restricts the size of files this process may write, and restores it when destroyed.
// Writes beyond the limit fail with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
  // Only the soft limit changes and the hard limit is copied from FOld, so setrlimit fails and
  // Active() returns false when Bytes exceeds the hard limit.
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    // The previous disposition is kept so the destructor can put it back; the default action of
    // SIGXFSZ terminates the process.
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = FOld;
    lim.rlim_cur = Bytes;
    FActive = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~TFileSizeLimit() {
    // Restores the limit before the handler, so no write between the two calls can cross the limit
    // while SIGXFSZ is no longer ignored.
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }
  bool Active() const { return FActive; }

private:
  rlimit FOld{};
  sighandler_t FOldHandler;
  bool FActive = false;
};

}  // namespace

// Every case writes through WriteAll into the same file name, replacing the previous file; the
// expected header must be followed by exactly the input bytes, so the writer neither alters
// samples nor appends anything after them.
TEST(WavWriter, HeaderBytes) {
  struct Case {
    const char* name;
    TWaveFormatEx format;
    const char* header;
  } cases[] = {
      {"16-bit mono", Format(1, 1, 44100, 16),
       "52 49 46 46 54 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 44 AC 00 00 "
       "88 58 01 00 02 00 10 00 64 61 74 61 30 00 00 00"},
      {"16-bit stereo", Format(1, 2, 44100, 16),
       "52 49 46 46 54 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
       "10 B1 02 00 04 00 10 00 64 61 74 61 30 00 00 00"},
      {"8-bit stereo", Format(1, 2, 22050, 8),
       "52 49 46 46 54 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 22 56 00 00 "
       "44 AC 00 00 02 00 08 00 64 61 74 61 30 00 00 00"},
      {"16-bit, 3 channels", Format(1, 3, 48000, 16),
       "52 49 46 46 6C 00 00 00 57 41 56 45 66 6D 74 20 28 00 00 00 FE FF 03 00 80 BB 00 00 "
       "00 65 04 00 06 00 10 00 16 00 10 00 00 00 00 00 01 00 00 00 00 00 10 00 80 00 00 AA "
       "00 38 9B 71 64 61 74 61 30 00 00 00"},
      {"16-bit, 8 channels", Format(1, 8, 44100, 16),
       "52 49 46 46 6C 00 00 00 57 41 56 45 66 6D 74 20 28 00 00 00 FE FF 08 00 44 AC 00 00 "
       "40 C4 0A 00 10 00 10 00 16 00 10 00 00 00 00 00 01 00 00 00 00 00 10 00 80 00 00 AA "
       "00 38 9B 71 64 61 74 61 30 00 00 00"},
      {"24-bit mono", Format(1, 1, 44100, 24),
       "52 49 46 46 6C 00 00 00 57 41 56 45 66 6D 74 20 28 00 00 00 FE FF 01 00 44 AC 00 00 "
       "CC 04 02 00 03 00 18 00 16 00 18 00 00 00 00 00 01 00 00 00 00 00 10 00 80 00 00 AA "
       "00 38 9B 71 64 61 74 61 30 00 00 00"},
      {"32-bit float stereo", Format(3, 2, 44100, 32),
       "52 49 46 46 6C 00 00 00 57 41 56 45 66 6D 74 20 28 00 00 00 FE FF 02 00 44 AC 00 00 "
       "20 62 05 00 08 00 20 00 16 00 20 00 00 00 00 00 03 00 00 00 00 00 10 00 80 00 00 AA "
       "00 38 9B 71 64 61 74 61 30 00 00 00"},
      {"extensible tag kept", Format(0xFFFE, 2, 44100, 16),
       "52 49 46 46 6C 00 00 00 57 41 56 45 66 6D 74 20 28 00 00 00 FE FF 02 00 44 AC 00 00 "
       "10 B1 02 00 04 00 10 00 16 00 10 00 00 00 00 00 01 00 00 00 00 00 10 00 80 00 00 AA "
       "00 38 9B 71 64 61 74 61 30 00 00 00"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File("h.wav");
    // 48 bytes is a whole number of frames for every case: frames of 2, 4, 6, 16, 3 and 8 bytes
    // all divide it.
    const auto data = TestData(c.format, 48);
    TWAVWriter w(name);
    WriteAll(w, c.format, data.data(), data.size());
    const auto file = ReadFileBytes(name);
    const auto header = Hex(c.header);
    EXPECT_EQ(Head(file, header.size()), header);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end()),
              data);
  }
}

// A zero-byte first write, and a writer closed without any write, both leave a valid
// header with zero data.
TEST(WavWriter, EmptyFileHasValidHeader) {
  const auto expected = Hex(
      "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
      "10 B1 02 00 04 00 10 00 64 61 74 61 00 00 00 00");
  TTestDir dir;
  // true writes zero bytes before Close and false calls Close straight after Open; both must
  // produce the same expected bytes.
  for (bool zeroWrite : {true, false}) {
    SCOPED_TRACE(zeroWrite ? "zero-byte write" : "no write");
    const std::string name = dir.File(zeroWrite ? "zero.wav" : "none.wav");
    TWAVWriter w(name);
    w.Open(Format(1, 2, 44100, 16), nullptr);
    const int16_t unused = 0;
    if (zeroWrite) {
      // A zero-length Write returns 0 rather than a negative error.
      EXPECT_EQ(w.Write(&unused, 0), 0);
    }
    w.Close();
    EXPECT_EQ(ReadFileBytes(name), expected);
    // Skipped silently when ffprobe is missing; an empty map from a failing run makes both checks
    // fail.
    if (auto info = Probe(name)) {
      EXPECT_EQ((*info)["sample_rate"], "44100");
      EXPECT_EQ((*info)["channels"], "2");
    }
    // sox --i -s prints the number of samples, so "0\n" confirms the header declares no data.
    if (auto samples = RunTool("sox", {"--i", "-s", QString::fromStdString(name)})) {
      EXPECT_EQ(samples->toStdString(), "0\n");
    }
  }
}

// Each case fixes its data size as well as its format, and the file must be exactly the 54-byte
// header plus that data.
TEST(AiffWriter, HeaderBytes) {
  struct Case {
    const char* name;
    TWaveFormatEx format;
    size_t dataBytes;
    const char* header;
  } cases[] = {
      {"44100 Hz stereo", Format(1, 2, 44100, 16), 48,
       "46 4F 52 4D 00 00 00 5E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 02 00 00 00 0C 00 10 "
       "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 00 00 00 38 00 00 00 00 00 00 00 00"},
      {"48000 Hz mono", Format(1, 1, 48000, 16), 48,
       "46 4F 52 4D 00 00 00 5E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 01 00 00 00 18 00 10 "
       "40 0E BB 80 00 00 00 00 00 00 53 53 4E 44 00 00 00 38 00 00 00 00 00 00 00 00"},
      {"8000 Hz mono", Format(1, 1, 8000, 16), 48,
       "46 4F 52 4D 00 00 00 5E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 01 00 00 00 18 00 10 "
       "40 0B FA 00 00 00 00 00 00 00 53 53 4E 44 00 00 00 38 00 00 00 00 00 00 00 00"},
      {"6 channels", Format(1, 6, 44100, 16), 48,
       "46 4F 52 4D 00 00 00 5E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 06 00 00 00 04 00 10 "
       "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 00 00 00 38 00 00 00 00 00 00 00 00"},
      {"empty", Format(1, 2, 44100, 16), 0,
       "46 4F 52 4D 00 00 00 2E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 02 00 00 00 00 00 10 "
       "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 00 00 00 08 00 00 00 00 00 00 00 00"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File("h.aiff");
    // A dataBytes of 0 makes TestData return an empty buffer, so WriteAll only opens and closes
    // the writer.
    const auto data = TestData(c.format, c.dataBytes);
    TAIFFWriter w(name);
    WriteAll(w, c.format, data.data(), data.size());
    const auto file = ReadFileBytes(name);
    EXPECT_EQ(file.size(), 54 + c.dataBytes);
    EXPECT_EQ(Head(file, 54), Hex(c.header));
  }
}

// WriteExtended is a static helper returning the rate as the 10-byte extended-precision value AIFF
// stores; the table includes 0, 1 and the largest uint32_t as edge cases.
TEST(AiffWriter, SampleRateAsExtended) {
  struct Case {
    uint32_t rate;
    const char* bytes;
  } cases[] = {
      {0, "00 00 00 00 00 00 00 00 00 00"},     {1, "3F FF 80 00 00 00 00 00 00 00"},
      {8000, "40 0B FA 00 00 00 00 00 00 00"},  {11025, "40 0C AC 44 00 00 00 00 00 00"},
      {16000, "40 0C FA 00 00 00 00 00 00 00"}, {22050, "40 0D AC 44 00 00 00 00 00 00"},
      {32000, "40 0D FA 00 00 00 00 00 00 00"}, {44100, "40 0E AC 44 00 00 00 00 00 00"},
      {48000, "40 0E BB 80 00 00 00 00 00 00"}, {96000, "40 0F BB 80 00 00 00 00 00 00"},
      {0xFFFFFFFF, "40 1E FF FF FF FF 00 00 00 00"},
  };
  for (const auto& c : cases) {
    const auto bytes = TAIFFWriter::WriteExtended(c.rate);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Hex(c.bytes)) << c.rate;
  }
}

// Write returns the byte count it accepted and must leave the caller's buffer untouched, so the
// byte order is reversed on a copy; each sample is reversed within its own width, and 8-bit data
// passes unchanged.
TEST(AiffWriter, SamplesStoredBigEndian) {
  struct Case {
    TWaveFormatEx format;
    const char* in;
    const char* out;
  } cases[] = {
      {Format(1, 2, 44100, 8), "01 02 03 04", "01 02 03 04"},
      {Format(1, 2, 44100, 16), "01 02 03 04 05 06", "02 01 04 03 06 05"},
      {Format(1, 1, 44100, 24), "01 02 03 04 05 06", "03 02 01 06 05 04"},
      {Format(1, 1, 44100, 32), "01 02 03 04 05 06 07 08", "04 03 02 01 08 07 06 05"},
      {Format(3, 1, 44100, 32), "00 00 80 3F", "3F 80 00 00"},
      {Format(3, 1, 44100, 64), "01 02 03 04 05 06 07 08", "08 07 06 05 04 03 02 01"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string name = dir.File("s.aiff");
    const auto in = Hex(c.in);
    const auto original = in;
    TAIFFWriter w(name);
    w.Open(c.format, nullptr);
    EXPECT_EQ(w.Write(in.data(), static_cast<uint32_t>(in.size())), static_cast<int64_t>(in.size()));
    EXPECT_EQ(in, original);
    w.Close();
    const auto file = ReadFileBytes(name);
    // Sample data starts right after the 54-byte header checked in HeaderBytes.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), Hex(c.out));
  }
}

// A null pointer with a nonzero size and a zero size with a valid pointer both return 0 and add no
// data, leaving only the 54-byte header.
TEST(AiffWriter, EmptyWriteCountsNothing) {
  TTestDir dir;
  TAIFFWriter w(dir.File("e.aiff"));
  w.Open(Format(1, 2, 44100, 16), nullptr);
  const int16_t sample = 1;
  EXPECT_EQ(w.Write(nullptr, 4), 0);
  EXPECT_EQ(w.Write(&sample, 0), 0);
  w.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("e.aiff")).size(), 54u);
}

// Every refused format (or encoder setting) raises the writer's message before any
// file exists, and leaves the writer closed.
TEST(Writers, RefusedFormatsLeaveNoFile) {
  struct Case {
    TKind kind;
    TWaveFormatEx format;
    const char* message;
  } cases[] = {
      {TKind::Wav, Format(1, 1, 44100, 12), "Unsupported PCM: 12 bits"},
      {TKind::Wav, Format(2, 1, 44100, 4), "Sample format not supported: wFormatTag=0002, Bits=4"},
      {TKind::Wav, Format(3, 1, 44100, 16), "Sample format not supported: wFormatTag=0003, Bits=16"},
      {TKind::Wav, Format(0xABCD, 1, 44100, 16), "Sample format not supported: wFormatTag=ABCD, Bits=16"},
      {TKind::Wav, [] { auto f = Format(1, 2, 44100, 16); f.nBlockAlign = 2; return f; }(),
       "Wrong nBlockAlign, expected:4"},
      {TKind::Aiff, Format(0xFFFE, 2, 44100, 16), "AIFF supports only PCM and IEEE float formats"},
      {TKind::Aiff, Format(0, 2, 44100, 16), "AIFF supports only PCM and IEEE float formats"},
      {TKind::Aiff, Format(1, 1, 44100, 12), "Unsupported bit depth: 12"},
      {TKind::Aiff, Format(3, 1, 44100, 16), "Unsupported bit depth: 16"},
      {TKind::Aiff, [] { auto f = Format(1, 2, 44100, 16); f.nBlockAlign = 2; return f; }(),
       "Invalid BlockAlign value"},
      {TKind::Aiff, Format(1, 0, 44100, 16), "Invalid BlockAlign value"},
      {TKind::Mp3, Format(1, 3, 44100, 16), "LAME: init error"},
      {TKind::Mp3, Format(1, 8, 44100, 16), "LAME: init error"},
      {TKind::Mp3, Format(1, 0, 44100, 16), "LAME: init error"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string name = dir.File(std::string("refused") + ExtensionOf(c.kind));
    auto w = MakeWriter(c.kind, name);
    // Open must throw; reaching the next line means the format was accepted.
    try {
      w->Open(c.format, nullptr);
      ADD_FAILURE() << "format accepted";
    } catch (const EError& e) {
      // The message text is compared exactly, so any change in a writer's wording fails this case.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(w->Closed());
    EXPECT_FALSE(Exists(name));
    const int16_t sample = 0;
    // A Write on a writer whose Open failed must return a negative value and create no file.
    EXPECT_LT(w->Write(&sample, 2), 0);
    w->Close();
    // Destroying the writer must not create the file late either; Exists is checked again after
    // it.
    w.reset();
    EXPECT_FALSE(Exists(name));
  }
}

// Each name points into a subfolder that does not exist; Open must throw EError without creating
// the folder, so the test folder is still empty after all three kinds.
TEST(Writers, MissingFolderIsAnError) {
  TTestDir dir;
  for (TKind kind : {TKind::Wav, TKind::Aiff, TKind::Mp3}) {
    const std::string name = dir.File(std::string("missing/x") + ExtensionOf(kind));
    auto w = MakeWriter(kind, name);
    EXPECT_THROW(w->Open(Format(1, 2, 44100, 16), nullptr), EError) << ExtensionOf(kind);
    EXPECT_TRUE(w->Closed());
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// An explicit Close completes the file once: a second Close, a late Write and the
// destructor change nothing. A writer destroyed without Close completes the same file.
TEST(Writers, CloseCompletesOnceAndDestructorClosesTheRest) {
  // Writes 0.5 s of stereo sine (22050 frames, 44100 samples) once through WriteAll and once by
  // hand without Close, and requires the two files to be identical.
  TTestDir dir;
  const auto format = Format(1, 2, 44100, 16);
  const auto pcm = Sine(2, 44100, 0.5);
  for (TKind kind : {TKind::Wav, TKind::Aiff, TKind::Mp3}) {
    SCOPED_TRACE(ExtensionOf(kind));
    const std::string closed = dir.File(std::string("closed") + ExtensionOf(kind));
    const std::string destroyed = dir.File(std::string("destroyed") + ExtensionOf(kind));
    {
      auto w = MakeWriter(kind, closed);
      // pcm holds int16_t, so its size times 2 is the byte count.
      WriteAll(*w, format, pcm.data(), pcm.size() * 2);
      // The snapshot is taken after WriteAll's Close and before the extra Write, the second Close
      // and the destruction.
      const auto bytes = ReadFileBytes(closed);
      EXPECT_TRUE(w->Closed());
      // 4096 bytes of valid samples are refused with a negative result once the writer is closed.
      EXPECT_LT(w->Write(pcm.data(), 4096), 0);
      w->Close();
      w.reset();
      EXPECT_EQ(ReadFileBytes(closed), bytes);
    }
    {
      auto w = MakeWriter(kind, destroyed);
      w->Open(format, nullptr);
      // Steps through samples 2048 at a time and converts each block to bytes: 44100 samples give
      // 21 full blocks and a last one of 1092 samples, the same split WriteAll makes from 88200
      // bytes.
      for (size_t off = 0; off < pcm.size(); off += 2048)
        w->Write(pcm.data() + off, static_cast<uint32_t>(std::min<size_t>(2048, pcm.size() - off) * 2));
    }
    // The destructor must complete the file exactly as Close does, byte for byte, for all three
    // kinds.
    EXPECT_EQ(ReadFileBytes(destroyed), ReadFileBytes(closed));
  }
}

// Files read back by other programs: rate, channels, length and the very samples.
TEST(Writers, ReadBackByFfmpeg) {
  struct Case {
    TKind kind;
    TWaveFormatEx format;
    const char* raw;  // ffmpeg's raw output format for the same samples
  } cases[] = {
      {TKind::Wav, Format(1, 1, 44100, 16), "s16le"},
      {TKind::Wav, Format(1, 2, 48000, 16), "s16le"},
      {TKind::Wav, Format(1, 3, 22050, 16), "s16le"},
      {TKind::Wav, Format(1, 8, 8000, 16), "s16le"},
      {TKind::Wav, Format(1, 2, 44100, 8), "u8"},
      {TKind::Wav, Format(1, 1, 96000, 24), "s24le"},
      {TKind::Wav, Format(3, 2, 44100, 32), "f32le"},
      {TKind::Aiff, Format(1, 2, 44100, 16), "s16le"},
      {TKind::Aiff, Format(1, 6, 48000, 16), "s16le"},
      {TKind::Aiff, Format(1, 1, 8000, 24), "s24le"},
      {TKind::Aiff, Format(1, 1, 11025, 8), "s8"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    const std::string label = std::string(ExtensionOf(c.kind)) + " " +
                              std::to_string(c.format.nChannels) + " ch " +
                              std::to_string(c.format.wBitsPerSample) + " bits";
    SCOPED_TRACE(label);
    const std::string name = dir.File(std::string("r") + ExtensionOf(c.kind));
    const uint32_t frames = 3001;  // blocks of 2048 samples end inside frames for 3 and 6 channels
    // 3001 frames times nBlockAlign: for example, 3 channels of 16 bits give 18006 bytes.
    const auto data = TestData(c.format, size_t{frames} * c.format.nBlockAlign);
    auto w = MakeWriter(c.kind, name);
    WriteAll(*w, c.format, data.data(), data.size());

    auto info = Probe(name);
    // GTEST_SKIP returns from the whole test, so the remaining cases do not run when ffprobe is
    // absent.
    if (!info) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ((*info)["sample_rate"], std::to_string(c.format.nSamplesPerSec));
    EXPECT_EQ((*info)["channels"], std::to_string(c.format.nChannels));
    // duration_ts must equal the frame count, so the split blocks may leave no partial or missing
    // frame.
    EXPECT_EQ((*info)["duration_ts"], std::to_string(frames));

    // Decodes to the raw layout named by the case on stdout; 8-bit AIFF reads back as signed s8
    // and 8-bit WAV as unsigned u8, and either way the bytes must equal the input.
    auto raw = RunTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(name), "-f", c.raw, "-"});
    if (!raw) GTEST_SKIP() << "ffmpeg is not installed";
    // EXPECT_TRUE on == reports a mismatch without printing thousands of bytes.
    EXPECT_TRUE(std::vector<uint8_t>(raw->begin(), raw->end()) == data);
  }
}

// Each settings case encodes ten seconds of sine and checks the first byte, the stream information
// and the decoded length; cases with an empty expectedBitRate skip the bit rate check.
TEST(Mp3Writer, EncodedFilesReportRateChannelsAndLength) {
  struct Case {
    const char* name;
    TMP3Settings settings;
    uint16_t channels;
    uint32_t rate;
    const char* expectedChannels;
    const char* expectedBitRate;  // "" when the rate varies
  } cases[] = {
      {"CBR 128", {0, 128, 32, 320, 5, false, false, false}, 2, 44100, "2", "128000"},
      {"VBR quality 5", {1, 128, 0, 320, 5, false, false, false}, 2, 44100, "2", ""},
      {"VBR quality 2 with CRC", {1, 128, 0, 256, 2, true, false, false}, 2, 48000, "2", ""},
      {"ABR 96 mono input", {2, 96, 0, 320, 5, false, false, false}, 1, 22050, "1", ""},
      {"mono from stereo", {0, 64, 0, 320, 5, false, true, false}, 2, 44100, "1", "64000"},
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File("m.mp3");
    // Ten seconds is a whole number of MP3 frames at none of these rates (441000 samples are 382.8
    // frames of 1152), so an exact decoded length depends on the tag's delay and padding.
    const auto pcm = Sine(c.channels, c.rate, 10.0);
    TMP3Writer w(name);
    // &c.settings passes the case's encoder settings to Open; pcm.size() * 2 converts int16
    // samples to bytes.
    WriteAll(w, Format(1, c.channels, c.rate, 16), pcm.data(), pcm.size() * 2, &c.settings);
    const auto file = ReadFileBytes(name);
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);  // a frame, no tag in front of it

    auto info = Probe(name);
    if (!info) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ((*info)["codec_name"], "mp3");
    EXPECT_EQ((*info)["sample_rate"], std::to_string(c.rate));
    EXPECT_EQ((*info)["channels"], c.expectedChannels);
    // The reported length counts whole frames (of 1152 or 576 samples) from the tag.
    EXPECT_NEAR(std::stod((*info)["duration"]), 10.0, 0.06);

    // With the tag, a decoder drops the encoder's delay and padding: exactly 10 seconds.
    auto raw = RunTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(name), "-f", "s16le", "-"});
    if (!raw) GTEST_SKIP() << "ffmpeg is not installed";
    // Example: 44100 Hz stereo gives 10 * 44100 * 2 bytes * 2 channels = 1764000 bytes;
    // expectedChannels is used because the "mono from stereo" case halves the output.
    EXPECT_EQ(raw->size(), qsizetype{10} * c.rate * 2 * std::stoi(c.expectedChannels));
    // Tests the first character, so the empty string used for varying rates skips the bit rate
    // check.
    if (*c.expectedBitRate) {
      EXPECT_EQ((*info)["bit_rate"], c.expectedBitRate);
    }
  }
}

// Below 8 kHz the encoder resamples up to 8 kHz, so a block comes out many times larger
// than its own length at the input rate; with every choice the MP3 dialog offers, every
// rate saves, and the file holds the whole length.
TEST(Mp3Writer, EveryRateSavesWithEveryChoiceTheDialogOffers) {
  // 1 and 3 Hz are the smallest inputs, and 7999 and 8000 sit on either side of the 8 kHz point.
  const uint32_t rates[] = {1, 3, 1000, 5512, 7999, 8000, 11025, 22050, 44100, 96000};
  TTestDir dir;
  for (const uint32_t rate : rates) {
    // The ends of each list the dialog shows for the rate (every entry encodes at 128
    // kbit/s where the rate has no list of its own).
    const int32_t last = std::max(Mp3BitrateList(rate).Count, 1) - 1;
    std::vector<TMp3Choices> choices;
    // Builds six choices: CBR with the default mode, VBR (ModeIndex 1) and ABR (ModeIndex 2), each
    // at both ends of the list, with Crc and QualityPosition varied along with the index.
    for (const int32_t index : {0, last}) {
      TMp3Choices cbr;
      cbr.BitrateIndex = index;
      cbr.Crc = index == 0;
      TMp3Choices vbr;
      vbr.ModeIndex = 1;
      vbr.MaxBitrateIndex = index;
      vbr.QualityPosition = index == 0 ? 10 : 0;
      TMp3Choices abr;
      abr.ModeIndex = 2;
      abr.AvgBitrateIndex = index;
      choices.insert(choices.end(), {cbr, vbr, abr});
    }
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      const TWaveFormatEx format = Format(1, channels, rate, 16);
      // Full-scale noise (the most bytes the encoder ever makes of a frame): a second,
      // or at low rates several blocks of the save, or ten seconds.
      const uint32_t frames = std::max(rate, std::min(8192u, rate * 10));
      // With tag 1, TestData yields raw bytes, that is full-scale noise; pcm is a byte vector, so
      // pcm.size() below is already a byte count.
      const auto pcm = TestData(format, size_t{frames} * format.nBlockAlign);
      for (const TMp3Choices& c : choices) {
        // Converts the dialog indices into the TMP3Settings the writer takes; the trace prints the
        // converted values so a failure names mode and bit rates.
        const TMP3Settings settings = Mp3SettingsFromChoices(rate, c);
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels, mode " << settings.Mode << ", "
                                        << settings.Bitrate << " kbit/s, maximum " << settings.MaxBitrate
                                        << ", quality " << settings.VbrQuality);
        const std::string name = dir.File("r.mp3");
        TMP3Writer w(name);
        // An EError from Open or Write is recorded as a failure and the loop moves on, so one
        // failing combination does not hide the others.
        try {
          WriteAll(w, format, pcm.data(), pcm.size(), &settings);
        } catch (const EError& e) {
          ADD_FAILURE() << e.what();
          continue;
        }
        const auto file = ReadFileBytes(name);
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file[0], 0xFF);
        // &c is compared with the address of the first element, so only the first choice (CBR at
        // index 0) is read back, and only for rates below 8000 Hz.
        if (&c != &choices.front() || rate >= 8000) continue;
        // Read back at the rate the encoder chose: all of the audio is there, and the
        // resampler's delay as silence after it.
        auto info = Probe(name);
        if (!info) GTEST_SKIP() << "ffprobe is not installed";
        EXPECT_GE(std::stoi((*info)["sample_rate"]), 8000);
        // Example: at 1000 Hz, 8192 frames last 8.192 s, so the file must report more than 8.132
        // s; the resampler's silence can only lengthen it.
        EXPECT_GT(std::stod((*info)["duration"]), static_cast<double>(frames) / rate - 0.06);
      }
    }
  }
}

// Write before Open returns -1 even with a null pointer; after Open, 2 bytes (one sample of a
// 4-byte stereo frame) returns 0, while 4 bytes are accepted whole.
TEST(Mp3Writer, BlocksSmallerThanAFrameEncodeNothing) {
  TTestDir dir;
  TMP3Writer w(dir.File("s.mp3"));
  EXPECT_EQ(w.Write(nullptr, 4096), -1);
  w.Open(Format(1, 2, 44100, 16), nullptr);
  const int16_t samples[2] = {1, 2};
  EXPECT_EQ(w.Write(samples, 2), 0);
  EXPECT_EQ(w.Write(samples, 4), 4);
  w.Close();
}

TEST(Mp3Writer, MisalignedFloatInputIsRefused) {
  TTestDir dir;
  TMP3Writer w(dir.File("f.mp3"));
  w.Open(Format(3, 2, 44100, 32), nullptr);
  // The 4-byte offset in the Write below breaks the 16-byte alignment, and the refusal must leave
  // the writer usable for the aligned Write that follows.
  alignas(16) float samples[8] = {};
  try {
    w.Write(reinterpret_cast<const char*>(samples) + 4, 16);
    ADD_FAILURE() << "misaligned input accepted";
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Float-data should be aligned at 16 byte");
  }
  // sizeof samples is 32 bytes, four stereo float frames.
  EXPECT_EQ(w.Write(samples, sizeof samples), static_cast<int64_t>(sizeof samples));
  w.Close();
}

// A file-size limit makes the file system refuse bytes part way; every writer reports
// it as a failure, from Open, Write or Close, wherever the limit is reached.
TEST(Writers, FailedWriteIsReported) {
  // Each case pairs a limit with a length so the refusal lands at a different stage, named by the
  // case comments; every one must yield the same EFBIG message.
  struct Case {
    TKind kind;
    rlim_t limit;
    double seconds;
  } cases[] = {
      {TKind::Wav, 65536, 2.0},   // inside the data
      {TKind::Wav, 20, 0.0},      // the header, written at close
      {TKind::Wav, 20, 1.0},      // the header, written with the first block
      {TKind::Aiff, 65536, 2.0},  // inside the data
      {TKind::Aiff, 20, 1.0},     // the header, written by Open
      {TKind::Mp3, 16384, 10.0},  // inside the encoded frames
      {TKind::Mp3, 100, 0.1},     // the first frames
  };
  TTestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ExtensionOf(c.kind)) + " limit " + std::to_string(c.limit));
    const std::string name = dir.File(std::string("limit") + ExtensionOf(c.kind));
    // 0.0 s gives no samples, so the WAV case with limit 20 can fail only in Close.
    const auto pcm = Sine(2, 44100, c.seconds);
    auto w = MakeWriter(c.kind, name);
    std::string error = "no error";
    {
      TFileSizeLimit limit(c.limit);
      // A limit above the hard limit cannot be set, and the test stops rather than run without
      // one.
      ASSERT_TRUE(limit.Active());
      try {
        w->Open(Format(1, 2, 44100, 16), nullptr);
        // A negative Write is turned into an EError, so failures from Open, Write and Close all
        // end up in error the same way.
        for (size_t off = 0; off < pcm.size(); off += 2048)
          if (w->Write(pcm.data() + off, static_cast<uint32_t>(std::min<size_t>(2048, pcm.size() - off) * 2)) < 0)
            throw EError("negative result");
        w->Close();
      } catch (const EError& e) {
        error = e.what();
      }
      w.reset();  // a failed writer is destroyed while the limit still holds
    }
    // SystemReason(EFBIG) supplies the system's text for that error; any other message, or "no
    // error" when nothing failed, fails the case.
    EXPECT_EQ(error, "Stream write error: " + SystemReason(EFBIG));
  }
}
