#pragma once

#include <string>

// The task layer's error: thrown by value, caught by reference; the task
// bodies turn its message into the task's error text.
class OrraException {
 public:
  explicit OrraException(std::string message) : text(std::move(message)) {}

  const std::string& message() const { return text; }
  const char* what() const { return text.c_str(); }

 private:
  std::string text;
};
