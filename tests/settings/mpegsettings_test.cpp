#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>

#include "dialogs/mpegsettings.h"
#include "form_fit.h"
#include "ui_mpegsettings.h"

namespace {

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

TEST(Mp3Bitrates, LookupByRateAndIndex) {
  struct Case {
    uint32_t rate;
    int32_t index, kbps;
  } cases[] = {
      {44100, 5, 128}, {44100, 0, 320}, {44100, 13, 32}, {48000, 9, 64}, {32000, 1, 256},
      {22050, 0, 160}, {16000, 13, 8},  {11025, 0, 128}, {11025, 11, 8}, {8000, 4, 64},
      {96000, 0, 128}, {96000, 13, 128}, {44100, 14, 128}, {44100, -1, 128}, {8000, 12, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(Mp3BitrateAt(c.rate, c.index), c.kbps) << c.rate << " " << c.index;
}

// The position of a bit rate in the lists, as the benchmark tool chooses it: -1 for a
// rate no choice saves at; at a rate without a list, every position saves at 128.
TEST(Mp3Bitrates, PositionOfABitRate) {
  struct Case {
    uint32_t rate;
    int32_t kbps, index;
  } cases[] = {
      {44100, 128, 5}, {44100, 32, 13}, {44100, 16, -1}, {22050, 8, 13},  {22050, 160, 0}, {11025, 128, 0},
      {11025, 160, -1}, {8000, 8, 11},  {1000, 128, 0},  {1000, 320, -1}, {96000, 128, 0}, {96000, 64, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Mp3BitrateIndexOf(c.rate, c.kbps), c.index) << c.rate << " " << c.kbps;
}

TEST(Mp3Bitrates, SettingsFromChoices) {
  TMp3Choices c;
  c.ModeIndex = 0;
  c.BitrateIndex = 5;
  c.MaxBitrateIndex = 0;
  c.QualityPosition = 0;
  c.Crc = true;
  TMP3Settings s = Mp3SettingsFromChoices(44100, c);
  EXPECT_EQ(s.Mode, 0);
  EXPECT_EQ(s.Bitrate, 128);
  EXPECT_EQ(s.MinBitrate, 0);
  EXPECT_EQ(s.MaxBitrate, 320);
  EXPECT_EQ(s.VbrQuality, 9);
  EXPECT_TRUE(s.CRC);
  EXPECT_FALSE(s.Mono);
  EXPECT_FALSE(s.FreeFormat);
  // Average bit rate takes the target list, whatever the bit-rate list shows.
  c.ModeIndex = 2;
  c.AvgBitrateIndex = 9;
  c.QualityPosition = 10;
  s = Mp3SettingsFromChoices(44100, c);
  EXPECT_EQ(s.Bitrate, 64);
  EXPECT_EQ(s.VbrQuality, -1);
}

TEST(Mpegsettings, ListsFollowTheSampleRate) {
  Tmpegsettings dialog;
  auto* ui = dialog.Form();
  // Before any use, a rate without a list keeps the form's 15 entries.
  dialog.FormActivate(96000);
  EXPECT_EQ(ui->bitrate->count(), 15);
  EXPECT_EQ(ui->bitrate->currentText(), "128");

  struct Case {
    uint32_t rate;
    int count;
    const char *selected, *maximum;
  } cases[] = {
      {44100, 14, "128", "320"}, {22050, 14, "128", "160"}, {8000, 12, "64", "128"},
      {48000, 14, "128", "320"}, {16000, 14, "128", "160"}, {11025, 12, "64", "128"},
      {32000, 14, "128", "320"},
  };
  for (const auto& c : cases) {
    dialog.FormActivate(c.rate);
    for (QComboBox* box : {ui->bitrate, ui->maxbitrate, ui->avgbitrate}) {
      ASSERT_EQ(box->count(), c.count) << c.rate;
      for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->itemText(i).toInt(), Mp3BitrateAt(c.rate, i));
    }
    EXPECT_EQ(ui->bitrate->currentText().toStdString(), c.selected) << c.rate;
    EXPECT_EQ(ui->maxbitrate->currentText().toStdString(), c.maximum);
    EXPECT_EQ(ui->avgbitrate->currentText().toStdString(), c.maximum);
  }

  // The same rate again keeps the user's choices; another rate keeps the lists.
  ui->bitrate->setCurrentIndex(7);
  dialog.FormActivate(32000);
  EXPECT_EQ(ui->bitrate->currentIndex(), 7);
  const QStringList before = Items(ui->bitrate);
  dialog.FormActivate(12345);
  EXPECT_EQ(Items(ui->bitrate), before);
  EXPECT_EQ(ui->bitrate->currentIndex(), 7);
}

TEST(Mpegsettings, PagesAndMaximumByMode) {
  Tmpegsettings dialog;
  auto* ui = dialog.Form();
  dialog.FormActivate(44100);
  EXPECT_EQ(ui->Notebook3->currentWidget(), ui->CBR);
  EXPECT_TRUE(ui->maxbitrate->isHidden());
  EXPECT_TRUE(ui->maxbitLabel->isHidden());
  ui->vbrmode->setCurrentIndex(1);
  EXPECT_EQ(ui->Notebook3->currentWidget(), ui->VBR);
  EXPECT_FALSE(ui->maxbitrate->isHidden());
  ui->vbrmode->setCurrentIndex(2);
  EXPECT_EQ(ui->Notebook3->currentWidget(), ui->ABR);
  EXPECT_FALSE(ui->maxbitLabel->isHidden());
  ui->vbrmode->setCurrentIndex(0);
  EXPECT_TRUE(ui->maxbitrate->isHidden());
  EXPECT_EQ(dialog.windowTitle(), "MPEG Layer3 Settings");
  EXPECT_EQ(ui->vbrquality->minimum(), 0);
  EXPECT_EQ(ui->vbrquality->maximum(), 10);
}

TEST(Mpegsettings, OkGivesTheChoicesCancelGivesNothing) {
  Tmpegsettings dialog;
  auto* ui = dialog.Form();
  TMp3Choices choices;
  choices.BitrateIndex = -7;
  QTimer::singleShot(0, &dialog, [&] {
    ui->vbrmode->setCurrentIndex(1);
    ui->vbrquality->setValue(3);
    ui->crc->setChecked(true);
    ui->okButton->click();
  });
  ASSERT_TRUE(dialog.AskMp3Settings(44100, choices));
  EXPECT_EQ(choices.ModeIndex, 1);
  EXPECT_EQ(choices.QualityPosition, 3);
  EXPECT_TRUE(choices.Crc);
  EXPECT_EQ(choices.BitrateIndex, 5);

  TMp3Choices untouched;
  untouched.BitrateIndex = -7;
  QTimer::singleShot(0, &dialog, [&] {
    ui->maxbitrate->setCurrentIndex(3);
    ui->cancelButton->click();
  });
  EXPECT_FALSE(dialog.AskMp3Settings(44100, untouched));
  EXPECT_EQ(untouched.BitrateIndex, -7);
  EXPECT_EQ(ui->maxbitrate->currentIndex(), 3);  // the controls keep the user's changes
}

// Every text of the form fits its control in the form's font (the face fontconfig
// substitutes for the one asked for, at 11 pixels): nothing is cut off.
TEST(Mpegsettings, EveryTextFitsItsControl) {
  Tmpegsettings dialog;
  EXPECT_EQ(dialog.font().family().toStdString(), "Tahoma");
  EXPECT_EQ(dialog.font().pixelSize(), 11);
  ExpectTextsFit(&dialog, 11);
}
