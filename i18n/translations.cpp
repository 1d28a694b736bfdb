#include "i18n/translations.h"

#include <fcntl.h>
#include <gettext-po.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "desktop/shippedfiles.h"

namespace {

// ---- Reading a file through libgettextpo

// What the reader's error handler records. A fatal error must not return to the reader:
// the handler leaves through siglongjmp to ReadPoFile.
struct TPoReadState {
  sigjmp_buf Jump;
  const char* ShownName;  // the catalogue's own name, for the reader's messages
  int Errors;
  char FirstError[512];
};

TPoReadState* GReadState = nullptr;  // set only while ReadPoFile runs

void PoError(int Severity, po_message_t, const char* FileName, size_t Line, size_t, int, const char* Text) {
  TPoReadState* state = GReadState;
  if (!state || Severity < PO_SEVERITY_ERROR) return;  // warnings do not spoil a file
  if (state->Errors++ == 0) {
    if (FileName && Line != static_cast<size_t>(-1)) {
      std::snprintf(state->FirstError, sizeof state->FirstError, "%s:%zu: %s", state->ShownName, Line,
                    Text ? Text : "");
    } else {
      std::snprintf(state->FirstError, sizeof state->FirstError, "%s", Text ? Text : "");
    }
  }
  if (Severity == PO_SEVERITY_FATAL_ERROR) siglongjmp(state->Jump, 1);
}

void PoError2(int Severity, po_message_t Message1, const char* FileName1, size_t Line1, size_t Column1,
              int Multiline1, const char* Text1, po_message_t, const char*, size_t, size_t, int, const char*) {
  PoError(Severity, Message1, FileName1, Line1, Column1, Multiline1, Text1);
}

const po_xerror_handler PoHandler = {PoError, PoError2};

// The file as libgettextpo reads it, or null when it cannot be opened or the reader gave
// up with a fatal error. No object with a destructor may live in this frame or in the
// handler, as a fatal error jumps from the handler straight back here; the reader's
// memory (and its open stream) of such a file are then lost, which a broken file that
// the user chose may cost.
po_file_t ReadPoFile(const char* FileName, const char* ShownName, TPoReadState* State) {
  State->ShownName = ShownName;
  State->Errors = 0;
  State->FirstError[0] = '\0';
  GReadState = State;
  if (sigsetjmp(State->Jump, 1) != 0) {
    GReadState = nullptr;
    return nullptr;
  }
  po_file_t file = po_file_read(FileName, &PoHandler);
  GReadState = nullptr;
  return file;
}

// Owners of libgettextpo's objects.
struct TPoFileFree {
  void operator()(po_file_t File) const { po_file_free(File); }
};
struct TPoIteratorFree {
  void operator()(po_message_iterator_t Iterator) const { po_message_iterator_free(Iterator); }
};
struct TCFree {
  void operator()(char* Text) const { std::free(Text); }
};

// The character set of the header's Content-Type; "" when it names none.
std::string HeaderCharset(po_file_t File) {
  const char* header = po_file_domain_header(File, nullptr);
  if (!header) return {};
  const std::unique_ptr<char, TCFree> type(po_header_field(header, "Content-Type"));
  if (!type) return {};
  const char* at = std::strstr(type.get(), "charset=");
  if (!at) return {};
  at += std::strlen("charset=");
  size_t length = 0;
  while (at[length] && at[length] != ';' && at[length] != ' ' && at[length] != '\t') ++length;
  return std::string(at, length);
}

// Converts texts of one character set to UTF-8; every byte must belong to the set.
class TToUtf8 {
public:
  explicit TToUtf8(const std::string& Charset) : FHandle(iconv_open("UTF-8", Charset.c_str())) {
    if (FHandle == reinterpret_cast<iconv_t>(-1)) throw EError("Unknown character set: " + Charset);
  }
  ~TToUtf8() { iconv_close(FHandle); }
  TToUtf8(const TToUtf8&) = delete;
  TToUtf8& operator=(const TToUtf8&) = delete;

  std::string Convert(const char* Text) {
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    size_t inLeft = std::strlen(Text);
    std::string out(inLeft * 4 + 8, '\0');  // UTF-8 needs at most 4 bytes per character
    char* in = const_cast<char*>(Text);
    char* to = out.data();
    size_t outLeft = out.size();
    if (iconv(FHandle, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) ||
        iconv(FHandle, nullptr, nullptr, &to, &outLeft) == static_cast<size_t>(-1)) {
      throw EError(std::string("Text does not match the file's character set: ") + std::strerror(errno));
    }
    out.resize(out.size() - outLeft);
    return out;
  }

private:
  iconv_t FHandle;
};

// A catalogue of this program is about 40 KB; anything much larger is no catalogue, and
// the reader would hold about ten times its size in memory.
constexpr size_t MaxCatalogBytes = size_t{4} << 20;

// The longest message of this program is under 300 bytes. A longer text than this is a
// broken entry, whatever the file's size: a message box would freeze laying it out.
constexpr size_t MaxTextBytes = 4096;

// Closes a descriptor this file opened.
class TFd {
public:
  explicit TFd(int Fd) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

[[noreturn]] void RaiseReadError(const std::string& Name, const std::string& Reason) {
  throw EError("Cannot read " + Name + ": " + Reason);
}

// The bytes of a catalogue: only a regular file (links followed) of at most
// MaxCatalogBytes. It is opened without blocking, so a FIFO or a device never makes the
// open wait, checked on that descriptor and read from it with the limit enforced on the
// bytes read, since a file can grow after the check and some regular files (in /proc)
// report no size at all.
std::string ReadCatalogBytes(const std::string& Name) {
  const TFd fd(::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) RaiseReadError(Name, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) RaiseReadError(Name, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) RaiseReadError(Name, "not a regular file");
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MaxCatalogBytes) RaiseReadError(Name, "larger than 4 MiB");
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseReadError(Name, std::strerror(errno));
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(n) > MaxCatalogBytes) RaiseReadError(Name, "larger than 4 MiB");
    bytes.append(block, static_cast<size_t>(n));
  }
}

// The reader takes only a file name, so the checked bytes go to it as an anonymous
// in-memory file named through /proc/self/fd: it parses exactly what was checked, and
// the catalogue's name is never opened twice.
int MemoryFileOf(const std::string& Name, const std::string& Bytes) {
  const int fd = ::memfd_create("editor.po", MFD_CLOEXEC);
  if (fd < 0) RaiseReadError(Name, std::strerror(errno));
  size_t written = 0;
  while (written < Bytes.size()) {
    const ssize_t n = ::write(fd, Bytes.data() + written, Bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      RaiseReadError(Name, std::strerror(error));
    }
    written += static_cast<size_t>(n);
  }
  return fd;
}

constexpr const char* BaseName = "editor";
constexpr const char* Extension = ".po";

// The code of "<BaseName>.<code>.po"; "" when the name has another form.
QString CodeOf(const QString& FileName) {
  const QString prefix = QString::fromLatin1(BaseName) + QLatin1Char('.');
  const QString suffix = QString::fromLatin1(Extension);
  if (!FileName.startsWith(prefix, Qt::CaseSensitive) || !FileName.endsWith(suffix, Qt::CaseSensitive)) return {};
  if (FileName.size() <= prefix.size() + suffix.size()) return {};
  return FileName.mid(prefix.size(), FileName.size() - prefix.size() - suffix.size());
}

TCatalogTranslator& Translator() {
  static TCatalogTranslator translator;
  return translator;
}

// Qt's own texts (the standard buttons, key names, the file and colour dialogs) in the
// language of the catalogue: Qt's catalogue "qtbase_<code>.qm".
QTranslator& QtTranslator() {
  static QTranslator translator;
  return translator;
}

}  // namespace

std::shared_ptr<const TMessageCatalog> LoadPoCatalog(const QString& FileName) {
  const std::string name = QFile::encodeName(FileName).toStdString();
  const TFd memory(MemoryFileOf(name, ReadCatalogBytes(name)));
  const std::string memoryName = "/proc/self/fd/" + std::to_string(memory.Get());
  TPoReadState state;
  const std::unique_ptr<std::remove_pointer_t<po_file_t>, TPoFileFree> file(
      ReadPoFile(memoryName.c_str(), name.c_str(), &state));
  if (state.Errors > 0) throw EError(state.FirstError);
  if (!file) RaiseReadError(name, std::strerror(errno));

  const std::string charset = HeaderCharset(file.get());
  TToUtf8 toUtf8(charset.empty() ? "UTF-8" : charset);
  auto catalog = std::make_shared<TMessageCatalog>();
  const std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, TPoIteratorFree> messages(po_message_iterator(file.get(), nullptr));
  while (po_message_t message = po_next_message(messages.get())) {
    const char* context = po_message_msgctxt(message);
    const char* text = po_message_msgstr(message);
    if (!context || !text || !*text || po_message_is_fuzzy(message) || po_message_is_obsolete(message)) continue;
    // Each text is converted, so bytes foreign to the declared set refuse the file.
    std::string translated = toUtf8.Convert(text);
    const std::string key = toUtf8.Convert(context);
    if (translated.size() > MaxTextBytes) continue;  // the message keeps its built-in text
    (*catalog)[key] = std::move(translated);
  }
  return catalog;
}

QStringList FindTranslationFiles(const QString& BasePath) {
  const QFileInfo base(BasePath);
  if (base.fileName() != QLatin1String(BaseName)) return {};
  const QDir folder = base.dir();
  QStringList found;
  for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
    const QString code = CodeOf(entry.fileName());
    if (!code.isEmpty() && !code.contains(QLatin1Char('.'))) found << entry.filePath();
  }
  return found;
}

QString TranslationCode(const QString& FileName) { return CodeOf(QFileInfo(FileName).fileName()); }

bool IsRightToLeftLanguage(const QString& Code) {
  QString language = Code.toLower();
  const qsizetype dash = language.indexOf(QLatin1Char('-'));
  language = language.left(dash >= 0 ? dash : language.indexOf(QLatin1Char('_')));
  static const QStringList rightToLeft = {
      QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("yi"), QStringLiteral("dv"), QStringLiteral("ps"),
      QStringLiteral("az"), QStringLiteral("fa"), QStringLiteral("ks"), QStringLiteral("ku"), QStringLiteral("pa"),
      QStringLiteral("sd"), QStringLiteral("tk"), QStringLiteral("ug"), QStringLiteral("ur")};
  return rightToLeft.contains(language);
}

TSystemLanguage SystemLanguage() {
  // "de_DE" (or "de" where the locale names no country; "C" for the plain C locale).
  const QString full = QLocale::system().name();
  return {full, full.section(QLatin1Char('_'), 0, 0)};
}

TLanguageChoice ChooseLanguage(const QStringList& Items, const QString& Stored, const TSystemLanguage& System) {
  TLanguageChoice choice{-1, Stored};
  if (Stored == QLatin1String("unknown")) {
    for (int i = 0; i < Items.size(); ++i) {
      if (Items[i] == System.Full) choice = {i, Items[i]};
    }
    if (choice.Selected < 0) {
      for (int i = 0; i < Items.size(); ++i) {
        if (Items[i] == System.Language) choice = {i, Items[i]};
      }
    }
    if (choice.Selected < 0) choice.Language = QStringLiteral("en");
  }
  choice.Selected = -1;
  for (int i = 0; i < Items.size(); ++i) {
    if (Items[i] == choice.Language) choice.Selected = i;
  }
  return choice;
}

QString TCatalogTranslator::translate(const char*, const char*, const char* Disambiguation, int) const {
  if (!Disambiguation || !*Disambiguation) return {};
  const std::string text = Msg(Disambiguation, {});
  return text.empty() ? QString() : QString::fromStdString(text);
}

bool TCatalogTranslator::isEmpty() const { return false; }

QString LanguagesFolder() {
  const QString found = ShippedFile(QStringLiteral("languages"));
  // Where the list looks when nothing is installed: beside the executable.
  return found.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("languages")) : found;
}

bool SetDefaultLang(const QString& Code, const QString& LanguagesDir) {
  if (Code.isEmpty()) return false;
  const QString fileName =
      QDir(LanguagesDir).filePath(QString::fromLatin1(BaseName) + QLatin1Char('.') + Code + QString::fromLatin1(Extension));
  if (!QFileInfo::exists(fileName)) return false;
  std::shared_ptr<const TMessageCatalog> catalog;
  try {
    catalog = LoadPoCatalog(fileName);
  } catch (const EError&) {
    return false;  // the texts keep their current language
  }
  SetMessageCatalog(std::move(catalog));
  // Installing the translators again sends every window QEvent::LanguageChange. Qt's
  // catalogue is looked up "qtbase_pt_BR", then "qtbase_pt"; a language Qt has no
  // catalogue for shows Qt's built-in English.
  QCoreApplication::removeTranslator(&Translator());
  QCoreApplication::removeTranslator(&QtTranslator());
  if (QtTranslator().load(QStringLiteral("qtbase_") + Code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&QtTranslator());
  }
  // Installed last, it is asked first; it answers only the program's own identifiers.
  QCoreApplication::installTranslator(&Translator());
  return true;
}
