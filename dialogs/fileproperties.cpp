/*
 * Turns a loaded document into the nine rows of the file properties dialog. FileFactsOf copies one
 * snapshot of the document's info into a TFileFacts. fillinfo stores those facts and ShowFacts
 * writes them into the value column, in the row order of RowCaptions, the same table the
 * constructor uses to create the rows and their captions. On a language change the captions are
 * looked up again and, once facts have been stored, the values are rewritten from them, so units
 * and thousands separators follow the new locale.
 */
#include "dialogs/fileproperties.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

#include "engine/messages.h"
#include "engine/wavfile.h"
#include "i18n/formdirection.h"
#include "ui_fileproperties.h"

namespace {

struct TRowCaption {
  const char* Id;
  const char* Text;
};

// This order fixes the rows: ShowFacts builds its values in the same order, and both hold RowCount
// entries.
constexpr TRowCaption RowCaptions[TPropertiesForm::RowCount] = {
    {"fileproperties.prop_format", "Format"},
    {"fileproperties.prop_srate", "Sampling Rate"},
    {"fileproperties.prop_chan", "Channels"},
    {"fileproperties.prop_bps", "Birs per sample"},
    {"fileproperties.prop_dur", "Duration"},
    {"fileproperties.prop_samples", "Samples"},
    {"fileproperties.prop_compressed", "Compressed size"},
    {"fileproperties.prop_decompressed", "Decompressed size"},
    {"fileproperties.prop_volume", "Max. volume"},
};

// A whole number with the locale's thousands separators.
QString Grouped(qlonglong Value) { return QLocale().toString(Value); }

// The extension of the last component of Name, upper-cased, without its point.
QString FormatOf(const QString& Name) {
  // The name is lower-cased first and the result upper-cased, so "Song.Mp3" gives "MP3",
  // "a.tar.gz" gives "GZ", and a name without a point gives an empty string.
  const QString file = QFileInfo(Name.toLower()).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : file.mid(dot + 1).toUpper();
}

}  // namespace

TFileFacts FileFactsOf(const Twavefile& Doc) {
  // One snapshot: a worker that starts meanwhile cannot pair one snapshot's length
  // with another's rate.
  const TDocumentInfo info = Doc.Info();
  TFileFacts facts;
  // The stored name is converted from the file system's 8-bit encoding into a QString.
  facts.SourceName = QFile::decodeName(QByteArray::fromStdString(info.SourceName));
  facts.SampleRate = info.SampleRate;
  facts.Channels = info.Channels;
  facts.SourceBits = info.SourceBits;
  facts.Duration = info.Duration;
  facts.Length = info.Length;
  facts.DataBytes = info.DataBytes;
  facts.PeakDb = info.PeakDb;
  return facts;
}

QString FormatDuration(double Seconds) {
  // For example, 3725.5 s becomes 3725500 ms, shown as "1:02:05.500"; zero, a negative value or
  // NaN shows as "0:00:00.000".
  const long long ms = Seconds > 0 ? std::llround(Seconds * 1000) : 0;
  return QString::asprintf("%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

TPropertiesForm::TPropertiesForm(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::PropertiesForm>()) {
  FUi->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  FUi->LV->setColumnWidth(0, 180);
  FUi->LV->setColumnWidth(1, 230);
  for (const TRowCaption& row : RowCaptions) {
    // The rows are created in RowCaptions order, so topLevelItem(row) later finds the row of the
    // same index.
    auto* item = new QTreeWidgetItem(FUi->LV);
    item->setText(0, QString::fromStdString(Msg(row.Id, row.Text)));
  }
  connect(FUi->okButton, &QPushButton::clicked, this, [this] { okButtonClick(); });
  ApplyFormDirection(this);
}

TPropertiesForm::~TPropertiesForm() = default;

void TPropertiesForm::setfilename(const Twavefile& Doc) { fillinfo(FileFactsOf(Doc)); }

void TPropertiesForm::fillinfo(const TFileFacts& Facts) {
  FFacts = Facts;
  // FFilled tells changeEvent that there are values to rewrite; before the first fill the value
  // cells stay empty.
  FFilled = true;
  ShowFacts();
}

void TPropertiesForm::ShowFacts() {
  // The size from the directory entry: opening the file could block (a FIFO) and is
  // not needed. A name that no longer exists gives 0.
  const QFileInfo source(FFacts.SourceName);
  const qint64 compressed = source.exists() ? source.size() : 0;
  // Taken again on each call so the unit word follows the current language.
  const QString bytes = QLatin1Char(' ') + QString::fromStdString(Msg("fileproperties.prop_bytes", "bytes"));
  // Must stay in RowCaptions order: entry n lands in row n.
  const QString values[RowCount] = {
      FormatOf(FFacts.SourceName),
      QString::number(FFacts.SampleRate) + QStringLiteral(" Hz"),
      QString::number(FFacts.Channels),
      QString::number(FFacts.SourceBits),
      FormatDuration(FFacts.Duration),
      Grouped(FFacts.Length),
      Grouped(compressed) + bytes,
      Grouped(FFacts.DataBytes) + bytes,
      QString::number(FFacts.PeakDb) + QStringLiteral(" dB"),
  };
  for (int row = 0; row < RowCount; ++row) FUi->LV->topLevelItem(row)->setText(1, values[row]);
}

void TPropertiesForm::okButtonClick() { hide(); }

void TPropertiesForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) {
    FUi->retranslateUi(this);
    for (int row = 0; row < RowCount; ++row) {
      FUi->LV->topLevelItem(row)->setText(0, QString::fromStdString(Msg(RowCaptions[row].Id, RowCaptions[row].Text)));
    }
    // Before any fill, only the captions change, so the value cells do not show a zeroed
    // TFileFacts.
    if (FFilled) ShowFacts();
  }
  if (Event->type() == QEvent::LayoutDirectionChange) ApplyFormDirection(this);
  QDialog::changeEvent(Event);
}
