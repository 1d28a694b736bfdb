// A decoded file saved in each format and loaded again keeps its length.
#include <gtest/gtest.h>

#include "audio_io/audio_decoder.h"
#include "audio_io/writerfactory.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/mp3settings.h"

namespace {

// Answers the MP3 question with the dialog's first choices.
class TDefaultMp3Choices : public TMp3SettingsProvider {
public:
  // Value-initializing Choices overwrites anything the caller set, so every save in this test gets
  // the same choices, and returning true answers the question instead of refusing it.
  bool AskMp3Settings(uint32_t, TMp3Choices& Choices) override {
    Choices = TMp3Choices{};
    return true;
  }
};

// Each call builds new factories and a new settings provider, so the source document and each
// reloaded document share no decoder, writer or settings object.
TDocumentServices LoadAndSave() {
  TDocumentServices services;
  services.Decoders = std::make_shared<TAudioDecoderFactory>();
  services.Writers = std::make_shared<TAudioWriterFactory>();
  services.Mp3Settings = std::make_shared<TDefaultMp3Choices>();
  return services;
}

}  // namespace

TEST(RoundTrip, LoadedMp3SavedAndLoadedAgainKeepsItsLength) {
  TDocFixture source(LoadAndSave());
  source.Doc->Load(std::string(SONVARIX_FIXTURES) + "/tone.mp3");
  ASSERT_TRUE(source.WaitIdle(20000));
  ASSERT_TRUE(source.Doc->Ready());
  // The decoded frame count is the reference each saved copy must reproduce.
  const uint32_t frames = Probe(*source.Doc).FLength;
  ASSERT_GT(frames, 0u);
  for (const char* ext : {".wav", ".aiff", ".mp3"}) {
    SCOPED_TRACE(ext);
    const std::string target = source.Dir.File(std::string("again") + ext);
    ASSERT_TRUE(source.Doc->SaveRange(target, 0, frames));
    ASSERT_TRUE(source.WaitIdle(20000));
    // Passes when the log is empty or its last entry does not start with "message"; rfind with
    // position 0 is a prefix test, and Log.back() is printed only on failure, when the log is not
    // empty.
    ASSERT_TRUE(source.Log.empty() || source.Log.back().rfind("message", 0) != 0) << source.Log.back();

    // A fresh fixture per format keeps the source document's state out of the reload.
    TDocFixture again(LoadAndSave());
    again.Doc->Load(target);
    ASSERT_TRUE(again.WaitIdle(20000));
    ASSERT_TRUE(again.Doc->Ready());
    EXPECT_EQ(Probe(*again.Doc).FLength, frames);
    EXPECT_EQ(Probe(*again.Doc).FSampleRate, Probe(*source.Doc).FSampleRate);
    EXPECT_EQ(Probe(*again.Doc).FChannels, Probe(*source.Doc).FChannels);
  }
}
