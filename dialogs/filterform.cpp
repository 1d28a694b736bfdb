#include "dialogs/filterform.h"


#include "i18n/formdirection.h"
#include "ui_filterform.h"

Tfilterform::Tfilterform(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::filterform>()) {
  FUi->setupUi(this);
  ApplyFormFont(this);
  // A title bar without any button: the dialog is closed through OK or Cancel.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  FUi->ValueEdit->SetMinValue(1);
  FUi->ValueEdit->SetMaxValue(200);
  FUi->ValueEdit->setValue(1);
  connect(FUi->OkButton, &QPushButton::clicked, this, [this] {
    // A number still being typed is taken (and limited) as it stands.
    FUi->ValueEdit->interpretText();
    done(mrOK);
  });
  connect(FUi->CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
  ApplyFormDirection(this);
}

Tfilterform::~Tfilterform() = default;

void Tfilterform::setproperties(const QString& Title, const QString& Name, int32_t Min, int32_t Max,
                                int32_t Value) {
  setWindowTitle(Title);
  FUi->ValueName->setTitle(Name);
  FUi->ValueEdit->SetMinValue(Min);
  FUi->ValueEdit->SetMaxValue(Max);
  FUi->ValueEdit->setValue(Value);
}

int Tfilterform::ShowModal() {
  const int result = exec();
  return result == mrOK || result == mrCancel ? result : mrNone;
}

int32_t Tfilterform::Value() const { return FUi->ValueEdit->value(); }

std::optional<int32_t> Tfilterform::AskValue(const QString& Title, const QString& Name, int32_t Min, int32_t Max,
                                             int32_t Value) {
  setproperties(Title, Name, Min, Max, Value);
  if (ShowModal() != mrOK) return std::nullopt;
  return this->Value();
}

void Tfilterform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The dialog opens in its value, all of it selected: typed digits replace it and
  // Enter takes them.
  FUi->ValueEdit->setFocus(Qt::OtherFocusReason);
  FUi->ValueEdit->selectAll();
}

// Escape, as Cancel.
void Tfilterform::reject() { done(mrCancel); }

void Tfilterform::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) FUi->retranslateUi(this);
  if (Event->type() == QEvent::LayoutDirectionChange) ApplyFormDirection(this);
  QDialog::changeEvent(Event);
}
