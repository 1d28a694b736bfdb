/*
 * Runs the MP3 settings dialog. AskMp3Settings prepares the form for the document's sample rate
 * through FormActivate, shows it modally, and copies Choices only when the dialog is accepted.
 * FormActivate rebuilds the three bit-rate lists from Mp3BitrateList only when the rate differs
 * from the last one. vbrmodeChange keeps the notebook page and the maximum-rate controls in step
 * with the chosen mode. Choices holds list indices and the quality slider position, not kbit/s
 * values.
 */
#include "dialogs/mpegsettings.h"

#include <QEvent>
#include <QFont>

#include "i18n/formdirection.h"
#include "ui_mpegsettings.h"

Tmpegsettings::Tmpegsettings(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::mpegsettings>()) {
  FUi->setupUi(this);
  ApplyFormFont(this);
  // A title bar without any button: OK, Cancel or Escape closes the dialog.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  connect(FUi->vbrmode, &QComboBox::currentIndexChanged, this, [this] { vbrmodeChange(); });
  connect(FUi->okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FUi->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  FUi->okButton->setFocus();
  // Run once here so the first page shown matches the combo box's initial mode.
  vbrmodeChange();
  ApplyFormDirection(this);
}

Tmpegsettings::~Tmpegsettings() = default;

void Tmpegsettings::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) FUi->retranslateUi(this);
  if (Event->type() == QEvent::LayoutDirectionChange) ApplyFormDirection(this);
  QDialog::changeEvent(Event);
}

void Tmpegsettings::vbrmodeChange() {
  const int mode = FUi->vbrmode->currentIndex();
  // An empty combo box gives index -1, and a mode without a page leaves the current page as it is.
  if (mode >= 0 && mode < FUi->Notebook3->count()) FUi->Notebook3->setCurrentIndex(mode);
  FUi->maxbitLabel->setVisible(mode != 0);
  FUi->maxbitrate->setVisible(mode != 0);
}

void Tmpegsettings::FormActivate(uint32_t SampleRate) {
  vbrmodeChange();
  // With the same rate, the lists and the user's last selections stay as they were.
  if (SampleRate == FLastRate) return;
  FLastRate = SampleRate;
  const TMp3BitrateList list = Mp3BitrateList(SampleRate);
  // FLastRate is already set, so a later call with this rate does not try again.
  if (list.Count == 0) return;  // other rates keep whatever the lists hold
  QStringList items;
  for (int32_t i = 0; i < list.Count; ++i) items << QString::number(list.First[i]);
  for (QComboBox* box : {FUi->bitrate, FUi->maxbitrate, FUi->avgbitrate}) {
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(0);
  }
  // 128 kbit/s by default, 64 kbit/s at the lowest sample rates.
  const int defaultIndex = list.First == Mpeg1Bitrates.data() ? 5 : list.Count == 14 ? 2 : 4;
  FUi->bitrate->setCurrentIndex(defaultIndex);
}

TMp3Choices Tmpegsettings::Choices() const {
  TMp3Choices c;
  c.ModeIndex = FUi->vbrmode->currentIndex();
  c.BitrateIndex = FUi->bitrate->currentIndex();
  c.AvgBitrateIndex = FUi->avgbitrate->currentIndex();
  c.MaxBitrateIndex = FUi->maxbitrate->currentIndex();
  c.QualityPosition = FUi->vbrquality->value();
  c.Crc = FUi->crc->isChecked();
  return c;
}

bool Tmpegsettings::AskMp3Settings(uint32_t SampleRate, TMp3Choices& Choices) {
  FormActivate(SampleRate);
  // Cancel or Escape return false and leave the caller's Choices untouched.
  if (exec() != QDialog::Accepted) return false;
  Choices = this->Choices();
  return true;
}
