// Raw bytes in which child boxes are found by code and read as atoms of their own.
#include "videotools/containers/QTDataMap.h"

#include <cstring>

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

// Each stored child is owned by the map and deleted here, including entries that readChild has
// already replaced.
QTDataMap::~QTDataMap() {
  for (auto& entry : children) delete entry.second;
}

void QTDataMap::assign(unsigned char* data) {
  QTDataBinary::assign(data);
  parseItems();
}

bool QTDataMap::containsMapItem(const char* key) {
  // find does not insert, so a key that was never read stays absent, and containsMapItem is false
  // for it.
  auto found = children.find(key);
  return found != children.end() && found->second != nullptr;
}

AtomQT* QTDataMap::getMapItem(const char* key) {
  auto found = children.find(key);
  return found == children.end() ? nullptr : found->second;
}

unsigned char* QTDataMap::findBox(const char* code, unsigned int* boxSize) {
  *boxSize = 0;
  // The scan starts at 4 so the size field just before the code is inside the buffer. It ends
  // while offset + 4 < dataSize, so for dataSize 16 the offsets run from 4 to 11. A match can fall
  // anywhere, including inside another box's content.
  for (int offset = 4; offset < dataSize - 4; offset++) {
    if (memcmp(buffer + offset, code, 4) == 0) {
      *boxSize = static_cast<unsigned int>(qtReadBigEndian(buffer + offset - 4, 4));
      return buffer + offset + 4;
    }
  }
  return nullptr;
}

void QTDataMap::readChild(const char* key, AtomQT* child, unsigned char* body, unsigned int boxSize) {
  // operator[] inserts null for a new key. An existing child under the same key is deleted before
  // it is replaced.
  delete children[key];
  children[key] = child;
  // Bytes after the 8-byte header. For boxSize 20 with 10 bytes left in the data, content is 12,
  // available is 10 and the bound is 10.
  long long content = boxSize >= 8 ? boxSize - 8 : 0;
  long long available = (buffer + dataSize) - body;
  long long bound = content < available ? content : available;
  child->setLimit(bound);
  long long offset = 0;
  // The child is fed the chunks it asks for. Feeding stops when it wants none or the next chunk
  // would pass the bound.
  for (;;) {
    int n = child->getNextReadSize();
    if (n < 1 || offset + n > bound) break;
    child->assign(n, body + offset);
    offset += n;
  }
}
