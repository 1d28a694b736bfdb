/*
 * Tests the message layer. Msg returns the catalog's translation for a key, or else the default
 * text it is given. FormatText fills %d and %s placeholders from typed arguments and returns false
 * on any mismatch. FormatMsg falls back to the default format when a translation will not format.
 * RaiseMsg throws an EError that carries the text. Each test installs its catalog through
 * CatalogGuard.
 */
#include <gtest/gtest.h>

#include "engine/messages.h"

namespace {

// Installs a catalog for one test's scope and sets it back to null afterwards, so the catalog
// never reaches the next test.
struct CatalogGuard {
  explicit CatalogGuard(TMessageCatalog c) { SetMessageCatalog(std::make_shared<TMessageCatalog>(std::move(c))); }
  ~CatalogGuard() { SetMessageCatalog(nullptr); }
};

}  // namespace

TEST(Messages, DefaultTextWithoutCatalog) {
  EXPECT_EQ(Msg("main.alreadyloaded", "This file already loaded"), "This file already loaded");
}

TEST(Messages, TranslationReplacesDefault) {
  CatalogGuard guard(TMessageCatalog{{"main.alreadyloaded", "Datei schon geladen"}});
  EXPECT_EQ(Msg("main.alreadyloaded", "This file already loaded"), "Datei schon geladen");
  // A key that is missing from the catalog still yields its default text.
  EXPECT_EQ(Msg("main.other", "Other"), "Other");
}

TEST(Messages, FormatTable) {
  struct Case {
    const char* fmt;
    std::vector<TMsgArg> args;
    bool ok;
    const char* out;
  } cases[] = {
      {"Index %d out of bounds [0..%d]", {-1LL, 99LL}, true, "Index -1 out of bounds [0..99]"},
      {"Sound output error at %s: %d", {std::string("Open"), 23LL}, true, "Sound output error at Open: 23"},
      {"100%% done", {}, true, "100% done"},
      {"%d", {std::string("x")}, false, ""},   // kind mismatch
      {"%d %d", {1LL}, false, ""},             // too few arguments
      {"%d", {1LL, 2LL}, false, ""},           // too many arguments
      {"%x", {1LL}, false, ""},                // unknown placeholder
      {"trailing %", {}, false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // Streaming fmt into the failure message shows which row of the table broke.
    EXPECT_EQ(FormatText(c.fmt, c.args, out), c.ok) << c.fmt;
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST(Messages, MismatchedTranslationFallsBackToDefault) {
  CatalogGuard guard(TMessageCatalog{{"largefile.largefile_invalid_index", "Index %s falsch"},
                                     {"playunit.play_unit_bass_init_error", "Fehler %d"}});
  // "Index %s falsch" expects a string where the arguments are integers, so the translation fails
  // to format and the default format is used instead. The second translation's %d matches its
  // argument, so that translation is used.
  EXPECT_EQ(FormatMsg("largefile.largefile_invalid_index", "Index %d out of bounds [0..%d]", {5LL, 3LL}),
            "Index 5 out of bounds [0..3]");
  EXPECT_EQ(FormatMsg("playunit.play_unit_bass_init_error", "Sound output error. Code: %d", {23LL}), "Fehler 23");
}

TEST(Messages, RaiseCarriesTheText) {
  try {
    RaiseMsg("largefile.largefile_source_nil", "Source file is nil");
    // Reached only if RaiseMsg returns instead of throwing.
    FAIL();
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Source file is nil");
  }
}
