// The file properties dialog: nine facts about the loaded document. Not modal; it
// lives for the whole run and is filled anew (setfilename) each time it is shown, only
// while the document is ready. Main thread.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

namespace Ui {
class PropertiesForm;
}

class Twavefile;

// What the dialog shows of a document, taken while it is idle.
struct TFileFacts {
  QString SourceName;    // the file the document was loaded from or last saved to
  uint32_t SampleRate = 0;
  uint16_t Channels = 0;
  int32_t SourceBits = 0;  // bits per sample of the source file
  double Duration = 0;     // seconds
  uint32_t Length = 0;     // frames
  uint32_t DataBytes = 0;  // bytes of 16-bit sample data of the working copy
  int32_t PeakDb = -90;    // whole dB full scale; -90 for silence
};

TFileFacts FileFactsOf(const Twavefile& Doc);

// Milliseconds rounded from Seconds as "h:nn:ss.zzz", the hours counted on past a day.
QString FormatDuration(double Seconds);

class TPropertiesForm : public QDialog {
  Q_OBJECT

public:
  static constexpr int RowCount = 9;

  // Creates the nine rows with their captions (in the language current then).
  explicit TPropertiesForm(QWidget* Parent = nullptr);
  ~TPropertiesForm() override;

  // Fills the value cells from Doc, which must be ready.
  void setfilename(const Twavefile& Doc);
  // Writes the nine values of Facts, rows 0 to 8. The source file's size is taken from
  // the file system without opening the file; it is 0 when the file does not exist.
  void fillinfo(const TFileFacts& Facts);
  // Hides the dialog.
  void okButtonClick();

  Ui::PropertiesForm* Form() const { return FUi.get(); }

protected:
  void changeEvent(QEvent* Event) override;

private:
  // The nine values of FFacts in the current language.
  void ShowFacts();

  std::unique_ptr<Ui::PropertiesForm> FUi;
  TFileFacts FFacts;  // what the value cells show, written again in another language
  bool FFilled = false;
};
