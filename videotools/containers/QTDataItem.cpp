// Defaults of an atom item: conversions, table and map lookups that refuse, and text formatting.
#include "videotools/containers/QTDataItem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "videotools/core/VDException.h"

QTDataItem::QTDataItem(const char* itemName, int itemSize) : name(itemName), size(itemSize) {}

QTDataItem::~QTDataItem() { delete[] text; }

// This conversion goes through the 64-bit one, which throws unless overridden, so an item that
// overrides only the 64-bit conversion supports the narrower ones too.
QTDataItem::operator unsigned int() { return static_cast<unsigned int>(operator unsigned long long()); }

QTDataItem::operator int() { return static_cast<int>(operator long long()); }

QTDataItem::operator unsigned long long() { throw VDException("UINT_64 operator Not Implemented"); }

QTDataItem::operator long long() { throw VDException("INT_64 operator Not Implemented"); }

// The double conversion also goes through unsigned int, which throws by default.
QTDataItem::operator double() { return static_cast<double>(operator unsigned int()); }

QTDataItem::operator const char*() { return getString(); }

int QTDataItem::getTableItemCount() { return 0; }

AtomQT* QTDataItem::getTableItem(int) { throw VDException("getTableItem::Not Implemented"); }

bool QTDataItem::containsMapItem(const char*) { return false; }

AtomQT* QTDataItem::getMapItem(const char*) { throw VDException("getMapItem::Not Implemented"); }

const char* QTDataItem::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  // The length is measured on one va_list and the text is printed with a copy, because a va_list
  // is used up once read.
  int needed = vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  if (needed < 0) needed = 0;
  // Long texts keep only their head: the dump of a big table stays a line.
  int limit = needed + 100 <= 1000 ? needed + 100 : 200;
  char* full = new char[needed + 1];
  vsnprintf(full, needed + 1, fmt, again);
  va_end(again);
  delete[] text;
  text = new char[limit];
  size_t keep = std::min<size_t>(needed, limit - 1);
  memcpy(text, full, keep);
  text[keep] = '\0';
  delete[] full;
  return text;
}
