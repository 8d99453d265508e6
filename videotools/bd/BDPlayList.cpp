// A play list record, and the file number and five-digit file name of disc files.
#include "videotools/bd/BDPlayList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "videotools/core/VDException.h"

BDPlayList::BDPlayList(int n) : BDBaseFile("MPLS", "0100"), number(n) { formatFileName(fileName, number, "mpls"); }

BDPlayList::BDPlayList(const char* path) : number(getFileNumber(path)) { formatFileName(fileName, number, "mpls"); }

int getFileNumber(const char* path) {
  const char* separator = nullptr;
  const char* dot = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') separator = p;
    if (*p == '.') dot = p;
  }
  const char* start = separator ? separator + 1 : path;
  if (dot == nullptr || dot < start) return -1;
  std::string name(start, dot);
  const char* text = name.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return -1;
  // strtol also takes leading white space; a name that starts with it holds no number.
  if (*text == ' ' || (*text >= '\t' && *text <= '\r')) return -1;
  return static_cast<int>(value);
}

void formatFileName(char (&name)[12], int number, const char* ending) {
  const int written = std::snprintf(name, sizeof(name), "%.5i.%s", number, ending);
  if (written < 0 || written >= static_cast<int>(sizeof(name))) {
    name[0] = '\0';
    throw VDException("File number too large");
  }
}
