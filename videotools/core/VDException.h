#pragma once

// The toolkit's one error type for bad data and unsupported features.
// Thrown by value, caught by reference; carries only its message.
class VDException {
 public:
  static constexpr int kTextSize = 500;

  explicit VDException(const char* message);
  // printf-style convenience; the result is cut like any other message.
  static VDException format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

  const char* getText() const { return text; }
  const char* what() const { return text; }

  char text[kTextSize];

 protected:
  VDException() { text[0] = '\0'; }
};

// Byte-stream and pipe errors.
class VDStreamException : public VDException {
 public:
  explicit VDStreamException(const char* message) : VDException(message) {}
};

// Sample and frame conversion errors.
class VDConverterException : public VDException {
 public:
  explicit VDConverterException(const char* message) : VDException(message) {}
};
