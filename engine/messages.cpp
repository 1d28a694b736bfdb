/*
 * Keeps the translation catalog behind an atomic shared_ptr. Each lookup loads its own reference,
 * so a catalog replaced by SetMessageCatalog stays alive for readers still using it. FormatMsg
 * formats the translation, then the default, and finally returns the raw default. The raise
 * helpers wrap these texts in EError or ESystemError.
 */
#include "engine/messages.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<std::shared_ptr<const TMessageCatalog>> GCatalog;

std::shared_ptr<const TMessageCatalog> CurrentCatalog() { return GCatalog.load(); }

}  // namespace

std::string Msg(std::string_view Id, std::string_view DefaultText) {
  if (auto catalog = CurrentCatalog()) {
    auto it = catalog->find(Id);
    // An empty translation counts as missing, so the default is shown.
    if (it != catalog->end() && !it->second.empty()) return it->second;
  }
  return std::string(DefaultText);
}

QString MsgText(std::string_view Id, std::string_view DefaultText) { return QString::fromStdString(Msg(Id, DefaultText)); }

// Example: "Index %d out of bounds [0..%d]" with {5, 99} gives "Index 5 out of bounds [0..99]". A
// trailing lone '%', or any unused argument, makes it fail.
bool FormatText(std::string_view Fmt, std::span<const TMsgArg> Args, std::string& Out) {
  Out.clear();
  Out.reserve(Fmt.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < Fmt.size(); ++i) {
    char c = Fmt[i];
    if (c != '%') {
      Out += c;
      continue;
    }
    if (++i >= Fmt.size()) return false;
    switch (Fmt[i]) {
      case '%':
        Out += '%';
        break;
      case 's':
        if (next >= Args.size() || !std::holds_alternative<std::string>(Args[next])) return false;
        Out += std::get<std::string>(Args[next++]);
        break;
      case 'd':
        if (next >= Args.size() || !std::holds_alternative<long long>(Args[next])) return false;
        Out += std::to_string(std::get<long long>(Args[next++]));
        break;
      default:
        return false;
    }
  }
  return next == Args.size();
}

std::string FormatMsg(std::string_view Id, std::string_view DefaultText,
                      std::initializer_list<TMsgArg> Args) {
  std::span<const TMsgArg> args(Args.begin(), Args.size());
  std::string out;
  if (FormatText(Msg(Id, DefaultText), args, out)) return out;
  if (FormatText(DefaultText, args, out)) return out;
  // Even the default does not fit the arguments, so it is returned with its placeholders unfilled.
  return std::string(DefaultText);
}

void SetMessageCatalog(std::shared_ptr<const TMessageCatalog> Catalog) {
  GCatalog.store(std::move(Catalog));
}

void RaiseMsg(std::string_view Id, std::string_view DefaultText,
              std::initializer_list<TMsgArg> Args) {
  throw EError(FormatMsg(Id, DefaultText, Args));
}

std::string SystemReason(int Code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return strerror_r(Code, buf, sizeof buf);
}

std::string SystemErrorText(int Code) {
  return "System error. Code: " + std::to_string(Code) + ". " + SystemReason(Code);
}

void RaiseSystemError(int Code) { throw ESystemError(SystemErrorText(Code), Code); }
