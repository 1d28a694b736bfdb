// The texts of times, durations and frame numbers: written and read back whole, and
// typed into the selection edits key by key under the edits' own input masks, where
// what they are read as is the edit's display text (a position the user skipped is a
// blank) through the conversions the window uses; a text they refuse is refused with
// its reason, in the interface's language.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "app/timetext.h"
#include "dialogs/fileproperties.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "i18n/translations.h"
#include "ui_mainform.h"
#include "view/waveview.h"
#include "window_support.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A shown edit under Mask that reads Shown, its text replaced by Keys as a user does
// (Ctrl+A, then the keys; Backspace alone for an empty Keys). Returns what it shows.
QString TypeUnderMask(const QString& Mask, const QString& Shown, const QString& Keys) {
  QLineEdit edit;
  edit.setInputMask(Mask);
  edit.setText(Shown);
  edit.show();
  edit.setFocus();
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  if (Keys.isEmpty()) QTest::keyClick(&edit, Qt::Key_Backspace);
  else QTest::keyClicks(&edit, Keys);
  return edit.displayText();
}

const QString ShippedLanguages = QStringLiteral(SONVARIX_FIXTURES "/../../languages");

// The interface in the shipped catalogue of Code while it lives, the built-in English
// afterwards.
struct TLanguage {
  explicit TLanguage(const char* Code) {
    EXPECT_TRUE(SetDefaultLang(QString::fromLatin1(Code), ShippedLanguages));
    QCoreApplication::processEvents();
  }
  ~TLanguage() {
    SetDefaultLang(QStringLiteral("en"), ShippedLanguages);
    SetMessageCatalog(nullptr);
    QCoreApplication::processEvents();
  }
};

// The edit's text as the window reads it when the selection is applied.
uint32_t ReadTime(const QString& DisplayText) { return TimeTextToMs(TrimControls(DisplayText)); }
int32_t ReadFrames(const QString& DisplayText) { return StrToInt(TrimControls(DisplayText)); }

}  // namespace

// Times as the status bar and the edits show them, the minutes taking more digits when
// they need them, and whole texts read back.
TEST(TimeText, MillisecondsToTextAndBack) {
  struct TCase {
    const char* Text;
    uint32_t Ms;
    bool Written;  // MsToTimeText(Ms) writes Text
  };
  const TCase cases[] = {
      {"000:00.000", 0, true},
      {"001:05.432", 65432, true},
      {"999:59.999", 59999999, true},
      {"1000:00.000", 60000000, true},
      {"71582:47.295", UINT32_MAX, true},
      // Blanks within a field are no digits, a field without digits is 0, and the
      // digits after the point are a fraction of a second.
      {"1: 2.000", 62000, false},
      {"1:2.", 62000, false},
      {":.", 0, false},
      {"0:15.05", 15050, false},
      {"0:15.5 5", 15550, false},
      {"0:15.99999", 15999, false},  // finer than a millisecond: dropped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Written) {
      EXPECT_EQ(MsToTimeText(c.Ms), c.Text);
    }
    try {
      EXPECT_EQ(TimeTextToMs(QString::fromLatin1(c.Text)), c.Ms);
    } catch (const EError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(TimeText, DurationsCountHoursPastADay) {
  EXPECT_EQ(FormatDuration(0), "0:00:00.000");
  EXPECT_EQ(FormatDuration(3725.5), "1:02:05.500");
  EXPECT_EQ(FormatDuration(1000.0 / 44100), "0:00:00.023");
  EXPECT_EQ(FormatDuration(90000), "25:00:00.000");
}

// Each field of a time ignores its blank positions (a field of blanks is 0), and the
// digits after the point are a fraction of a second.
TEST(TimeText, TypedTimesReadAsMeant) {
  // The masks of documents up to 999 minutes, up to 9999 minutes (the longest a 2 GB
  // document at 8 kHz mono reaches: about 37 hours) and the widest a 32-bit time needs.
  const QString three = QString::fromLatin1(SelectionEditMasks[0]);
  const QString four = TimeEditMask(1440u * 60000);
  const QString five = TimeEditMask(UINT32_MAX);
  ASSERT_EQ(four, "9999:99.999");
  ASSERT_EQ(five, "99999:99.999");
  struct TCase {
    const char* Keys;
    const QString& Mask;
    const char* Shown;  // the edit afterwards
    uint32_t Ms;
  };
  const TCase cases[] = {
      {"0:15.5", three, "0  :15.5  ", 15500},
      {"1:30.5", three, "1  :30.5  ", 90500},
      {"1:30.500", three, "1  :30.500", 90500},
      {"1:30.05", three, "1  :30.05 ", 90050},
      {"1:30.005", three, "1  :30.005", 90005},
      {"0:15", three, "0  :15.   ", 15000},
      {"0:5.5", three, "0  :5 .5  ", 5500},
      {":.5", three, "   :  .5  ", 500},
      {"5", three, "5  :  .   ", 300000},  // minutes alone
      {"", three, "   :  .   ", 0},        // all blank
      {"000:00.050", three, "000:00.050", 50},
      {"2:75", three, "2  :75.   ", 195000},  // seconds beyond 59 still count
      {"999:59.999", three, "999:59.999", 59999999},
      // The mask takes no fourth digit after the point.
      {"0:15.5555", three, "0  :15.555", 15555},
      // The grown minutes field: a day and more.
      {"1:30.5", four, "1   :30.5  ", 90500},
      {"1440:00", four, "1440:00.   ", 86400000},
      {"1500:00.5", four, "1500:00.5  ", 90000500},
      {"2237:04.05", four, "2237:04.05 ", 134224050},
      {"", four, "    :  .   ", 0},
      {"71582:47.295", five, "71582:47.295", UINT32_MAX},
      {"99999:59.999", five, "99999:59.999", UINT32_MAX},  // beyond 32 bits: the largest value
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Keys) + " under " + c.Mask.toStdString());
    const QString shown = TypeUnderMask(c.Mask, MaskedTimeText(0, c.Mask), QString::fromLatin1(c.Keys));
    EXPECT_EQ(shown.toStdString(), c.Shown);
    try {
      EXPECT_EQ(ReadTime(shown), c.Ms);
    } catch (const EError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Frame numbers read the digits typed; a blank is no digit, and an edit without any is
// no number.
TEST(TimeText, TypedFramesReadAsTyped) {
  const QString mask = QString::fromLatin1(SelectionEditMasks[1]);
  struct TCase {
    const char* Keys;
    const char* Shown;
    int32_t Frames;       // when read
    const char* Message;  // or the error
  };
  const TCase cases[] = {
      {"100", "100         ", 100, ""},
      {"5", "5           ", 5, ""},
      {"1:5", "15          ", 15, ""},  // only digits go in
      {"000000001200", "000000001200", 1200, ""},
      {"2147483647", "2147483647  ", 2147483647, ""},
      {"2147483648", "2147483648  ", 0, "\"2147483648\" is too large."},
      {"1234567890123", "123456789012", 0, "\"123456789012\" is too large."},
      {"", "            ", 0, "no number was typed."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    const QString shown = TypeUnderMask(mask, FramesText(0), QString::fromLatin1(c.Keys));
    EXPECT_EQ(shown.toStdString(), c.Shown);
    if (*c.Message) {
      try {
        ReadFrames(shown);
        ADD_FAILURE() << "read";
      } catch (const EError& e) {
        EXPECT_STREQ(e.what(), c.Message);
      }
    } else {
      EXPECT_EQ(ReadFrames(shown), c.Frames);
    }
  }
}

// Each text a time refuses names what is wrong with it.
TEST(TimeText, ARefusedTimeSaysWhy) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"2  :  .5", "\"2  :  .5\" has no seconds before the point."},
      {"", "\"\" needs one \":\" and one \".\" after it."},
      {"1:2", "\"1:2\" needs one \":\" and one \".\" after it."},
      {"12.5", "\"12.5\" needs one \":\" and one \".\" after it."},
      {"1.5:3", "\"1.5:3\" needs one \":\" and one \".\" after it."},
      {"1:2:3.4", "\"1:2:3.4\" needs one \":\" and one \".\" after it."},
      {"1:2.3.4", "\"1:2.3.4\" needs one \":\" and one \".\" after it."},
      {"a:00.000", "\"a:00.000\" holds characters other than digits, \":\" and \".\"."},
      {"1:-2.000", "\"1:-2.000\" holds characters other than digits, \":\" and \".\"."},
      {"1:2.5x", "\"1:2.5x\" holds characters other than digits, \":\" and \".\"."},
      {"1:2.+5", "\"1:2.+5\" holds characters other than digits, \":\" and \".\"."},
      {"99999999999:00.000", "\"99999999999:00.000\" has too many minutes."},
      {"0:99999999999.000", "\"0:99999999999.000\" has too many seconds."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      TimeTextToMs(QString::fromLatin1(c.Text));
      ADD_FAILURE() << "read";
    } catch (const EError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

// In the window, in English and in German: a value that cannot be read, and a range
// with nothing of it in the audio, are refused with the reason and the form wanted,
// every word in the interface's language.
TEST(TimeText, ARefusalSpeaksTheInterfaceLanguage) {
  struct TCase {
    const char* Language;
    int Format;
    const char *Start, *End;  // the keys typed into each edit
    const char* Message;
  };
  const TCase cases[] = {
      {"en", 0, "2.5", "0:3", "Begin: \"2  :  .5\" has no seconds before the point.\n"
                               "Type a time as minutes:seconds.milliseconds."},
      {"de", 0, "2.5", "0:3", "Anfang: In „2  :  .5“ fehlen die Sekunden vor dem Punkt.\n"
                               "Geben Sie eine Zeit als Minuten:Sekunden.Millisekunden ein."},
      {"en", 1, "", "300", "Begin: no number was typed.\nType the number of a sample, from 0 to 2147483647."},
      {"de", 1, "", "300",
       "Anfang: Es wurde keine Zahl eingegeben.\nGeben Sie die Nummer eines Samples ein, von 0 bis 2147483647."},
      {"en", 1, "100", "9999999999",
       "End: \"9999999999\" is too large.\nType the number of a sample, from 0 to 2147483647."},
      {"de", 1, "100", "9999999999",
       "Ende: „9999999999“ ist zu groß.\nGeben Sie die Nummer eines Samples ein, von 0 bis 2147483647."},
      {"en", 1, "200000", "300000", "The range lies outside the audio data."},
      {"de", 1, "200000", "300000", "Der Bereich liegt außerhalb der Audiodaten."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + ": " + c.Start + " to " + c.End);
    TWindowFixture fx;
    const std::string source = fx.Files.File("source.wav");
    WriteWav(source, 1, 1000, std::vector<int16_t>(10000, 1000));
    fx.Store("selectiontype", c.Format);
    Tmainform& window = fx.Start();
    window.show();
    fx.Open(QString::fromStdString(source));
    ASSERT_TRUE(fx.Doc().Ready());
    const TLanguage language(c.Language);
    Ui::mainform& f = *Probe(window).Form();
    TypeInto(f.selstart, QString::fromLatin1(c.Start));
    TypeInto(f.selstop, QString::fromLatin1(c.End));
    QTest::keyClick(f.selstop, Qt::Key_Return);
    EXPECT_FALSE(Probe(window).WaveView()->Selected());
    EXPECT_FALSE(f.sel->isChecked());
    ASSERT_EQ(fx.Dialogs->Messages.size(), 1u);
    EXPECT_EQ(fx.Dialogs->Messages[0].toStdString(), c.Message);
  }
}

// In the window: a time typed as people write it, End taken with Enter, selects what
// it says. A document of 1000 frames a second, so frames and milliseconds agree.
TEST(TimeText, ATypedTimeSelectsWhatItSays) {
  TWindowFixture fx;
  const std::string source = fx.Files.File("source.wav");
  WriteWav(source, 1, 1000, std::vector<int16_t>(100000, 1000));
  Tmainform& window = fx.Start();
  window.show();
  fx.Open(QString::fromStdString(source));
  ASSERT_TRUE(fx.Doc().Ready());
  Ui::mainform& f = *Probe(window).Form();
  TWaveView& view = *Probe(window).WaveView();

  f.selstart->setFocus();
  QTest::keyClick(f.selstart, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(f.selstart, "0:1.05");
  f.selstop->setFocus();
  QTest::keyClick(f.selstop, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(f.selstop, "1:30.5");
  QTest::keyClick(f.selstop, Qt::Key_Return);
  EXPECT_TRUE(fx.Dialogs->Messages.empty());
  EXPECT_TRUE(view.Selected());
  EXPECT_TRUE(f.sel->isChecked());
  EXPECT_EQ(view.SelStart(), 1050u);
  EXPECT_EQ(view.SelEnd(), 90500u);
  EXPECT_EQ(f.selstart->displayText(), "000:01.050");
  EXPECT_EQ(f.selstop->displayText(), "001:30.500");
}

// A position written in either format reads back as the frame it names where the
// format can name it; a time, rounded to the millisecond, reads back at its nearest
// frame, except that the time of the end means the end; nothing reads past the end.
TEST(TimeText, PositionsReadBackInBothFormats) {
  const QString mask = QString::fromLatin1(SelectionEditMasks[0]);
  struct TCase {
    TTimeFormat Format;
    uint32_t Rate, Frames;
    uint32_t Length;
    const char* Text;  // what the edit shows for Frames
    uint32_t Read;     // what that text reads back as
  };
  const TCase cases[] = {
      {TTimeFormat::Samples, 44100, 1029, 2000, "000000001029", 1029},
      {TTimeFormat::Samples, 44100, 1029, 1000, "000000001029", 1000},  // past the end
      {TTimeFormat::Milliseconds, 8000, 1203, 8000, "000:00.150", 1200},
      {TTimeFormat::Milliseconds, 1000, 90500, 100000, "001:30.500", 90500},
      // 1030 frames at 44.1 kHz last 23.356 ms, whose 23 ms give frame 1014: in a
      // document of 1030 frames they mean the end, in a longer one frame 1014.
      {TTimeFormat::Milliseconds, 44100, 1030, 1030, "000:00.023", 1030},
      {TTimeFormat::Milliseconds, 44100, 1030, 2000, "000:00.023", 1014},
      {TTimeFormat::Milliseconds, 44100, 970, 1030, "000:00.022", 970},
      {TTimeFormat::Milliseconds, 50, 3000100, 3000100, "1000:02.000", 3000100},
      {TTimeFormat::Milliseconds, 0, 5000, 0, "000:00.000", 0},  // no document
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const QString shown = PositionText(c.Format, c.Frames, c.Rate, mask);
    EXPECT_EQ(shown.toStdString(), c.Text);
    EXPECT_EQ(TextToPosition(c.Format, shown, c.Rate, c.Length), c.Read);
  }
  EXPECT_EQ(SelectionEditMask(TTimeFormat::Samples, 3000100, 50), SelectionEditMasks[1]);
  EXPECT_EQ(SelectionEditMask(TTimeFormat::Milliseconds, 3000100, 50), "9999:99.999");
  EXPECT_EQ(TimeFormatOf(1), TTimeFormat::Samples);
  EXPECT_EQ(TimeFormatOf(0), TTimeFormat::Milliseconds);
}
