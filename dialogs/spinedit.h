// An integer spin edit with limits that apply only when the maximum is above the
// minimum; otherwise any 32-bit value is taken. A typed number beyond the limits is
// accepted while typing and brought to the nearest limit when the edit is read
// (focus leaves it, Enter, or interpretText()), never refused keystroke by keystroke.
// A text that holds no number (blank, a sign alone) reads as the last value the edit held.
#pragma once

#include <QSpinBox>
#include <cstdint>

class TSpinEdit : public QSpinBox {
  Q_OBJECT

public:
  explicit TSpinEdit(QWidget* Parent = nullptr);

  int32_t MinValue() const { return FMinValue; }
  int32_t MaxValue() const { return FMaxValue; }
  void SetMinValue(int32_t Value);
  void SetMaxValue(int32_t Value);

protected:
  QValidator::State validate(QString& Input, int& Pos) const override;
  void fixup(QString& Input) const override;
  QString textFromValue(int Value) const override;

private:
  void ApplyLimits();

  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
};
