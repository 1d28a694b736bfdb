// The MP3 settings dialog: rate control, bit rates, VBR quality and checksum, asked
// before every MP3 save. It lives for the whole run and keeps the last choices; the
// bit-rate lists are rebuilt whenever the document's sample rate differs from the
// rate they were last prepared for.
#pragma once

#include <QDialog>
#include <memory>

#include "engine/mp3settings.h"

namespace Ui {
class mpegsettings;
}

class Tmpegsettings : public QDialog, public TMp3SettingsProvider {
  Q_OBJECT

public:
  explicit Tmpegsettings(QWidget* Parent = nullptr);
  ~Tmpegsettings() override;

  // Shows the dialog modally for a document of SampleRate; false when cancelled.
  bool AskMp3Settings(uint32_t SampleRate, TMp3Choices& Choices) override;

  // Prepares the dialog for a document of SampleRate, as when it becomes active.
  void FormActivate(uint32_t SampleRate);
  // Shows the page of the chosen mode; the maximum list only for VBR and ABR.
  void vbrmodeChange();
  TMp3Choices Choices() const;

  Ui::mpegsettings* Form() const { return FUi.get(); }

protected:
  void changeEvent(QEvent* Event) override;

private:
  std::unique_ptr<Ui::mpegsettings> FUi;
  uint32_t FLastRate = 0;
};
