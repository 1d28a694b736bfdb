// The interface language: gettext translation files "editor.<code>.po" read through
// libgettextpo, the list of installed languages, the choice at start-up and the layout
// direction of a language.
//
// Every entry of a translation file is keyed by its context (msgctxt): a message
// identifier such as "main.alreadyloaded", or for a text of a form
// "form.component.property" in lower case such as "tmainform.openaction.caption". The
// forms carry that identifier as the comment of each text, which uic passes to
// QCoreApplication::translate as the disambiguation; TCatalogTranslator answers those
// calls from the installed catalog, so every form re-translates itself in its
// retranslateUi on QEvent::LanguageChange. Main thread only, except Msg's lookups,
// which engine/messages.h makes safe for workers.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>

#include "engine/messages.h"

// The entries of a translation file, their texts in UTF-8: fuzzy, obsolete and
// untranslated entries, entries without a context and texts longer than 4 KiB (broken
// entries: their messages keep the built-in text) are left out. Raises EError, and
// never ends the process or waits, when the file is not a regular file (a FIFO, a
// device, a folder, links followed), holds more than 4 MiB, cannot be read, has a syntax
// error, ends the reader with a fatal error, or declares a character set that is unknown
// or does not match its bytes.
std::shared_ptr<const TMessageCatalog> LoadPoCatalog(const QString& FileName);

// The translation files of BasePath (a folder and a base name, ".../languages/editor"):
// the files BaseName.<code>.po of the folder with a non-empty code that holds no point,
// the base name and the extension compared exactly, in the folder's name order.
QStringList FindTranslationFiles(const QString& BasePath);
// The code of a translation file name: "editor.pt_BR.po" gives "pt_BR".
QString TranslationCode(const QString& FileName);

// True for the languages written from right to left: the code lower-cased and cut
// before its first "-" (or else its first "_") is one of ar, he, yi, dv, ps, az, fa, ks,
// ku, pa, sd, tk, ug, ur.
bool IsRightToLeftLanguage(const QString& Code);

// The user's language as two codes: with the country ("de_DE") and without ("de").
struct TSystemLanguage {
  QString Full;
  QString Language;
};
// From the user's default locale.
TSystemLanguage SystemLanguage();

// The language to apply at start-up and the list item to select (-1: none).
struct TLanguageChoice {
  int Selected = -1;
  QString Language;
};
// Stored "unknown" takes the item equal to the full system code, else the one equal to
// the language code (the last of equal items), else "en"; any other stored code is kept
// as it stands, installed or not.
TLanguageChoice ChooseLanguage(const QStringList& Items, const QString& Stored, const TSystemLanguage& System);

// Answers uic's translate calls, whose disambiguation is the text's identifier, from the
// catalog installed with SetMessageCatalog; anything else is left to Qt.
class TCatalogTranslator : public QTranslator {
public:
  QString translate(const char* Context, const char* SourceText, const char* Disambiguation = nullptr,
                    int N = -1) const override;
  bool isEmpty() const override;
};

// The folder of the translation files: "languages" beside the executable, else in the
// installed share folder.
QString LanguagesFolder();

// Loads LanguagesDir/editor.<Code>.po and makes it the language of every message and
// every window, open or hidden (they receive QEvent::LanguageChange), together with
// Qt's own catalogue of the language for Qt's texts (standard buttons, key names, the
// file dialog). A code with no file, or a file that cannot be read, leaves the current
// language; returns whether the language was applied.
bool SetDefaultLang(const QString& Code, const QString& LanguagesDir = LanguagesFolder());
