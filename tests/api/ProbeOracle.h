/*
 * Turns the ffprobe output kept beside a clip into one map from dotted keys to string values.
 * readText loads a file whole. Then either JsonFlattener walks the JSON by recursive descent with
 * one cursor, building keys from member names and array indexes, or flat() splits key=value lines.
 * rate() turns a fraction value such as a frame rate into a number. A flattener's cursor and
 * result map live in the instance, so each instance serves one run.
 */
#pragma once

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/TestMedia.h"

// What ffprobe recorded beside a clip, flattened to "streams.0.width",
// "format.duration", ...: from the compact JSON files (the packet and frame
// lists are skipped) or from the flat "-of flat" files of the camcorder clips.
namespace probeoracle {

// Parses by position without validating, so it expects well-formed JSON.
class JsonFlattener {
 public:
  explicit JsonFlattener(const std::string& t) : text(t) {}
  // The top value gets an empty key, so top-level member names become keys themselves: member
  // "duration" of object "format" becomes "format.duration".
  std::map<std::string, std::string> run() {
    value("");
    return out;
  }

 private:
  void space() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  // Called with pos on the opening quote. A backslash makes the next character be taken as it
  // stands, so \" keeps a quote inside the text. The final increment steps over the closing quote.
  std::string string() {
    std::string s;
    ++pos;  // opening quote
    while (pos < text.size() && text[pos] != '"') {
      if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
      s += text[pos++];
    }
    ++pos;
    return s;
  }
  void value(const std::string& key) {
    space();
    if (pos >= text.size()) return;
    const char c = text[pos];
    // Per-packet and per-frame lists are large and not needed here.
    const bool keep = key.rfind("packets", 0) != 0 && key.rfind("frames", 0) != 0;
    if (c == '{') {
      ++pos;
      for (;;) {
        space();
        if (text[pos] == '}') {
          ++pos;
          return;
        }
        // Commas are stepped over as separators, so each loop pass reads one member.
        if (text[pos] == ',') {
          ++pos;
          continue;
        }
        const std::string name = string();
        space();
        ++pos;  // ':'
        // Nested names join with dots: member "width" of element 0 of "streams" becomes
        // "streams.0.width".
        value(key.empty() ? name : key + "." + name);
      }
    } else if (c == '[') {
      ++pos;
      int i = 0;
      for (;;) {
        space();
        if (text[pos] == ']') {
          ++pos;
          return;
        }
        if (text[pos] == ',') {
          ++pos;
          continue;
        }
        // i counts values, not commas, so the indexes run 0, 1, 2 in order.
        value(key + "." + std::to_string(i++));
      }
    } else if (c == '"') {
      const std::string s = string();
      if (keep) out[key] = s;
    } else {
      // Numbers, true, false and null are kept as their raw text up to the next delimiter, so 1920
      // is stored as "1920".
      const size_t start = pos;
      while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']' &&
             !std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
      if (keep) out[key] = text.substr(start, pos - start);
    }
  }

  // A reference: the string passed to the constructor must outlive the flattener. json() keeps it
  // in a local for the whole run.
  const std::string& text;
  size_t pos = 0;
  std::map<std::string, std::string> out;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::map<std::string, std::string> json(const std::string& path) {
  const std::string text = readText(path);
  return JsonFlattener(text).run();
}

// "-of flat": streams.stream.0.width=1920 becomes streams.0.width.
inline std::map<std::string, std::string> flat(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(readText(path));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    // The prefix "streams.stream." is 15 characters long: "streams.stream.0.width" becomes
    // "streams.0.width".
    if (key.rfind("streams.stream.", 0) == 0) key = "streams." + key.substr(15);
    // A repeated key keeps its last value.
    out[key] = value;
  }
  return out;
}

// "30000/1001" gives about 29.97 and "0/0" gives 0. Text without a slash is parsed whole, and
// std::stod throws on text that is not a number, including empty text.
inline double rate(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  if (slash == std::string::npos) return std::stod(fraction);
  const double d = std::stod(fraction.substr(slash + 1));
  return d == 0 ? 0 : std::stod(fraction.substr(0, slash)) / d;
}

}  // namespace probeoracle
