#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/messages.h"
#include "i18n/translations.h"
#include "testdir.h"

namespace {

void WriteText(const std::string& Name, const std::string& Text) {
  std::ofstream out(Name, std::ios::binary);
  out << Text;
}

// A translation file with one entry per (context, text) pair.
std::string PoFile(const std::string& Charset, const std::string& Entries) {
  return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + Charset + "\\n\"\n\n" + Entries;
}

std::string Entry(const std::string& Context, const std::string& Id, const std::string& Text) {
  return "msgctxt \"" + Context + "\"\nmsgid \"" + Id + "\"\nmsgstr \"" + Text + "\"\n\n";
}

// A translation file of exactly Bytes bytes: one entry, then comment lines.
std::string PaddedPoFile(size_t Bytes) {
  std::string text = PoFile("UTF-8", Entry("main.appname", "Sonvarix", "Sonvarix X"));
  while (text.size() < Bytes) {
    const size_t line = std::min<size_t>(Bytes - text.size(), 1000);
    text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'x') + "\n";
  }
  return text;
}

// The outcome of LoadPoCatalog(Name), run on a thread of its own: nullopt when it has
// not returned within the deadline (the thread is then left behind), else whether it
// refused the file.
std::optional<bool> RefusedWithin(const QString& Name, std::chrono::seconds Deadline) {
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> refused = result->get_future();
  std::thread([Name, result] {
    try {
      LoadPoCatalog(Name);
      result->set_value(false);
    } catch (const EError&) {
      result->set_value(true);
    }
  }).detach();
  if (refused.wait_for(Deadline) != std::future_status::ready) return std::nullopt;
  return refused.get();
}

QStringList Codes(const QStringList& Files) {
  QStringList codes;
  for (const QString& file : Files) codes << TranslationCode(file);
  return codes;
}

class Translations : public ::testing::Test {
protected:
  void TearDown() override { SetMessageCatalog(nullptr); }
  QString Dir() const { return QString::fromStdString(FDir.Path()); }
  TTestDir FDir;
};

}  // namespace

TEST_F(Translations, ListsOnlyEditorFilesWithACode) {
  for (const char* name : {"editor.de.po", "editor.fr.po", "help.de.po", "editor.po", "editor.de.x.po",
                           "Editor.it.po", "editor.es.PO", "editor.nl.po~", "xeditor.pt.po"}) {
    WriteText(FDir.File(name), "");
  }
  QDir(Dir()).mkdir(QStringLiteral("editor.sv.po"));  // a folder, not a file
  EXPECT_EQ(Codes(FindTranslationFiles(Dir() + "/editor")), QStringList({"de", "fr"}));
  EXPECT_TRUE(FindTranslationFiles(Dir() + "/missing/editor").isEmpty());
}

TEST(TranslationCodes, CodeOfAFileName) {
  EXPECT_EQ(TranslationCode("/opt/x/languages/editor.pt_BR.po"), "pt_BR");
  EXPECT_EQ(TranslationCode("editor.de.po"), "de");
}

TEST(TranslationCodes, ChoiceAtStartUp) {
  struct TCase {
    QStringList Items;
    QString Stored;
    TSystemLanguage System;
    int Selected;
    QString Language;
  };
  const TCase cases[] = {
      {{"de", "fr"}, "unknown", {"de_DE", "de"}, 0, "de"},
      {{"de_DE", "de"}, "unknown", {"de_DE", "de"}, 0, "de_DE"},
      {{"de", "de_DE"}, "unknown", {"de_DE", "de"}, 1, "de_DE"},
      {{"de", "fr"}, "unknown", {"nl_NL", "nl"}, -1, "en"},
      {{"en", "de"}, "unknown", {"C", "C"}, 0, "en"},
      {{"de", "fr"}, "fr", {"de_DE", "de"}, 1, "fr"},
      {{"de", "fr"}, "it", {"de_DE", "de"}, -1, "it"},
      {{"de", "fr", "de"}, "unknown", {"de_AT", "de"}, 2, "de"},  // the last of equal items
      {{"de", "fr"}, "Unknown", {"de_DE", "de"}, -1, "Unknown"},  // only the exact word asks the system
      {{"DE", "fr"}, "de", {"de_DE", "de"}, -1, "de"},            // codes keep their case
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((c.Items.join(",") + " / " + c.Stored + " / " + c.System.Full).toStdString());
    const TLanguageChoice choice = ChooseLanguage(c.Items, c.Stored, c.System);
    EXPECT_EQ(choice.Selected, c.Selected);
    EXPECT_EQ(choice.Language, c.Language);
  }
}

TEST(TranslationCodes, RightToLeftLanguages) {
  const std::pair<const char*, bool> cases[] = {
      {"ar", true},     {"ar_SA", true},  {"he", true},   {"HE", true},   {"fa-IR", true}, {"ur_PK", true},
      {"tk-TM_x", true}, {"ug", true},    {"de", false},  {"en_US", false}, {"ara", false}, {"", false},
      {"pt_BR", false}, {"kk", false},    {"en-ar", false},
  };
  for (const auto& [code, rightToLeft] : cases) EXPECT_EQ(IsRightToLeftLanguage(code), rightToLeft) << code;
}

TEST_F(Translations, CatalogByContextWithoutFuzzyOrEmptyEntries) {
  WriteText(FDir.File("editor.de.po"),
            PoFile("UTF-8", Entry("main.appname", "Sonvarix", "Sonvarix DE") +
                                Entry("tmainform.openaction.caption", "Open", "Öffnen") +
                                "#, fuzzy\n" + Entry("main.fuzzy", "Fuzzy", "Unsicher") +
                                Entry("main.empty", "Empty", "") +
                                "msgid \"No context\"\nmsgstr \"Kein Kontext\"\n\n" +
                                "#~ msgctxt \"main.old\"\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n"));
  const auto catalog = LoadPoCatalog(Dir() + "/editor.de.po");
  EXPECT_EQ(*catalog, (TMessageCatalog{{"main.appname", "Sonvarix DE"}, {"tmainform.openaction.caption", "Öffnen"}}));
}

TEST_F(Translations, CharacterSetConvertedToUtf8) {
  WriteText(FDir.File("editor.de.po"), PoFile("ISO-8859-1", Entry("main.x", "Open", "\xD6""ffnen \xE4\xDF")));
  EXPECT_EQ(LoadPoCatalog(Dir() + "/editor.de.po")->at("main.x"), "Öffnen äß");
}

// Each broken file is refused, the process goes on, and the language stays: first the
// built-in English, then a German catalog applied before.
TEST_F(Translations, BrokenFileKeepsTheLanguage) {
  const std::string good = PoFile("UTF-8", Entry("main.appname", "Sonvarix", "Sonvarix DE"));
  WriteText(FDir.File("editor.de.po"), good);
  struct TCase {
    const char* Name;
    std::string Text;
  };
  std::string manyErrors;  // some versions of the reader give up with a fatal error after twenty
  for (int i = 0; i < 40; ++i) manyErrors += "msgid \"x" + std::to_string(i) + "\"\nmsgstr \n";
  const TCase cases[] = {
      {"syntax", PoFile("UTF-8", "msgctxt \"main.appname\"\nmsgid \"Sonvarix\"\nmsgstr \n")},
      {"unterminated", PoFile("UTF-8", "msgctxt \"main.appname\"\nmsgid \"Sonvarix\"\nmsgstr \"Son")},
      {"badutf8", PoFile("UTF-8", Entry("main.appname", "Sonvarix", "Sonv\xE4rix"))},
      {"unknowncharset", PoFile("NO-SUCH-SET", Entry("main.appname", "Sonvarix", "Sonvarix X"))},
      {"manyerrors", PoFile("UTF-8", manyErrors)},
  };
  for (bool german : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      SetMessageCatalog(nullptr);
      if (german) {
        ASSERT_TRUE(SetDefaultLang("de", Dir()));
      }
      const std::string before = Msg("main.appname", "Sonvarix");
      const std::string file = FDir.File(std::string("editor.") + c.Name + ".po");
      WriteText(file, c.Text);
      EXPECT_THROW(LoadPoCatalog(QString::fromStdString(file)), EError);
      EXPECT_FALSE(SetDefaultLang(c.Name, Dir()));
      EXPECT_EQ(Msg("main.appname", "Sonvarix"), before);
      EXPECT_EQ(before, german ? "Sonvarix DE" : "Sonvarix");
      // The reader works on after a failure.
      EXPECT_EQ(LoadPoCatalog(Dir() + "/editor.de.po")->at("main.appname"), "Sonvarix DE");
    }
  }
  EXPECT_FALSE(SetDefaultLang("none", Dir()));
  EXPECT_THROW(LoadPoCatalog(Dir() + "/editor.none.po"), EError);
}

// Files that are no catalogue are refused at once, before anything reads them: opening
// a FIFO would wait for a writer, /dev/zero never ends, a huge file fills the memory.
// The language stays German. Up to 4 MiB is a catalogue. A text longer than 4 KiB (real
// ones are a few hundred bytes) is a broken entry: the catalogue applies, and that
// message shows its built-in text.
TEST_F(Translations, OnlyRegularFilesUpTo4MiBWithTextsUpTo4KiBAreRead) {
  WriteText(FDir.File("editor.de.po"), PoFile("UTF-8", Entry("main.appname", "Sonvarix", "Sonvarix DE")));
  ASSERT_EQ(mkfifo(FDir.File("editor.fifo.po").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", FDir.File("editor.zero.po").c_str()), 0);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(FDir.File("editor.folder.po"))));
  WriteText(FDir.File("editor.large.po"), PaddedPoFile((size_t{4} << 20) + 1));
  WriteText(FDir.File("editor.limit.po"), PaddedPoFile(size_t{4} << 20));
  const std::string longest(4096, 'x');
  WriteText(FDir.File("editor.longest.po"), PoFile("UTF-8", Entry("main.appname", "Sonvarix", longest)));
  // A quarter of a megabyte: the reader grows a text in small steps, each a full copy in
  // a build with the address sanitizer, so megabytes would take minutes there.
  WriteText(FDir.File("editor.huge.po"),
            PoFile("UTF-8", Entry("main.appname", "Sonvarix", std::string(256 << 10, 'x')) +
                                Entry("tmainform.openaction.caption", "Open", "Öffnen")));
  WriteText(FDir.File("editor.over.po"), PoFile("UTF-8", Entry("main.appname", "Sonvarix", longest + "x")));
  struct TCase {
    const char* Code;
    bool Refused;
    std::string AppName;  // the message's text once the file was tried
  };
  const TCase cases[] = {
      {"fifo", true, "Sonvarix DE"},     {"zero", true, "Sonvarix DE"},  {"folder", true, "Sonvarix DE"},
      {"large", true, "Sonvarix DE"},    {"limit", false, "Sonvarix X"}, {"longest", false, longest},
      {"over", false, "Sonvarix"},       {"huge", false, "Sonvarix"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    ASSERT_TRUE(SetDefaultLang("de", Dir()));
    const QString file = Dir() + "/editor." + c.Code + ".po";
    const std::optional<bool> outcome = RefusedWithin(file, std::chrono::seconds(30));
    ASSERT_TRUE(outcome.has_value()) << "the load did not return";
    EXPECT_EQ(*outcome, c.Refused);
    EXPECT_EQ(SetDefaultLang(c.Code, Dir()), !c.Refused);
    EXPECT_EQ(Msg("main.appname", "Sonvarix"), c.AppName);
  }
  // The rest of the last catalogue applies.
  EXPECT_EQ(Msg("tmainform.openaction.caption", "Open"), "Öffnen");
}

TEST_F(Translations, FormTextsTranslatedByTheirIdentifier) {
  WriteText(FDir.File("editor.de.po"), PoFile("UTF-8", Entry("tmainform.openaction.caption", "Open", "Öffnen")));
  ASSERT_TRUE(SetDefaultLang("de", Dir()));
  EXPECT_EQ(QCoreApplication::translate("mainform", "Open", "tmainform.openaction.caption"), "Öffnen");
  EXPECT_EQ(QCoreApplication::translate("mainform", "Open", "tmainform.closeaction.caption"), "Open");
  EXPECT_EQ(QCoreApplication::translate("mainform", "Open"), "Open");
}

// The shipped files: every entry loads and the German one translates.
TEST(ShippedTranslations, LoadWhole) {
  const QString languages = QStringLiteral(SONVARIX_FIXTURES "/../../languages");
  const auto english = LoadPoCatalog(languages + "/editor.en.po");
  const auto german = LoadPoCatalog(languages + "/editor.de.po");
  EXPECT_EQ(english->size(), german->size());
  EXPECT_EQ(english->at("main.alreadyloaded"), "This file already loaded");
  EXPECT_EQ(german->at("main.alreadyloaded"), "Diese Datei ist bereits geladen");
  EXPECT_EQ(german->at("tmainform.openaction.caption"), "Öffnen");
}
