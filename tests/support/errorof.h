// The message of the engine's error that a call raises, for tests that check texts.
// For test programs that link the engine.
#pragma once

#include <functional>
#include <string>

#include "engine/messages.h"

// The text of the EError that F raises; "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EError& e) {
    return e.what();
  }
  return "";
}
