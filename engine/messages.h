// Every user-visible text is fetched here by its identifier ("main.alreadyloaded"),
// with the built-in English text as default. A translation catalog, when one is
// installed, may replace the default; a translated format whose placeholders do not
// match the arguments is ignored in favour of the default.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

using TMsgArg = std::variant<long long, std::string>;
using TMessageCatalog = std::map<std::string, std::string, std::less<>>;

// The text of message Id: the catalog's translation, else DefaultText.
std::string Msg(std::string_view Id, std::string_view DefaultText);
// The same as a QString, for the forms.
QString MsgText(std::string_view Id, std::string_view DefaultText);

// Formats Fmt with %s (a string argument), %d (an integer argument) and %% (a percent
// sign). Returns false, leaving Out unspecified, when the placeholders do not match the
// arguments in number and kind, or Fmt holds another placeholder.
bool FormatText(std::string_view Fmt, std::span<const TMsgArg> Args, std::string& Out);

// Msg, then FormatText; falls back to DefaultText when the translation does not fit the
// arguments.
std::string FormatMsg(std::string_view Id, std::string_view DefaultText,
                      std::initializer_list<TMsgArg> Args);

// Installs (or, with nullptr, removes) the translation catalog. Thread-safe: workers
// may look texts up while the main thread switches languages.
void SetMessageCatalog(std::shared_ptr<const TMessageCatalog> Catalog);

// The exception every component raises for a failure the user is told about.
class EError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void RaiseMsg(std::string_view Id, std::string_view DefaultText,
                           std::initializer_list<TMsgArg> Args = {});

// A failure of an operating-system call; Code() is its error number, so a caller that
// words the failure its own way can still name the system's reason.
class ESystemError : public EError {
public:
  ESystemError(const std::string& Text, int Code) : EError(Text), FCode(Code) {}
  int Code() const { return FCode; }

private:
  int FCode;
};

// The system's description of an error number alone ("No space left on device").
std::string SystemReason(int Code);
// The text of an operating-system error: its code and the system's description.
std::string SystemErrorText(int Code);
// Raises ESystemError with SystemErrorText(Code).
[[noreturn]] void RaiseSystemError(int Code);
