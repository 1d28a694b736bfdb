#include "dialogs/spinedit.h"

#include <algorithm>
#include <limits>

namespace {

// Input as a whole number within the 32-bit range.
bool ParseInt32(const QLocale& Locale, const QString& Input, qlonglong& Value) {
  bool ok = false;
  Value = Locale.toLongLong(Input.trimmed(), &ok);
  return ok && Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* Parent) : QSpinBox(Parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  ApplyLimits();
}

void TSpinEdit::SetMinValue(int32_t Value) {
  FMinValue = Value;
  ApplyLimits();
}

void TSpinEdit::SetMaxValue(int32_t Value) {
  FMaxValue = Value;
  ApplyLimits();
}

void TSpinEdit::ApplyLimits() {
  if (FMaxValue > FMinValue) setRange(FMinValue, FMaxValue);
  else setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

QValidator::State TSpinEdit::validate(QString& Input, int& Pos) const {
  const QValidator::State state = QSpinBox::validate(Input, Pos);
  if (state != QValidator::Invalid) return state;
  // QSpinBox refuses a sign that leads nowhere within its range (a minus above a
  // minimum of 0): typed on, the number would lose its sign and pass for another value.
  // A sign alone, or a number of any sign, is taken and limited when read.
  const QString typed = Input.trimmed();
  if (typed == locale().negativeSign() || typed == locale().positiveSign()) return QValidator::Intermediate;
  qlonglong value = 0;
  if (ParseInt32(locale(), Input, value)) return QValidator::Intermediate;
  return state;
}

void TSpinEdit::fixup(QString& Input) const {
  qlonglong value = 0;
  if (ParseInt32(locale(), Input, value)) {
    Input = textFromValue(static_cast<int>(std::clamp<qlonglong>(value, minimum(), maximum())));
  } else {
    // A blank entry or a sign alone is no number: the edit keeps the last value it
    // held rather than taking its minimum or 0.
    Input = textFromValue(QSpinBox::value());
  }
}

QString TSpinEdit::textFromValue(int Value) const {
  // QSpinBox leaves the group separators in the text of the lowest value.
  QString text = locale().toString(Value);
  if (!isGroupSeparatorShown()) text.remove(locale().groupSeparator());
  return text;
}
