// The About dialog: product name, description, running version, a link to the
// product's site and one that starts an interactive update check. The main window
// creates it once and shows it, not modally, as often as asked; Close hides it.
// Main thread.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AboutForm;
}

class TDesktop;

class TAboutForm : public QDialog {
  Q_OBJECT

public:
  // Desktop opens the product's page; FileVersion is the running program's version
  // (four fields), shown from creation on, its caption in the current language.
  TAboutForm(QWidget* Parent, std::shared_ptr<TDesktop> Desktop,
             const QString& FileVersion = QStringLiteral(SONVARIX_VERSION));
  ~TAboutForm() override;

  void infolinkLabelClick();
  // Asks for an update check that also reports an up-to-date version; the dialog
  // stays open.
  void updatesLabelClick();
  void closeButtonClick();

  Ui::AboutForm* Form() const { return FUi.get(); }

Q_SIGNALS:
  // The owner runs the interactive update check.
  void CheckUpdatesRequested();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void FormCreate();
  // The version line: its caption in the current language, the version and the build's
  // processor.
  void ShowVersion();

  std::unique_ptr<Ui::AboutForm> FUi;
  std::shared_ptr<TDesktop> FDesktop;
  QString FFileVersion;
};
