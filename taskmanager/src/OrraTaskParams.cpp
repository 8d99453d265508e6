// A task's named, typed values and their serialised records.
#include "taskmanager/src/OrraTaskParams.h"

#include <cstring>
#include <limits>

#include "taskmanager/src/OrraException.h"

namespace {

// Null names and values become the empty string, so a null name and "" address the same entry of
// each kind.
const char* orEmpty(const char* text) { return text ? text : ""; }

// Appends one record; the caller has checked that it fits.
size_t putRecord(uint8_t* out, ParamKind kind, const std::string& name, const void* value,
                 size_t valueLength) {
  // nameLength counts the NUL; serialise admits names of at most 254 bytes, so it fits the single
  // length byte (at most 255).
  size_t nameLength = name.size() + 1;
  out[0] = kind;
  out[1] = static_cast<uint8_t>(nameLength);
  std::memcpy(out + 2, name.c_str(), nameLength);
  // The value length is written in native byte order; an int named "w" becomes kind 0, byte 2,
  // "w\0", length 4 and four value bytes, 10 bytes in all.
  uint16_t length16 = static_cast<uint16_t>(valueLength);
  std::memcpy(out + 2 + nameLength, &length16, 2);
  if (valueLength > 0) std::memcpy(out + 4 + nameLength, value, valueLength);
  return 4 + nameLength + valueLength;
}

}  // namespace

// Each setter adds at least the bytes its record takes in serialise, so the sum stays an upper
// bound even when an overwritten entry is counted twice.
void OrraTaskParams::grow(size_t bytes) {
  // Saturates: the estimate sizes a buffer, so it must never wrap below the truth.
  uint64_t sum = static_cast<uint64_t>(sizeEstimate) + bytes;
  sizeEstimate = sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(sum);
}

void OrraTaskParams::setInt(const char* name, int32_t value) {
  name = orEmpty(name);
  ints[name] = value;
  // An int record is 9 bytes plus the name (4 header, the NUL, 4 value), so name + 10 never falls
  // short: "w" adds 11 for a 10-byte record.
  grow(std::strlen(name) + 10);
}

void OrraTaskParams::setDouble(const char* name, double value) {
  name = orEmpty(name);
  doubles[name] = value;
  // A double record is 13 bytes plus the name; name + 14 covers it.
  grow(std::strlen(name) + 14);
}

void OrraTaskParams::setString(const char* name, const char* value) {
  name = orEmpty(name);
  value = orEmpty(value);
  // try_emplace leaves an existing value in place, yet the estimate below still grows, which only
  // raises the bound.
  strings.try_emplace(name, value);
  // 4 header bytes plus the NULs of name and value make 6, so "w" = "ab" adds exactly its 9-byte
  // record.
  grow(std::strlen(name) + std::strlen(value) + 6);
}

// Pointers are never serialised, so they add nothing to the estimate.
void OrraTaskParams::setPointer(const char* name, void* value) { pointers[orEmpty(name)] = value; }

void OrraTaskParams::setStructure(const char* name, int32_t size, const void* bytes) {
  name = orEmpty(name);
  // A zero or negative size stores an empty structure, which exists and getStructureData still
  // find.
  size_t count = size > 0 ? static_cast<size_t>(size) : 0;
  std::vector<uint8_t> copy(count);
  // With a null source and a positive size, the structure keeps the vector's zero-filled bytes.
  if (count > 0 && bytes != nullptr) std::memcpy(copy.data(), bytes, count);
  structures[name] = std::move(copy);
  // The record is 5 bytes over name and data (4 header, the NUL); name + 6 + count covers it.
  grow(std::strlen(name) + 6 + count);
}

int32_t OrraTaskParams::getInt(const char* name) const {
  auto it = ints.find(orEmpty(name));
  // A missing int reads as 0, the same as a stored 0; exists tells the two apart.
  return it == ints.end() ? 0 : it->second;
}

double OrraTaskParams::getDouble(const char* name) const {
  auto it = doubles.find(orEmpty(name));
  return it == doubles.end() ? 0.0 : it->second;
}

std::string OrraTaskParams::getString(const char* name) const {
  auto it = strings.find(orEmpty(name));
  return it == strings.end() ? std::string() : it->second;
}

void* OrraTaskParams::getPointer(const char* name) const {
  auto it = pointers.find(orEmpty(name));
  return it == pointers.end() ? nullptr : it->second;
}

int32_t OrraTaskParams::getStructureSize(const char* name) const {
  auto it = structures.find(orEmpty(name));
  return it == structures.end() ? 0 : static_cast<int32_t>(it->second.size());
}

const uint8_t* OrraTaskParams::getStructureData(const char* name) const {
  auto it = structures.find(orEmpty(name));
  if (it == structures.end()) return nullptr;
  // An empty structure still exists: hand out a valid, non-null pointer.
  static const uint8_t kNothing = 0;
  return it->second.empty() ? &kNothing : it->second.data();
}

bool OrraTaskParams::exists(const char* name) const {
  std::string key = orEmpty(name);
  return ints.count(key) || doubles.count(key) || strings.count(key) || structures.count(key);
}

void OrraTaskParams::merge(const OrraTaskParams& other) {
  // Merging a set into itself would add nothing, so it returns before iterating.
  if (&other == this) return;
  // try_emplace keeps this set's value when both sets have the name.
  for (const auto& [name, value] : other.ints) ints.try_emplace(name, value);
  for (const auto& [name, value] : other.doubles) doubles.try_emplace(name, value);
  for (const auto& [name, value] : other.strings) strings.try_emplace(name, value);
  for (const auto& [name, value] : other.pointers) pointers.try_emplace(name, value);
  // Structures are assigned, so other's copy replaces one of the same name.
  for (const auto& [name, value] : other.structures) structures[name] = value;
  // All of other's estimate is added, even for entries not taken, which keeps the bound above the
  // truth.
  grow(other.sizeEstimate);
}

size_t OrraTaskParams::serialise(uint8_t* buffer, size_t capacity) const {
  size_t used = 0;
  auto put = [&](ParamKind kind, const std::string& name, const void* value, size_t valueLength) {
    // A cut name or value would name another parameter or file: refuse instead.
    if (name.size() > kMaxNameBytes) throw OrraException("Parameter name too long");
    if (valueLength > kMaxValueBytes) throw OrraException("Parameter value too long");
    size_t recordSize = 4 + name.size() + 1 + valueLength;
    // used never exceeds capacity, so capacity - used cannot wrap, and the test avoids computing
    // used + recordSize.
    if (recordSize > capacity - used) throw OrraException("Parameter records too large");
    used += putRecord(buffer + used, kind, name, value, valueLength);
  };
  // std::map iterates by name, so the same set always gives the same bytes.
  for (const auto& [name, value] : ints) put(PARAM_INT, name, &value, sizeof value);
  for (const auto& [name, value] : doubles) put(PARAM_DOUBLE, name, &value, sizeof value);
  // Strings carry their NUL in the value: "ab" is stored as 3 bytes.
  for (const auto& [name, value] : strings) put(PARAM_STRING, name, value.c_str(), value.size() + 1);
  // Pointers are not written, so a round trip through these records drops them.
  for (const auto& [name, value] : structures) put(PARAM_STRUCTURE, name, value.data(), value.size());
  return used;
}

void OrraTaskParams::deserialise(const uint8_t* bytes, size_t length) {
  // Starts from the input length, which bounds the records read; each setter below then adds its
  // own amount.
  sizeEstimate = length > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                : static_cast<uint32_t>(length);
  size_t pos = 0;
  // Fewer than 2 bytes left ends the loop, so a tail shorter than a header is ignored.
  while (pos + 2 <= length) {
    uint8_t kind = bytes[pos];
    size_t nameLength = bytes[pos + 1];
    size_t lengthField = pos + 2 + nameLength;
    // A length field or value reaching past the end stops reading; the records already read stay.
    if (lengthField + 2 > length) break;
    uint16_t valueLength;
    // memcpy reads the field, which may sit at any offset.
    std::memcpy(&valueLength, bytes + lengthField, 2);
    size_t valueStart = lengthField + 2;
    if (valueStart + valueLength > length) break;
    // The name ends at its NUL inside its field; without one it would be longer
    // than any record the writer makes, and the record is skipped.
    const char* nameBytes = reinterpret_cast<const char*>(bytes + pos + 2);
    const size_t nameSize = strnlen(nameBytes, nameLength);
    std::string name(nameBytes, nameSize);
    const uint8_t* value = bytes + valueStart;
    // For nameLength 0, strnlen gives 0 and 0 < 0 fails, so an empty name field is skipped like a
    // name without NUL.
    switch (nameSize < nameLength ? kind : -1) {
      case PARAM_INT:
        // Int and double values of any other length are dropped; pos still moves past them.
        if (valueLength == sizeof(int32_t)) {
          int32_t v;
          std::memcpy(&v, value, sizeof v);
          setInt(name.c_str(), v);
        }
        break;
      case PARAM_DOUBLE:
        if (valueLength == sizeof(double)) {
          double v;
          std::memcpy(&v, value, sizeof v);
          setDouble(name.c_str(), v);
        }
        break;
      case PARAM_STRING: {
        const char* text = reinterpret_cast<const char*>(value);
        // strnlen stops at the first NUL or at valueLength, so a value without its NUL is taken
        // whole and one with an inner NUL is cut there.
        std::string s(text, strnlen(text, valueLength));
        // setString keeps an existing string, so of two string records with one name the first
        // read wins.
        setString(name.c_str(), s.c_str());
        break;
      }
      case PARAM_STRUCTURE:
        // setStructure replaces, so of two structure records with one name the last wins;
        // valueLength (at most 65535) fits the int32 size.
        setStructure(name.c_str(), valueLength, value);
        break;
      default:
        break;
    }
    // Skipped records advance pos like read ones, so one unusable record does not end the loop.
    pos = valueStart + valueLength;
  }
}
