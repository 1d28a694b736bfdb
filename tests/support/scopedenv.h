// Sets or removes an environment variable for the scope of a test and puts the old
// value back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class TScopedEnv {
public:
  // Value: the value for the scope; none removes the variable.
  TScopedEnv(std::string Name, std::optional<std::string> Value) : FName(std::move(Name)) {
    if (const char* old = std::getenv(FName.c_str())) FOld = old;
    Put(Value);
  }
  ~TScopedEnv() { Put(FOld); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  void Put(const std::optional<std::string>& Value) {
    if (Value) setenv(FName.c_str(), Value->c_str(), 1);
    else unsetenv(FName.c_str());
  }

  std::string FName;
  std::optional<std::string> FOld;
};
