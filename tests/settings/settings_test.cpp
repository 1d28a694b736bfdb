/*
 * Tests that LoadSettings fills every default and writes the Settings group when no store exists,
 * that it only reads a group already present, that odd values are kept, normalized or replaced,
 * that SaveSettings and LoadSettings round-trip, and that DefaultTempFolder picks its folder from
 * the environment. Each test first calls UseStoreIn so the native store resolves to an INI file
 * inside its own TTestDir.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/tempfolder.h"
#include "scopedenv.h"
#include "settings/settings.h"
#include "testdir.h"

namespace {

// Points the settings store at a private folder and returns the INI file's name.
std::string UseStoreIn(const TTestDir& dir) {
  // With the native format and user scope redirected here, the store becomes the INI file
  // Tolvenrack/Sonvarix.conf below the folder, which this function returns.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.Path()));
  return dir.File("Tolvenrack/Sonvarix.conf");
}

void WriteIni(const std::string& name, const std::string& text) {
  // A fresh test folder has no Tolvenrack subfolder, and the ofstream would fail without reporting
  // anything.
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name) << text;
}

}  // namespace

TEST(Settings, NoStoreGivesEveryDefaultAndTheFirstStartCreatesTheGroup) {
  TTestDir dir;
  const std::string ini = UseStoreIn(dir);
  const config c = LoadSettings();
  // The group exists after the first start, holding the defaults.
  QSettings raw(QString::fromStdString(ini), QSettings::IniFormat);
  EXPECT_EQ(raw.childGroups(), QStringList{"Settings"});
  EXPECT_EQ(raw.value("Settings/volume").toString(), "200");
  EXPECT_EQ(raw.value("Settings/updates").toString(), "1");
  EXPECT_EQ(raw.value("Settings/language").toString(), "unknown");
  // savefilterindex is never written; the round trip below shows that it is not read back either.
  EXPECT_FALSE(raw.contains("Settings/savefilterindex"));
  EXPECT_EQ(c.tempfolder.toStdString(), DefaultTempFolder());
  EXPECT_EQ(c.selectiontype, 0);
  EXPECT_EQ(c.backcolor, 0x1E1E1E);
  EXPECT_EQ(c.scalecolor, 0xDCDCDC);
  EXPECT_EQ(c.wavecolor, 0xFFBF00);
  EXPECT_EQ(c.posx, -1);
  EXPECT_EQ(c.posy, -1);
  EXPECT_EQ(c.width, -1);
  EXPECT_EQ(c.height, -1);
  EXPECT_EQ(c.language, "unknown");
  EXPECT_EQ(c.volume, 200);
  EXPECT_EQ(c.savefilterindex, 0);
  EXPECT_TRUE(c.updates);
}

TEST(Settings, PartialAndBadValues) {
  TTestDir dir;
  const std::string ini = UseStoreIn(dir);
  WriteIni(ini,
           "[Settings]\n"
           "volume=5000\n"
           "posx=abc\n"        // does not convert: default kept, the rest still read
           "selectiontype=7\n" // indexes two edit masks: reads as 0
           "updates=2\n"
           "backcolor=4294967295\n"  // a DWORD of $FFFFFFFF is -1
           "language=de\n");
  const config c = LoadSettings();
  // An existing group is only read.
  EXPECT_EQ(QSettings(QString::fromStdString(ini), QSettings::IniFormat).allKeys().size(), 6);
  // 5000 comes through unchanged, so loading applies no range limit to volume.
  EXPECT_EQ(c.volume, 5000);
  EXPECT_EQ(c.posx, -1);
  EXPECT_EQ(c.selectiontype, 0);
  // Any nonzero value reads as true; saving then writes it back as "1".
  EXPECT_TRUE(c.updates);
  // 4294967295 wraps to -1 as a 32-bit value, and saving keeps -1.
  EXPECT_EQ(c.backcolor, -1);
  EXPECT_EQ(c.language, "de");
  EXPECT_EQ(c.scalecolor, 0xDCDCDC);
  EXPECT_EQ(c.height, -1);

  SaveSettings(c);
  QSettings raw(QString::fromStdString(ini), QSettings::IniFormat);
  EXPECT_EQ(raw.value("Settings/updates").toString(), "1");
  EXPECT_EQ(raw.value("Settings/backcolor").toInt(), -1);
  EXPECT_FALSE(raw.contains("Settings/savefilterindex"));
}

TEST(Settings, RoundTrip) {
  TTestDir dir;
  UseStoreIn(dir);
  config c = DefaultSettings();
  // The non-ASCII character checks that the path survives encoding in both directions.
  c.tempfolder = QString::fromUtf8("/tmp/é folder/");
  c.selectiontype = 1;
  c.backcolor = 0x010203;
  c.scalecolor = 0x040506;
  c.wavecolor = 0x070809;
  c.posx = 10;
  c.posy = -20;
  c.width = 800;
  c.height = 600;
  c.language = "fr";
  // A volume of 0 must come back as 0 and not be taken for a missing value.
  c.volume = 0;
  c.updates = false;
  c.savefilterindex = 3;
  SaveSettings(c);
  const config back = LoadSettings();
  EXPECT_EQ(back.tempfolder, c.tempfolder);
  EXPECT_EQ(back.selectiontype, 1);
  EXPECT_EQ(back.backcolor, c.backcolor);
  EXPECT_EQ(back.scalecolor, c.scalecolor);
  EXPECT_EQ(back.wavecolor, c.wavecolor);
  EXPECT_EQ(back.posx, 10);
  EXPECT_EQ(back.posy, -20);
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 600);
  EXPECT_EQ(back.language, "fr");
  EXPECT_EQ(back.volume, 0);
  EXPECT_FALSE(back.updates);
  // It was set to 3, but it comes back as 0 because it is not stored.
  EXPECT_EQ(back.savefilterindex, 0);
}

TEST(Settings, DefaultTempFolderTable) {
  TTestDir dir;
  // Each TScopedEnv clears its variable for the test and restores the old value on exit, so the
  // setenv calls in the loop stay local to this test.
  const TScopedEnv temp("TEMP", std::nullopt), tmp("TMP", std::nullopt), tmpdir("TMPDIR", std::nullopt),
      cache("XDG_CACHE_HOME", std::nullopt);
  struct Case {
    const char *temp, *tmp, *tmpdir;
    std::string expected;
  } cases[] = {
      {"/a/b", "/c", "/d", "/a/b/"},
      {"/a/b/", nullptr, nullptr, "/a/b/"},
      {"", "/c", "/d", "/c/"},
      {nullptr, nullptr, "/d", "/d/"},
  };
  // TEMP comes first, then TMP, then TMPDIR. An empty value counts as unset ("" falls through to
  // "/c/"), and exactly one trailing slash results ("/a/b/" stays "/a/b/").
  for (const auto& c : cases) {
    c.temp ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
    c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
    c.tmpdir ? setenv("TMPDIR", c.tmpdir, 1) : unsetenv("TMPDIR");
    EXPECT_EQ(DefaultTempFolder(), c.expected);
  }
  // None set: the user's cache folder, created, never the current directory.
  unsetenv("TEMP");
  unsetenv("TMP");
  unsetenv("TMPDIR");
  setenv("XDG_CACHE_HOME", dir.Path().c_str(), 1);
  const std::string folder = DefaultTempFolder();
  // The cache fallback lands inside XDG_CACHE_HOME, which was pointed at the test folder.
  EXPECT_EQ(folder.substr(0, dir.Path().size()), dir.Path());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}
