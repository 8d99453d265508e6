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

  // Whether a message refuses the coding of the data rather than its bytes:
  // the decoder names a coding tool it does not decode ("... not
  // implemented", "only 4:2:0 implemented"), the helper a codec or picture
  // format it has no decoder for ("Unsupported ..."). Reading the same file
  // again cannot change such an answer.
  static bool refusesCoding(const char* message);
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
