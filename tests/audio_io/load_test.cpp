// The load through the document with the real decoder: the fixture files, bad input,
// the size refusal, and what a load leaves of the source and the temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "audio_io/audio_decoder.h"
#include "document_probe.h"
#include "document_support.h"
#include "tool_support.h"

namespace {

const std::string Fixtures = SONVARIX_FIXTURES;
const std::string Broken = "Could not import audio file. Format not supported or file broken";

uint32_t Le(const std::vector<uint8_t>& B, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int k = Bytes - 1; k >= 0; --k) v = (v << 8) | B.at(At + k);
  return v;
}

// The samples of a PCM WAV of 16 or 24 bits, as the decoder stores them: each one as
// a float in -1..1 through FloatToSmallint.
std::vector<int16_t> ExpectedWavSamples(const std::string& Name) {
  const std::vector<uint8_t> b = ReadFileBytes(Name);
  uint32_t bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(reinterpret_cast<const char*>(&b[at]), 4);
    const uint32_t size = Le(b, at + 4, 4);
    if (id == "fmt ") bits = Le(b, at + 8 + 14, 2);
    if (id == "data") {
      std::vector<int16_t> samples;
      const uint32_t width = bits / 8;
      for (size_t p = at + 8; p + width <= at + 8 + size; p += width) {
        const int32_t raw = static_cast<int32_t>(Le(b, p, static_cast<int>(width)) << (32 - bits));
        samples.push_back(FloatToSmallint(static_cast<float>(raw / 2147483648.0)));
      }
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << Name << " has no data chunk";
  return {};
}

TDocumentServices RealDecoders(int64_t SizeLimit = DecodedBytesLimit) {
  TDocumentServices services;
  services.Decoders = std::make_shared<TAudioDecoderFactory>(SizeLimit);
  return services;
}

struct TLoadFixture : TDocFixture {
  explicit TLoadFixture(int64_t SizeLimit = DecodedBytesLimit) : TDocFixture(RealDecoders(SizeLimit)) {}
  explicit TLoadFixture(TDocumentServices Services) : TDocFixture(std::move(Services)) {}
  // Loads Name and waits; true when it loaded.
  bool LoadFile(const std::string& Name) {
    Log.clear();
    Doc->Load(Name);
    EXPECT_TRUE(WaitIdle(20000)) << Name;
    return Doc->Ready();
  }
  // The overview and peaks a rescan of the current snapshot gives.
  std::shared_ptr<const TPeakOverview> Rescan() {
    Probe(*Doc).StartOperation(opScanPeaks);
    EXPECT_TRUE(WaitIdle());
    return Doc->Overview();
  }
};

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
int64_t StatusKiB(const std::string& Field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(Field + ":", 0) == 0) return std::stoll(line.substr(Field.size() + 1));
  }
  return -1;
}

// The address sanitizer's allocator keeps freed blocks in quarantine (up to 256 MiB),
// so a process under it holds more than the program itself ever does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// Starts a new peak of the resident set at its current size; false where the kernel
// does not offer it or the sanitizer's allocator would hide the program's own peak.
bool ResetPeakRss() {
  if (UnderAddressSanitizer) return false;
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good() && StatusKiB("VmHWM") >= 0;
}

void ExpectSameOverview(const TPeakOverview& A, const TPeakOverview& B) {
  EXPECT_EQ(A.FFrames, B.FFrames);
  EXPECT_EQ(A.FChannels, B.FChannels);
  EXPECT_EQ(A.FOverviewCount, B.FOverviewCount);
  ASSERT_EQ(A.FOverview.size(), B.FOverview.size());
  for (size_t i = 0; i < A.FOverview.size(); ++i) {
    EXPECT_EQ(A.FOverview[i].Min, B.FOverview[i].Min) << i;
    EXPECT_EQ(A.FOverview[i].Max, B.FOverview[i].Max) << i;
  }
  EXPECT_EQ(A.FChannelPeaks, B.FChannelPeaks);
  EXPECT_EQ(A.FPeak, B.FPeak);
  EXPECT_EQ(A.FPeakDb, B.FPeakDb);
}

// Decoders that split MP3 streams over three threads whatever the machine has, and
// remember whether the last one did.
class TSegmentingDecoders final : public TSnapshotDecoderFactory {
public:
  std::unique_ptr<TSnapshotDecoder> Create(const std::string& SourceFile, const std::string& TempFile) override {
    return std::make_unique<TTraced>(SourceFile, TempFile, FUsedSegments);
  }
  std::atomic<bool> FUsedSegments{false};

private:
  class TTraced final : public TSnapshotDecoder {
  public:
    TTraced(const std::string& Source, const std::string& Temp, std::atomic<bool>& Used)
        : FDecoder(Source, Temp), FUsed(Used) {
      TSegmentOptions options;
      options.Threads = 3;
      FDecoder.SetSegmentOptions(options);
    }
    bool Ok() const override { return FDecoder.Ok(); }
    bool Decode(std::atomic<int32_t>& Progress) override {
      const bool ok = FDecoder.Decode(Progress);
      FUsed = FDecoder.SegmentReport().Used;
      return ok;
    }
    int64_t DecodedBytes() const override { return FDecoder.DecodedBytes(); }
    int64_t SizeLimit() const override { return FDecoder.SizeLimit(); }
    uint16_t SourceBits() const override { return FDecoder.SourceBits(); }
    TFilter& Filter() override { return FDecoder.Filter(); }

  private:
    TAudioDecoder FDecoder;
    std::atomic<bool>& FUsed;
  };
};

}  // namespace

TEST(Load, EachFixtureLoads) {
  struct TCase {
    const char* File;
    uint16_t Channels;
    uint32_t Rate;
    uint32_t Length;
    int32_t SourceBits;
    bool ComparesSamples;
  };
  const TCase cases[] = {
      {"stereo-1000.wav", 2, 44100, 1000, 16, true}, {"pcm24.wav", 1, 48000, 700, 24, true},
      {"stereo.aiff", 2, 22050, 500, 16, false},    {"tone.mp3", 1, 22050, 5760, 16, false},
      {"tone.wma", 1, 44100, 8192, 16, false},      {"empty.wav", 2, 44100, 0, 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TLoadFixture fx;
    const std::string source = Fixtures + "/" + c.File;
    ASSERT_TRUE(fx.LoadFile(source));
    Twavefile& doc = *fx.Doc;
    EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=100", "ready busy=1 ready=1 progress=0"}));
    EXPECT_EQ(doc.SourceName(), source);
    EXPECT_EQ(Probe(doc).FChannels, c.Channels);
    EXPECT_EQ(Probe(doc).FSampleRate, c.Rate);
    EXPECT_EQ(Probe(doc).FLength, c.Length);
    EXPECT_EQ(Probe(doc).FDataBytes, c.Length * 2u * c.Channels);
    EXPECT_EQ(Probe(doc).FSourceBits, c.SourceBits);
    EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(Probe(doc).FSnapshotName).filename().string()});
    if (c.ComparesSamples) {
      EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), ExpectedWavSamples(source));
    }
    const auto loaded = doc.Overview();
    EXPECT_EQ(loaded->FOverviewCount, static_cast<int32_t>((c.Length + 511) / 512 * c.Channels));
    if (c.Length == 0) {
      EXPECT_EQ(loaded->FPeak, 0);
      EXPECT_EQ(loaded->FPeakDb, -90);
    } else {
      EXPECT_GT(loaded->FPeak, 0);
    }
    const auto rescanned = fx.Rescan();
    ASSERT_NE(rescanned, loaded);
    ExpectSameOverview(*loaded, *rescanned);
  }
}

TEST(Load, BadInputLoadsOrFailsWithItsMessage) {
  TTestDir sources;
  const std::vector<uint8_t> stereo = ReadFileBytes(Fixtures + "/stereo-1000.wav");
  const std::vector<uint8_t> mp3 = ReadFileBytes(Fixtures + "/tone.mp3");
  std::mt19937 draw(7);
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise) b = static_cast<uint8_t>(draw());
  std::filesystem::create_directory(sources.File("folder.wav"));

  struct TCase {
    std::string Name;                   // in the sources folder
    std::optional<std::vector<uint8_t>> Bytes;  // none: not written
    int64_t Length;                     // frames when it loads, -1 when it fails
    std::string Failure = Broken;       // the reason shown when it fails
  };
  const std::vector<TCase> cases = {
      {"missing.wav", std::nullopt, -1, "System error. Code: 2. No such file or directory"},
      {"folder.wav", std::nullopt, -1},
      {"text.mp3", ReadFileBytes(Fixtures + "/text.mp3"), -1},
      {"noise.wav", noise, -1},
      {"noise.mp3", noise, -1},
      {"truncated.mp3", std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() / 2), 2880},
      {"nine.wav", ReadFileBytes(Fixtures + "/nine-channels.wav"), -1},
      {"zero.wav", std::vector<uint8_t>{}, -1},
      {"with spaces.wav", stereo, 1000},
      {"quotes 'single' \"double\".wav", stereo, 1000},
      {"colon:name.wav", stereo, 1000},
      {"Ünïcødé ßøñg 音.wav", stereo, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Bytes) WriteFileBytes(sources.File(c.Name), *c.Bytes);
    const auto sourceFiles = sources.Entries();
    TLoadFixture fx;
    const bool loaded = fx.LoadFile(sources.File(c.Name));
    if (c.Length < 0) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=0 progress=0",
                                                  "message Operation failed: " + c.Failure + " busy=1 ready=0 progress=0"}));
      EXPECT_TRUE(fx.Dir.Entries().empty());
      EXPECT_EQ(fx.Doc->SourceName(), "");
    } else {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(Probe(*fx.Doc).FLength, c.Length);
      EXPECT_EQ(fx.Dir.Entries().size(), 1u);
    }
    EXPECT_EQ(sources.Entries(), sourceFiles);
  }
}

// A chained Ogg stream whose last part has another codec ends the demuxer with a system
// error code there; the load keeps all of the parts before it, as for damaged data,
// also what the conversion of the second part's rate still held.
TEST(Load, AStreamThatChangesCodecKeepsTheAudioBeforeTheChange) {
  const std::string chained = Fixtures + "/ogg-vorbis-then-opus.ogg";
  const std::vector<uint8_t> bytes = ReadFileBytes(chained);
  // The last part begins with the last page that opens a stream (header type 2).
  size_t last = 0;
  for (size_t at = 0; at + 6 <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], "OggS\0\x02", 6) == 0) last = at;
  }
  ASSERT_GT(last, 0u);
  TTestDir sources;
  const std::string before = sources.File("before.ogg");
  WriteFileBytes(before, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(last)));

  TLoadFixture fx;
  ASSERT_TRUE(fx.LoadFile(before));
  const std::vector<int16_t> expected = SnapshotSamples(Probe(*fx.Doc).FSnapshotName);
  EXPECT_NEAR(static_cast<double>(expected.size()) / 2, 0.6 * 44100, 512);  // two parts of 0.3 s
  ASSERT_TRUE(fx.LoadFile(chained)) << (fx.Log.empty() ? "" : fx.Log.back());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=100", "ready busy=1 ready=1 progress=0"}));
  EXPECT_EQ(Probe(*fx.Doc).FSampleRate, 44100u);
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), expected);
}

TEST(Load, DecodedDataAtTheSizeLimitIsRefusedAndDeleted) {
  // 4000 bytes of samples decode; the limit stands in for 2 GB.
  TLoadFixture fx(2000);
  EXPECT_FALSE(fx.LoadFile(Fixtures + "/stereo-1000.wav"));
  EXPECT_EQ(fx.Log,
            (std::vector<std::string>{
                "ready busy=1 ready=0 progress=0",
                "message Operation failed: The size of the decompressed audio data exceeds the 2GB limit. busy=1 ready=0 progress=0"}));
  EXPECT_TRUE(fx.Dir.Entries().empty());
  EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
}

TEST(Load, AFailedLoadLeavesNoNameSoTheFileCanBeOpenedAgain) {
  TTestDir sources;
  const std::string name = sources.File("song.wav");
  WriteFileBytes(name, ReadFileBytes(Fixtures + "/text.mp3"));
  TLoadFixture fx;
  ASSERT_FALSE(fx.LoadFile(name));
  EXPECT_EQ(fx.Doc->SourceName(), "");
  EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
  // The same name, now holding audio.
  WriteFileBytes(name, ReadFileBytes(Fixtures + "/stereo-1000.wav"));
  ASSERT_TRUE(fx.LoadFile(name));
  EXPECT_EQ(fx.Doc->SourceName(), name);
  EXPECT_EQ(Probe(*fx.Doc).FLength, 1000u);
}

TEST(Load, TheSourceKeepsItsPermissions) {
  TTestDir sources;
  const std::string name = sources.File("readonly.wav");
  WriteFileBytes(name, ReadFileBytes(Fixtures + "/stereo-1000.wav"));
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  TLoadFixture fx;
  ASSERT_TRUE(fx.LoadFile(name));
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFileBytes(name), ReadFileBytes(Fixtures + "/stereo-1000.wav"));
}

TEST(Load, ASecondFileReplacesTheFirst) {
  TLoadFixture fx;
  ASSERT_TRUE(fx.LoadFile(Fixtures + "/stereo-1000.wav"));
  const std::string first = Probe(*fx.Doc).FSnapshotName;
  ASSERT_TRUE(fx.LoadFile(Fixtures + "/pcm24.wav"));
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=100", "ready busy=1 ready=1 progress=0"}));
  EXPECT_NE(Probe(*fx.Doc).FSnapshotName, first);
  EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(Probe(*fx.Doc).FSnapshotName).filename().string()});
  EXPECT_EQ(Probe(*fx.Doc).FChannels, 1);
  EXPECT_EQ(Probe(*fx.Doc).FLength, 700u);
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), ExpectedWavSamples(Fixtures + "/pcm24.wav"));
}

// Inputs an attacker may hand over as a song: each is refused with the load's message,
// leaves no snapshot, never blocks, and never makes the load hold much memory.
TEST(Load, HostileSourcesAreRefusedQuicklyAndWithoutSnapshot) {
  TTestDir sources;
  auto text = [&](const std::string& Name, const std::string& Text) {
    std::ofstream(sources.File(Name)) << Text;
    return sources.File(Name);
  };
  auto link = [&](const std::string& Name, const std::string& Target) {
    std::filesystem::create_symlink(Target, sources.File(Name));
    return sources.File(Name);
  };
  auto fifo = [&](const std::string& Name) {
    EXPECT_EQ(mkfifo(sources.File(Name).c_str(), 0600), 0);
    return sources.File(Name);
  };

  struct TCase {
    const char* What;
    std::function<std::string()> Make;  // makes the source, returns its name
  };
  const TCase cases[] = {
      {"a FIFO", [&] { return fifo("fifo.mp3"); }},
      {"a link to a FIFO", [&] { return link("to-fifo.mp3", fifo("fifo2.mp3")); }},
      {"a link to /dev/zero", [&] { return link("zero-device.mp3", "/dev/zero"); }},
      {"a folder", [&] {
         std::filesystem::create_directory(sources.File("folder.mp3"));
         return sources.File("folder.mp3");
       }},
      // A parser that never finds a frame would keep every byte it was given.
      {"1 GiB of zeros", [&] {
         const std::string name = sources.File("zeros.mp3");
         std::ofstream(name).close();
         std::filesystem::resize_file(name, 1ull << 30);  // sparse: no disk used
         return name;
       }},
      // A tag whose picture claims 250 MiB, read in one piece unless reads are bounded.
      {"a tag of 250 MiB", [&] {
         const uint32_t size = 250u << 20;
         auto syncsafe = [](uint32_t n) {
           return std::string{char((n >> 21) & 127), char((n >> 14) & 127), char((n >> 7) & 127), char(n & 127)};
         };
         const std::string name = text("tag.mp3", "ID3\x04" + std::string(2, '\0') + syncsafe(size) + "APIC" +
                                                      syncsafe(size - 10) + std::string(3, '\0') + "image/jpeg" +
                                                      std::string(1, '\0') + "\x03" + std::string(2, '\0'));
         std::filesystem::resize_file(name, 600ull << 20);
         return name;
       }},
      // Lists naming real audio files beside them, as those formats allow: loading them
      // would read those other files. (The playlist names an MP3, since the playlist
      // reader itself refuses a WAV part, though only after reading it.)
      {"a playlist", [&] {
         return text("song.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\nother.mp3\n#EXT-X-ENDLIST\n");
       }},
      {"a concat list", [&] { return text("list/song.mp3", "ffconcat version 1.0\nfile other.wav\n"); }},
  };
  WriteFileBytes(sources.File("other.mp3"), ReadFileBytes(Fixtures + "/tone.mp3"));
  std::filesystem::create_directory(sources.File("list"));
  WriteFileBytes(sources.File("list/other.wav"), ReadFileBytes(Fixtures + "/stereo-1000.wav"));

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string source = c.Make();
    TLoadFixture fx;
    const bool peakKnown = ResetPeakRss();
    const int64_t rssBefore = StatusKiB("VmRSS");
    fx.Doc->Load(source);
    // Reading the 32 MiB the guard allows takes seconds in the sanitizer build on a
    // loaded machine; there the memory peak is not measured either, and the deadline
    // only has to tell a bounded read from a read of the whole source.
    const bool ended = fx.WaitIdle(UnderAddressSanitizer ? 30000 : 5000);
    EXPECT_TRUE(ended);
    // A writer's open that does not block finds a reader only if the load opened the
    // FIFO; it also releases a load that waits there, so the test always ends.
    struct stat st {};
    if (stat(source.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      const int writer = open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_LT(writer, 0) << "the load opened the FIFO";
      if (writer >= 0) close(writer);
      if (!ended) {
        ASSERT_TRUE(fx.WaitIdle(20000));
      }
    }
    EXPECT_FALSE(fx.Doc->Ready());
    EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=0 progress=0",
                                                "message Operation failed: " + Broken + " busy=1 ready=0 progress=0"}));
    EXPECT_TRUE(fx.Dir.Entries().empty());
    EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
    if (peakKnown) {
      EXPECT_LT(StatusKiB("VmHWM") - rssBefore, 200 * 1024) << "KiB held at the peak";
    }
  }
}

// ID3v2 tags of any size before an MP3 stream: the load passes over them, whatever they
// hold, and gives the samples of the stream alone, without holding the tags in memory
// or counting them as input read without audio. (The tags' bodies are sparse: no disk
// is used for them.)
TEST(Load, Id3v2TagsOfAnySizeArePassedOver) {
  auto syncsafe = [](uint32_t n) {
    return std::string{char((n >> 21) & 127), char((n >> 14) & 127), char((n >> 7) & 127), char(n & 127)};
  };
  auto bigEndian = [](uint32_t n) { return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; };
  // A tag of Size bytes after its header: version 3 or 4, frames given, zeros after them.
  auto tag = [&](int Version, uint32_t Size, const std::string& Frames, bool Footer = false) {
    return std::pair{"ID3" + std::string{char(Version), '\0', char(Footer ? 0x10 : 0)} + syncsafe(Size) + Frames,
                     uint64_t{10} + Size + (Footer ? 10 : 0)};
  };
  const uint32_t picture = 250u << 20;
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, uint64_t>> Tags;  // each tag's first bytes, its whole length
  };
  const TCase cases[] = {
      {"a tag of 32 MiB of padding", {tag(3, 33554431 - 10, "")}},
      {"a picture of 250 MiB",
       {tag(4, picture + 10, "APIC" + syncsafe(picture) + std::string(2, '\0') + std::string(1, '\0') + "image/jpeg" +
                                 std::string(1, '\0') + "\x03" + std::string(1, '\0'),
            true)}},
      {"a small tag, then a large one",
       {tag(4, 100, ""), tag(3, 40u << 20, "PRIV" + bigEndian((40u << 20) - 10) + std::string(2, '\0') + "owner")}},
  };
  TLoadFixture plain;
  ASSERT_TRUE(plain.LoadFile(Fixtures + "/tone.mp3"));
  const std::vector<int16_t> expected = SnapshotSamples(Probe(*plain.Doc).FSnapshotName);
  const std::vector<uint8_t> stream = ReadFileBytes(Fixtures + "/tone.mp3");

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestDir sources;
    const std::string name = sources.File("tagged.mp3");
    uint64_t end = 0;
    for (const auto& [head, length] : c.Tags) {
      {
        std::fstream out(name, std::ios::in | std::ios::out | (end == 0 ? std::ios::trunc : std::ios::openmode{}) |
                                   std::ios::binary);
        out.seekp(static_cast<std::streamoff>(end));
        out << head;
      }
      end += length;
      std::filesystem::resize_file(name, end);
    }
    std::ofstream(name, std::ios::app | std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));

    TLoadFixture fx;
    const bool peakKnown = ResetPeakRss();
    const int64_t rssBefore = StatusKiB("VmRSS");
    if (!fx.LoadFile(name)) {
      ADD_FAILURE() << (fx.Log.empty() ? "" : fx.Log.back());
      continue;
    }
    EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), expected);
    if (peakKnown) {
      EXPECT_LT(StatusKiB("VmHWM") - rssBefore, 200 * 1024) << "KiB held at the peak";
    }
  }
}

// A long MP3 decoded in segments publishes an overview of the whole snapshot, so the
// view draws it at once; it equals the overview a rescan builds.
TEST(Load, AnMp3DecodedInSegmentsPublishesAnOverviewOfTheWholeDocument) {
  TTestDir sources;
  const std::string wav = sources.File("long.wav");
  const std::string mp3 = sources.File("long.mp3");
  if (!RunTool("sox", {"-D", "-R", "-r", "44100", "-c", "2", "-n", "-b", "16", QString::fromStdString(wav), "synth", "30",
                       "sine", "200-4000"})) {
    GTEST_SKIP() << "sox is not installed";
  }
  ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", QString::fromStdString(wav), QString::fromStdString(mp3)}));
  auto decoders = std::make_shared<TSegmentingDecoders>();
  TDocumentServices services;
  services.Decoders = decoders;
  TLoadFixture fx(services);
  ASSERT_TRUE(fx.LoadFile(mp3));
  EXPECT_TRUE(decoders->FUsedSegments);
  const TDocumentState state = fx.Doc->State();
  EXPECT_GT(state.Length, 44100u * 29);
  EXPECT_EQ(state.Overview->FFrames, state.Length);
  EXPECT_TRUE(state.OverviewCovers());
  ExpectSameOverview(*state.Overview, *fx.Rescan());
}
