// The load through the document with scripted decoders: each way a decoder can refuse
// or fail, and what the document takes over from a decoder that succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "document_probe.h"
#include "document_support.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/snapshotdecoder.h"

namespace {

// How a scripted Decode ends. Writes stores a snapshot and feeds the filter. ReturnsFalse returns
// false, and WritesNothing returns true without writing. Raises throws an EError after setting
// progress to 30, and RaisesOther throws a value that is no EError. Both raising ends remove the
// temporary file first.
enum class TDecodeEnd { Writes, ReturnsFalse, Raises, RaisesOther, WritesNothing };

// Shared by the test, the factory and the decoder. The fields before Created steer the decoder.
// Created, Source and Temp record the factory's calls, so a test can check whether a decoder was
// asked for and with which names. The defaults describe a stereo 8000 Hz decoder that writes no
// samples and reports 16 source bits.
struct TDecoderScript {
  bool CreateRaises = false;
  bool Ok = true;
  TDecodeEnd End = TDecodeEnd::Writes;
  uint16_t Channels = 2;
  uint32_t Rate = 8000;
  std::vector<int16_t> Samples;
  // Starts at the library limit. A test lowers it so that the decoded byte count reaches it.
  int64_t SizeLimit = DecodedBytesLimit;
  uint16_t SourceBits = 16;
  // What the factory was asked for.
  int Created = 0;
  // The last names handed to Create. Both stay empty when the load never asks for a decoder.
  std::string Source, Temp;
};

// Writes the script's samples as a snapshot and feeds them to its filter, as the real
// decoder does; deletes the file when it raises.
class TScriptedDecoder : public TSnapshotDecoder {
public:
  // Keeps the script by reference, so the decoder sees the script as it is when Decode runs. The
  // filter is sized by the channel count at construction.
  TScriptedDecoder(TDecoderScript& Script, std::string Temp)
      : F(Script), FTemp(std::move(Temp)), FFilter(Script.Channels) {}
  bool Ok() const override { return F.Ok; }
  // Progress is zeroed first and set to 100 only on paths that return true. Raises therefore
  // leaves 30 behind and RaisesOther leaves 0.
  bool Decode(std::atomic<int32_t>& Progress) override {
    Progress = 0;
    switch (F.End) {
      case TDecodeEnd::ReturnsFalse: return false;
      case TDecodeEnd::Raises:
        Progress = 30;
        std::filesystem::remove(FTemp);
        throw EError("Decoding failed: disk on fire");
      case TDecodeEnd::RaisesOther:
        std::filesystem::remove(FTemp);
        throw 7;
      case TDecodeEnd::WritesNothing: break;
      case TDecodeEnd::Writes: {
        // The header's data size counts two bytes per int16 sample. Six samples give 12 bytes,
        // which the document reads back as its data size.
        const TWavHeader header = MakeWavHeader(F.Channels, F.Rate, static_cast<uint32_t>(2 * F.Samples.size()));
        std::vector<uint8_t> bytes(sizeof header + 2 * F.Samples.size());
        std::memcpy(bytes.data(), &header, sizeof header);
        // With no samples only the header is written, and no copy is made from an empty vector.
        if (!F.Samples.empty()) std::memcpy(bytes.data() + sizeof header, F.Samples.data(), 2 * F.Samples.size());
        WriteFileBytes(FTemp, bytes);
        // The same bytes go to the filter, so the peaks the document takes over describe exactly
        // the snapshot just written.
        FFilter.Write(F.Samples.data(), static_cast<int64_t>(2 * F.Samples.size()));
        // DecodedBytes reports this count. It stays 0 for WritesNothing, where the decode succeeds
        // but nothing is stored.
        FBytes = static_cast<int64_t>(2 * F.Samples.size());
        break;
      }
    }
    Progress = 100;
    return true;
  }
  int64_t DecodedBytes() const override { return FBytes; }
  int64_t SizeLimit() const override { return F.SizeLimit; }
  uint16_t SourceBits() const override { return F.SourceBits; }
  TFilter& Filter() override { return FFilter; }

private:
  TDecoderScript& F;
  std::string FTemp;
  TFilter FFilter;
  int64_t FBytes = 0;
};

class TScriptedFactory : public TSnapshotDecoderFactory {
public:
  explicit TScriptedFactory(TDecoderScript& Script) : F(Script) {}
  // The call is recorded before any raise, so Created also counts a creation that fails.
  std::unique_ptr<TSnapshotDecoder> Create(const std::string& Source, const std::string& Temp) override {
    ++F.Created;
    F.Source = Source;
    F.Temp = Temp;
    // Same text as a load with no decoder factory at all, as WithoutDecodersTheLoadFails expects.
    if (F.CreateRaises) throw EError("Failed to initialize the audio decoder");
    // The decoder writes to the Temp name the document chose, which is where the document then
    // looks for its snapshot.
    return std::make_unique<TScriptedDecoder>(F, Temp);
  }

private:
  TDecoderScript& F;
};

// An empty regular file named Name in Dir, for the scripted decoders to "decode": the
// load hands nothing else to a decoder.
std::string SourceFile(const TTestDir& Dir, const std::string& Name) {
  // Empty, because the scripted decoders never read it. The file only has to exist as a regular
  // file for the load to go as far as asking for a decoder.
  WriteFileBytes(Dir.File(Name), {});
  return Dir.File(Name);
}

// Sets only the decoder factory; every other service keeps its default.
TDocumentServices WithDecoders(TDecoderScript& Script) {
  TDocumentServices services;
  services.Decoders = std::make_shared<TScriptedFactory>(Script);
  return services;
}

}  // namespace

// Six stereo samples make 3 frames and 12 data bytes. Channel 0 holds 100, 3000 and -32768, and
// channel 1 holds -200, 4000 and 7. The peaks the filter saw are therefore 32768 and 4000, and
// 32768 is 0 dB.
TEST(WavfileLoad, TakesOverTheDecodedSnapshotAndItsPeaks) {
  TDecoderScript script;
  script.Samples = {100, -200, 3000, 4000, -32768, 7};
  script.SourceBits = 24;
  TDocFixture fx(WithDecoders(script));
  Twavefile& doc = *fx.Doc;
  TTestDir sources;
  const std::string song = SourceFile(sources, "song.flac");
  doc.Load(song);
  ASSERT_TRUE(fx.WaitIdle());
  // The loaded event still shows the decoder's progress of 100. The ready event follows after
  // progress is reset to 0.
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=100", "ready busy=1 ready=1 progress=0"}));
  EXPECT_EQ(script.Source, song);
  // The temporary name lies in the fixture's folder. It becomes both the snapshot name and the
  // storage file, and it is the only file left there.
  EXPECT_EQ(std::filesystem::path(script.Temp).parent_path(), std::filesystem::path(fx.Dir.Path()));
  EXPECT_EQ(Probe(doc).FSnapshotName, script.Temp);
  EXPECT_EQ(fx.Dir.Entries().size(), 1u);
  EXPECT_EQ(Probe(doc).Storage()->FileName(), script.Temp);
  EXPECT_EQ(doc.SourceName(), song);
  // Source bits come from the decoder (24), not from the 16-bit samples in the snapshot.
  EXPECT_EQ(Probe(doc).FSourceBits, 24);
  EXPECT_EQ(Probe(doc).FChannels, 2);
  EXPECT_EQ(Probe(doc).FSampleRate, 8000u);
  // Length is 6 samples over 2 channels, so 3 frames. Data bytes are 6 samples times 2 bytes, so
  // 12.
  EXPECT_EQ(Probe(doc).FLength, 3u);
  EXPECT_EQ(Probe(doc).FDataBytes, 12u);
  // A freshly loaded document counts as unmodified.
  EXPECT_FALSE(doc.Modified());
  const auto peaks = doc.Overview();
  EXPECT_EQ(peaks->FOverviewCount, 2);  // one partial block per channel
  EXPECT_EQ(peaks->FChannelPeaks[0], 32768);
  EXPECT_EQ(peaks->FChannelPeaks[1], 4000);
  EXPECT_EQ(peaks->FPeak, 32768);
  EXPECT_EQ(peaks->FPeakDb, 0);
}

// A throwing OnLoaded handler turns the loaded event into one message carrying the handler's text.
// The load itself still completes: four samples give a length of 2 frames, and the overview covers
// them.
TEST(WavfileLoad, AnOnLoadedHandlerThatFailsStillLetsTheLoadEnd) {
  TDecoderScript script;
  script.Samples = {1, 2, 3, 4};
  TDocFixture fx(WithDecoders(script));
  fx.Doc->OnLoaded = [](Twavefile*, bool) { throw EError("the view refused"); };
  TTestDir sources;
  fx.Doc->Load(SourceFile(sources, "song.wav"));
  ASSERT_TRUE(fx.WaitIdle());
  // Reported once; the progress is reset and the ready event fires as after any load.
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"message the view refused busy=1 ready=1 progress=100",
                                              "ready busy=1 ready=1 progress=0"}));
  EXPECT_TRUE(fx.Doc->State().OverviewCovers());
  EXPECT_EQ(fx.Doc->State().Length, 2u);
}

// With no samples the length and block count are 0, and the peak of 0 maps to the -90 dB floor
// that AmplitudeToDb gives for zero.
TEST(WavfileLoad, NoSamplesGiveAnEmptyDocumentWithSilentPeaks) {
  TDecoderScript script;
  TDocFixture fx(WithDecoders(script));
  TTestDir sources;
  fx.Doc->Load(SourceFile(sources, "empty.wav"));
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(fx.Doc->Ready());
  EXPECT_EQ(Probe(*fx.Doc).FLength, 0u);
  EXPECT_EQ(fx.Doc->Overview()->FOverviewCount, 0);
  EXPECT_EQ(fx.Doc->Overview()->FPeak, 0);
  EXPECT_EQ(fx.Doc->Overview()->FPeakDb, -90);
}

TEST(WavfileLoad, EveryFailureLeavesAClosedDocumentAndNoFile) {
  struct TCase {
    const char* Name;
    std::function<void(TDecoderScript&)> Setup;
    std::string Text;  // after "Operation failed: "
  };
  // Shared by every case in which the decoder cannot produce audio: it refuses to import, or
  // Decode returns false.
  const std::string broken = "Could not import audio file. Format not supported or file broken";
  const TCase cases[] = {
      {"no decoding library", [](TDecoderScript& s) { s.CreateRaises = true; },
       "Decoder error: Failed to initialize the audio decoder"},
      {"not importable", [](TDecoderScript& s) { s.Ok = false; }, broken},
      {"nothing decoded", [](TDecoderScript& s) { s.End = TDecodeEnd::ReturnsFalse; }, broken},
      {"decoding failed", [](TDecoderScript& s) { s.End = TDecodeEnd::Raises; },
       "Decoder error: Decoding failed: disk on fire"},
      {"other exception", [](TDecoderScript& s) { s.End = TDecodeEnd::RaisesOther; }, "Unknown error in thread"},
      {"size limit reached",
       [](TDecoderScript& s) {
         // Four samples are 8 bytes, equal to the limit of 8, so reaching the limit is already a
         // failure.
         s.Samples = {1, 2, 3, 4};
         s.SizeLimit = 8;
       },
       "The size of the decompressed audio data exceeds the 2GB limit."},
      {"store cannot open", [](TDecoderScript& s) { s.End = TDecodeEnd::WritesNothing; },
       "Decoder error: Invalid WAV file: file too small."},
  };
  // Each case runs in a fresh fixture. The ready event (not ready) must come before the single
  // failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecoderScript script;
    c.Setup(script);
    TDocFixture fx(WithDecoders(script));
    TTestDir sources;
    fx.Doc->Load(SourceFile(sources, "bad.mp3"));
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=0 progress=0",
                                                "message Operation failed: " + c.Text + " busy=1 ready=0 progress=0"}));
    // One factory call in every case, including the case whose Create raises.
    EXPECT_EQ(script.Created, 1);
    // The fixture's folder ends empty in every case. This covers both the raising decoders, which
    // remove their file themselves, and the document's own cleanup.
    EXPECT_TRUE(fx.Dir.Entries().empty());
    EXPECT_FALSE(fx.Doc->Ready());
    // A failed load leaves no storage, no snapshot name and no source name.
    EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
    EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, "");
    EXPECT_EQ(fx.Doc->SourceName(), "");
  }
}

// Paths that are not regular files. These are a directory, a FIFO, a symlink to the FIFO, a
// dangling symlink, and names under a missing or non-directory parent. For each, the load fails
// before a decoder is created.
TEST(WavfileLoad, OnlyARegularFileReachesADecoder) {
  TTestDir sources;
  std::filesystem::create_directory(sources.File("folder.wav"));
  ASSERT_EQ(mkfifo(sources.File("fifo.wav").c_str(), 0600), 0);
  // The link to the FIFO is refused like the FIFO itself, so the check follows symlinks.
  std::filesystem::create_symlink(sources.File("fifo.wav"), sources.File("to-fifo.wav"));
  std::filesystem::create_symlink(sources.File("gone.wav"), sources.File("dangling.wav"));
  // A name that leads to no file at all says so; anything else is no audio file.
  const std::string broken = "Could not import audio file. Format not supported or file broken";
  // The system error text carries the errno value and its description. The dangling link reports
  // the same as a name that was never there.
  const std::string missing = "System error. Code: 2. No such file or directory";
  const std::pair<std::string, std::string> cases[] = {
      {"folder.wav", broken},     {"fifo.wav", broken},    {"to-fifo.wav", broken},
      {"dangling.wav", missing},  {"missing.wav", missing}, {"missing/below.wav", missing},
      {"fifo.wav/below.wav", "System error. Code: 20. Not a directory"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    TDecoderScript script;
    TDocFixture fx(WithDecoders(script));
    fx.Doc->Load(sources.File(name));
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=0 progress=0",
                                                "message Operation failed: " + text + " busy=1 ready=0 progress=0"}));
    // No factory call for any of these paths.
    EXPECT_EQ(script.Created, 0);
    EXPECT_TRUE(fx.Dir.Entries().empty());
    EXPECT_EQ(fx.Doc->SourceName(), "");
  }
}

TEST(WavfileLoad, NoTemporaryFileMeansNoDecoder) {
  TDecoderScript script;
  TDocFixture fx(WithDecoders(script));
  // The temporary folder does not exist, so creating the snapshot file fails before any decoder is
  // requested.
  fx.Doc->TempFolder = [&fx] { return fx.Dir.File("missing") + "/"; };
  TTestDir sources;
  fx.Doc->Load(SourceFile(sources, "song.mp3"));
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{
                        "ready busy=1 ready=0 progress=0",
                        "message Operation failed: Cannot create temporary file. busy=1 ready=0 progress=0"}));
  EXPECT_EQ(script.Created, 0);
  EXPECT_EQ(fx.Doc->SourceName(), "");
}

// A temporary volume too full to list the new snapshot in: the load says so, and starts
// no decoder.
TEST(WavfileLoad, AFullTemporaryVolumeSaysSo) {
  TDecoderScript script;
  TDocFixture fx(WithDecoders(script));
  TTestDir sources;
  // Injects ENOSPC only at the OwnerFileWrite step. The load must report this as a disk-space
  // message.
  SetFileFaultForTest([](TFileStep At) { return At == TFileStep::OwnerFileWrite ? ENOSPC : 0; });
  fx.Doc->Load(SourceFile(sources, "song.mp3"));
  const bool idle = fx.WaitIdle();
  // Cleared before any ASSERT can return from the test, so the fault never carries over into later
  // tests.
  SetFileFaultForTest(nullptr);
  ASSERT_TRUE(idle);
  EXPECT_EQ(fx.Log, (std::vector<std::string>{
                        "ready busy=1 ready=0 progress=0",
                        "message Operation failed: Not enough disk space. busy=1 ready=0 progress=0"}));
  EXPECT_EQ(script.Created, 0);
  EXPECT_TRUE(fx.Dir.Entries().empty());
}

// The default services have no decoder factory. The load fails with the same text as a factory
// that raises.
TEST(WavfileLoad, WithoutDecodersTheLoadFails) {
  TDocFixture fx;
  TTestDir sources;
  fx.Doc->Load(SourceFile(sources, "song.mp3"));
  ASSERT_TRUE(fx.WaitIdle());
  ASSERT_EQ(fx.Log.size(), 2u);
  EXPECT_EQ(fx.Log[1], "message Operation failed: Decoder error: Failed to initialize the audio decoder busy=1 ready=0 progress=0");
  EXPECT_TRUE(fx.Dir.Entries().empty());
}

// The document first holds two snapshots, from opening the samples and then inverting them. A load
// must delete both, empty the undo history and leave only the new mono snapshot.
TEST(WavfileLoad, ALoadReplacesTheOpenDocumentAndItsHistory) {
  TDecoderScript script;
  script.Channels = 1;
  script.Samples = {5, 6, 7, 8};
  TDocFixture fx(WithDecoders(script));
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, {1, 2, 3, 4}));
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  ASSERT_EQ(fx.Dir.Entries().size(), 2u);
  fx.Log.clear();
  TTestDir sources;
  fx.Doc->Load(SourceFile(sources, "second.wav"));
  // Ready drops as soon as Load returns, before its worker has finished.
  EXPECT_FALSE(fx.Doc->Ready());  // not ready from the call on
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=100", "ready busy=1 ready=1 progress=0"}));
  // The folder holds only the decoded snapshot; every file from before the load is gone.
  EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(script.Temp).filename().string()});
  EXPECT_TRUE(Probe(*fx.Doc).FUndoStack.IsEmpty());
  EXPECT_FALSE(fx.Doc->Modified());
  EXPECT_EQ(Probe(*fx.Doc).FChannels, 1);
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), script.Samples);
}
