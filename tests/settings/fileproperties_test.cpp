/*
 * Tests the File Properties dialog: its nine captions and fixed layout at creation, how fillinfo
 * turns a TFileFacts into the value column in the default locale, filling from a loaded document
 * through setfilename, a FIFO that must not block, and every text fitting its cell. TLocaleGuard
 * swaps the default QLocale for one scope, Cell and Values read the list back, and
 * TenSecondsOfStereo gives a consistent baseline that each table case changes in one field. The
 * format and the compressed size come from the file named in SourceName, the other rows from the
 * facts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "dialogs/fileproperties.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "form_fit.h"
#include "testdir.h"
#include "ui_fileproperties.h"

namespace fs = std::filesystem;

namespace {

// Sets the default locale for one test.
class TLocaleGuard {
public:
  explicit TLocaleGuard(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~TLocaleGuard() { QLocale::setDefault(FOld); }

private:
  // Default-constructed before the constructor body runs, so it holds the locale in force before
  // setDefault replaced it, and the destructor puts that one back.
  QLocale FOld;
};

// The text the dialog's list shows in Row: the caption in column 0, the value in 1.
QString Cell(const TPropertiesForm& Form, int Row, int Column) {
  return Form.Form()->LV->topLevelItem(Row)->text(Column);
}

// Column 1 of every row, top to bottom, so a whole expected list can be compared in one step.
QStringList Values(const TPropertiesForm& Form) {
  QStringList values;
  for (int row = 0; row < TPropertiesForm::RowCount; ++row) values << Cell(Form, row, 1);
  return values;
}

// The numbers agree with each other: 10 s at 44100 Hz is 441000 frames, and 441000 frames × 2
// channels × 2 bytes is 1764000 bytes.
TFileFacts TenSecondsOfStereo(const std::string& Name) {
  TFileFacts facts;
  facts.SourceName = QString::fromStdString(Name);
  facts.SampleRate = 44100;
  facts.Channels = 2;
  facts.SourceBits = 16;
  facts.Duration = 10.0;
  facts.Length = 441000;
  facts.DataBytes = 1764000;
  facts.PeakDb = -3;
  return facts;
}

}  // namespace

TEST(FileProperties, CaptionsAndLayout) {
  TPropertiesForm form;
  const char* captions[] = {"Format",  "Sampling Rate",   "Channels",          "Birs per sample", "Duration",
                            "Samples", "Compressed size", "Decompressed size", "Max. volume"};
  // The other tests address rows by index, which only holds while the count is fixed.
  ASSERT_EQ(form.Form()->LV->topLevelItemCount(), TPropertiesForm::RowCount);
  for (int row = 0; row < TPropertiesForm::RowCount; ++row) {
    EXPECT_EQ(Cell(form, row, 0), captions[row]);
    EXPECT_EQ(Cell(form, row, 1), QString());  // empty until filled
  }
  EXPECT_EQ(form.windowTitle(), "File Properties");
  EXPECT_EQ(form.size(), QSize(418, 216));
  // Equal minimum and maximum sizes keep the dialog from being resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.Form()->LV->isHeaderHidden());
  EXPECT_EQ(form.Form()->LV->columnWidth(0), 180);
  EXPECT_EQ(form.Form()->LV->columnWidth(1), 230);
  EXPECT_FALSE(form.isModal());
}

TEST(FileProperties, CaptionsFollowTheLanguageAtCreation) {
  // The catalog holds only while the form is built; the caption keeps the translation after it is
  // reset, so captions are taken at creation. A key the catalog lacks falls back to the built-in
  // English, as row 2 shows.
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{{"fileproperties.prop_bps", "Bits pro Sample"}}));
  TPropertiesForm form;
  SetMessageCatalog(nullptr);
  EXPECT_EQ(Cell(form, 3, 0), "Bits pro Sample");
  EXPECT_EQ(Cell(form, 2, 0), "Channels");
}

TEST(FileProperties, RowsOfAKnownFile) {
  TTestDir dir;
  const std::string song = dir.File("Song.Mp3");
  { std::ofstream(song) << ""; }
  // The compressed size is the file's size on disk, so the empty file is grown to a known 3456789
  // bytes; the extension "Mp3" is shown upper-cased.
  fs::resize_file(song, 3456789);
  TPropertiesForm form;
  {
    // Scoped to this block, so the English default is restored before the German guard below
    // replaces it.
    TLocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    form.fillinfo(TenSecondsOfStereo(song));
    EXPECT_EQ(Values(form), (QStringList{"MP3", "44100 Hz", "2", "16", "0:00:10.000", "441,000", "3,456,789 bytes",
                                          "1,764,000 bytes", "-3 dB"}));
  }
  // The thousands separator is the locale's.
  TLocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
  // A second fillinfo overwrites the rows of the same form, now grouped with the German separator.
  form.fillinfo(TenSecondsOfStereo(song));
  EXPECT_EQ(Cell(form, 5, 1), "441.000");
  EXPECT_EQ(Cell(form, 6, 1), "3.456.789 bytes");
  EXPECT_EQ(Cell(form, 1, 1), "44100 Hz");  // the rate has no separator
}

TEST(FileProperties, ValueTable) {
  TLocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    const char* what;
    int row;
    void (*change)(TFileFacts&);
    const char* expected;
  } cases[] = {
      {"no extension", 0, [](TFileFacts& f) { f.SourceName = "/music.d/take"; }, ""},
      {"a point in a folder only", 0, [](TFileFacts& f) { f.SourceName = "/a.b/noext"; }, ""},
      {"ends in a point", 0, [](TFileFacts& f) { f.SourceName = "/x/name."; }, ""},
      {"last extension", 0, [](TFileFacts& f) { f.SourceName = "/x/take.tar.aiff"; }, "AIFF"},
      {"after save as", 0, [](TFileFacts& f) { f.SourceName = "/x/take.wav"; }, "WAV"},
      {"3.5 s", 4, [](TFileFacts& f) { f.Duration = 3.5; }, "0:00:03.500"},
      {"one frame over a second", 4, [](TFileFacts& f) { f.Duration = 1000.0 / 44100; }, "0:00:00.023"},
      {"an hour and more", 4, [](TFileFacts& f) { f.Duration = 3725.5; }, "1:02:05.500"},
      {"more than a day", 4, [](TFileFacts& f) { f.Duration = 90000; }, "25:00:00.000"},
      {"2^24 + 1 frames", 5, [](TFileFacts& f) { f.Length = 16777217; }, "16,777,217"},
      {"the largest length", 5, [](TFileFacts& f) { f.Length = 4294967295u; }, "4,294,967,295"},
      {"bytes beyond 2^24", 7, [](TFileFacts& f) { f.DataBytes = 16777218; }, "16,777,218 bytes"},
      {"silence", 8, [](TFileFacts& f) { f.PeakDb = -90; }, "-90 dB"},
      {"full scale", 8, [](TFileFacts& f) { f.PeakDb = 0; }, "0 dB"},
      {"a missing file", 6, [](TFileFacts& f) { f.SourceName = "/nonexistent/song.mp3"; }, "0 bytes"},
  };
  // Built once, after the locale is set; each case's fillinfo overwrites what the previous case
  // left.
  TPropertiesForm form;
  for (const auto& c : cases) {
    // A fresh baseline for each case, so only the one changed field differs; the nonexistent path
    // makes the compressed size 0 bytes.
    TFileFacts facts = TenSecondsOfStereo("/nonexistent/Song.Mp3");
    c.change(facts);
    form.fillinfo(facts);
    EXPECT_EQ(Cell(form, c.row, 1).toStdString(), c.expected) << c.what;
  }
}

// The size comes from the directory entry: a FIFO is never opened (which would block
// until a writer came).
TEST(FileProperties, AFifoDoesNotHang) {
  TTestDir dir;
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TPropertiesForm form;
  form.fillinfo(TenSecondsOfStereo(fifo));
  // The extension is still read from the name even though the entry is not a regular file.
  EXPECT_EQ(Cell(form, 0, 1), "WAV");
  EXPECT_EQ(Cell(form, 6, 1), "0 bytes");
}

TEST(FileProperties, FilledFromTheDocument) {
  TTestDir dir;
  const std::string song = dir.File("take.aiff");
  { std::ofstream(song) << "12345"; }
  Twavefile doc(dir.File("gate.lock"));
  // Half a second of mono at 96 kHz: 48000 frames, 96000 bytes.
  ASSERT_TRUE(doc.OpenSnapshot(WriteSnapshot(dir.Folder(), 1, 96000, std::vector<int16_t>(48000))));
  // The snapshot is opened in the background; the fields are changed only after Busy turns false,
  // waiting up to 10 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Busy(); }, 10000));
  // The file of 5 bytes, 24 source bits and the −12 dB peak differ from what the snapshot alone
  // would give, so each row shows which source it was taken from.
  Probe(doc).FSourceName = song;
  Probe(doc).FSourceBits = 24;
  auto overview = std::make_shared<TPeakOverview>();
  overview->FPeakDb = -12;
  Probe(doc).PublishOverview(overview);
  TLocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
  TPropertiesForm form;
  // setfilename reads the facts from the document itself: rate, channels, duration and frames come
  // from the 48000-frame snapshot.
  form.setfilename(doc);
  EXPECT_EQ(Values(form), (QStringList{"AIFF", "96000 Hz", "1", "24", "0:00:00.500", "48,000", "5 bytes",
                                        "96,000 bytes", "-12 dB"}));
}

TEST(FileProperties, OkHidesAndEveryTextFits) {
  TLocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
  TPropertiesForm form;
  TFileFacts widest = TenSecondsOfStereo("/nonexistent/a.aiff");
  widest.Length = 4294967295u;
  widest.DataBytes = 4294967295u;
  // 4294967295 frames at 8000 Hz are about 149 hours, so the hour field needs three digits, next
  // to the largest frame and byte counts and a 192000 Hz rate.
  widest.Duration = 4294967295.0 / 8000;
  widest.SampleRate = 192000;
  form.fillinfo(widest);
  form.show();
  ExpectTextsFit(&form);
  // Each caption and value fits its cell, inside the cell's text margins.
  QTreeWidget* list = form.Form()->LV;
  // A cell's text keeps the style's focus-frame margin plus one pixel on each side, hence twice
  // this is taken from the cell width.
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  for (int row = 0; row < TPropertiesForm::RowCount; ++row) {
    for (int column = 0; column < 2; ++column) {
      const QModelIndex index = list->model()->index(row, column);
      const QString text = list->topLevelItem(row)->text(column);
      ExpectTextFits(list, text, list->visualRect(index).width() - 2 * margin);
      // Each cell's bottom inside the viewport means every row is visible at once.
      EXPECT_LE(list->visualRect(index).bottom(), list->viewport()->height()) << row;  // no scrolling needed
    }
  }
  // OK only hides the form; the object stays usable.
  form.Form()->okButton->click();
  EXPECT_FALSE(form.isVisible());
}
