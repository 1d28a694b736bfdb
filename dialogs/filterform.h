// The effect parameter dialog: asks for one whole number under a title, with a name
// for the value and optional limits (see TSpinEdit). It lives for the whole run; every
// use sets all its properties through setproperties before showing it, so nothing
// entered earlier carries over. Enter presses the focused button (OK from the value),
// Escape cancels. Main thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

namespace Ui {
class filterform;
}

// Results of ShowModal: OK, Cancel, or none when the dialog was closed otherwise.
inline constexpr int mrNone = 0;
inline constexpr int mrOK = 1;
inline constexpr int mrCancel = 2;

class Tfilterform : public QDialog {
  Q_OBJECT

public:
  explicit Tfilterform(QWidget* Parent = nullptr);
  ~Tfilterform() override;

  // In this order: the caption, the value's name, the minimum, the maximum and the
  // value, which the new limits apply to.
  void setproperties(const QString& Title, const QString& Name, int32_t Min, int32_t Max, int32_t Value);
  // Shows the dialog modally and returns mrOK, mrCancel or mrNone.
  int ShowModal();
  // The value of the spin edit, as the limits leave it.
  int32_t Value() const;
  // setproperties, ShowModal, and the value when the user chose OK.
  std::optional<int32_t> AskValue(const QString& Title, const QString& Name, int32_t Min, int32_t Max,
                                  int32_t Value);

  Ui::filterform* Form() const { return FUi.get(); }

protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;
  void changeEvent(QEvent* Event) override;

private:
  std::unique_ptr<Ui::filterform> FUi;
};
