/*
 * Builds the About dialog and handles its clicks. The constructor sets up the generated form, its
 * fonts and colours, and styles two labels as links whose mouse events reach eventFilter first.
 * FormCreate then writes the version line and loads the three icons. A left click released inside
 * a link label either opens the product page through the desktop or emits CheckUpdatesRequested.
 * On a language change the form is retranslated and the version line is rewritten; on a direction
 * change the layout direction is applied again; Close only hides the dialog.
 */
#include "dialogs/about.h"

#include <QIcon>
#include <QMouseEvent>
#include <QSysInfo>

#include "desktop/desktop.h"
#include "desktop/utils.h"
#include "engine/messages.h"
#include "i18n/formdirection.h"
#include "ui_about.h"

// The icons of the dialog, compiled into the dialogs library (a static library, so
// its resources are registered by hand). Outside any namespace, as the macro requires.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

namespace {

// Underline and blue text only make the label look like a link; the click itself is caught by
// eventFilter.
void MakeLink(QLabel* Label) {
  QFont font = Label->font();
  font.setUnderline(true);
  Label->setFont(font);
  QPalette palette = Label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  Label->setPalette(palette);
}

// The processor the program was built for, as users know it.
QString BuildArchitecture() {
  const QString arch = QSysInfo::buildCpuArchitecture();
  // For example, "x86_64" is shown as "x64", while any other name is shown exactly as Qt reports
  // it.
  return arch == QLatin1String("x86_64") ? QStringLiteral("x64") : arch;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* Parent, std::shared_ptr<TDesktop> Desktop, const QString& FileVersion)
    : QDialog(Parent), FUi(std::make_unique<Ui::AboutForm>()), FDesktop(std::move(Desktop)), FFileVersion(FileVersion) {
  // Registered before FormCreate loads the dialog's icons from the ":/about/" resource paths.
  InitAboutResources();
  FUi->setupUi(this);
  // A title bar with the close box alone.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  ApplyFormFont(this);
  QFont nameFont(QStringLiteral("Verdana"));
  nameFont.setPixelSize(19);
  FUi->productnameLabel->setFont(nameFont);

  QPalette formPalette = palette();
  // The dialog takes its palette's Light colour as background; setAutoFillBackground makes the
  // widget actually paint it.
  formPalette.setColor(QPalette::Window, formPalette.color(QPalette::Light));
  setPalette(formPalette);
  setAutoFillBackground(true);
  QPalette panelPalette = FUi->Panel1->palette();
  panelPalette.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));
  FUi->Panel1->setPalette(panelPalette);
  QPalette namePalette = FUi->productnameLabel->palette();
  namePalette.setColor(QPalette::WindowText, Qt::black);
  FUi->productnameLabel->setPalette(namePalette);
  MakeLink(FUi->infolinkLabel);
  MakeLink(FUi->updatesLabel);
  // From here on, each event of the two labels passes through eventFilter before the label sees
  // it.
  FUi->infolinkLabel->installEventFilter(this);
  FUi->updatesLabel->installEventFilter(this);
  connect(FUi->closeButton, &QPushButton::clicked, this, [this] { closeButtonClick(); });

  FormCreate();
  ApplyFormDirection(this);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
  ShowVersion();
  // Logical sizes: Qt renders them at the screen's device pixel ratio.
  const qreal ratio = devicePixelRatioF();
  // The sizes are logical, so at a device pixel ratio of 2 the 64 by 64 icon is rendered as 128 by
  // 128 pixels.
  FUi->Image1->setPixmap(QIcon(QStringLiteral(":/about/about-product.svg")).pixmap(QSize(64, 64), ratio));
  FUi->Image2->setPixmap(QIcon(QStringLiteral(":/about/about-info.svg")).pixmap(QSize(16, 16), ratio));
  FUi->Image3->setPixmap(QIcon(QStringLiteral(":/about/about-online.svg")).pixmap(QSize(16, 16), ratio));
}

void TAboutForm::ShowVersion() {
  FUi->versionLabel->setText(QString::fromStdString(Msg("about.about_prod_version", "Product Version: ")) +
                             FFileVersion + QStringLiteral(" (") + BuildArchitecture() + QLatin1Char(')'));
}

void TAboutForm::infolinkLabelClick() {
  // Without a desktop object the link does nothing.
  if (FDesktop) FDesktop->OpenUrl(QUrl(ProductPageUrl()));
}

void TAboutForm::updatesLabelClick() { Q_EMIT CheckUpdatesRequested(); }

void TAboutForm::closeButtonClick() { hide(); }

bool TAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Only these two labels install this filter, so Watched is one of them and the casts hold.
  if (Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    auto* label = static_cast<QLabel*>(Watched);
    // A release outside the label, such as a press that was dragged off it, is passed on and does
    // not count as a click.
    if (label->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint())) {
      if (label == FUi->infolinkLabel) infolinkLabelClick();
      else if (label == FUi->updatesLabel) updatesLabelClick();
      // Returning true consumes the release, so the label does no further handling of it.
      return true;
    }
  }
  // Every other event, and any release that is not a click, goes to the default handling.
  return QDialog::eventFilter(Watched, Event);
}

void TAboutForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) {
    FUi->retranslateUi(this);
    // The version line is set in code, so the form's own translation misses it.
    ShowVersion();
  }
  if (Event->type() == QEvent::LayoutDirectionChange) ApplyFormDirection(this);
  // The base class still receives every event, including the two handled above.
  QDialog::changeEvent(Event);
}
