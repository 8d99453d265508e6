// A NAL unit's bytes and header fields; emulation prevention removed on the way in, inserted on the way out.
#include "videotools/h264/VDPacketNALU.h"

#include <cstring>

#include "videotools/h264/ZeroPairScan.h"

VDPacketNALU::VDPacketNALU() = default;

VDPacketNALU::VDPacketNALU(const VDPacketNALU& other) : VDPacket() {
  startCodeLength = other.startCodeLength;
  copyBytes(other.data, other.length);
}

VDPacketNALU& VDPacketNALU::operator=(const VDPacketNALU& other) {
  if (this == &other) return *this;
  startCodeLength = other.startCodeLength;
  copyBytes(other.data, other.length);
  return *this;
}

VDPacketNALU::~VDPacketNALU() { delete[] data; }

void VDPacketNALU::init() {
  startCodeLength = 0;
  length = 0;
  forbidden_zero_bit = 0;
  nal_ref_idc = 0;
  nal_unit_type = 0;
  // The bytes stay allocated: a reader reuses one packet for unit after
  // unit, and a fresh block of the size of a picture each time would cost
  // the allocator and page faults on every unit.
}

void VDPacketNALU::setData(unsigned char* bytes, int count, bool removeEmulationPrevention) {
  if (count < 0 || bytes == nullptr) count = 0;
  if (removeEmulationPrevention) {
    // A 0x03 goes when exactly two zeros precede it, counted from the last non-zero byte or
    // removed 0x03: it stands behind a pair of zeros that no third zero precedes. Only 0x03
    // bytes can go, so the runs between them move whole. Moving writes only below the last
    // removed 0x03, and the bytes looked at lie after it, so a removed 0x03 still stands
    // there and ends the count as a non-zero byte does.
    int out = 0, i = 0, from = 0;
    while (from + 2 < count) {
      const int z = from + static_cast<int>(findZeroPair(bytes + from, static_cast<size_t>(count - 1 - from)));
      if (z + 2 >= count) break;
      const int k = z + 2;
      if (bytes[k] != 0x03 || (z > 0 && bytes[z - 1] == 0)) {
        from = z + 1;
        continue;
      }
      if (out != i) std::memmove(bytes + out, bytes + i, size_t(k - i));
      out += k - i;
      i = from = k + 1;
    }
    if (out != i) std::memmove(bytes + out, bytes + i, size_t(count - i));
    count = out + (count - i);
  }
  copyBytes(bytes, count);
}

void VDPacketNALU::copyBytes(const unsigned char* bytes, int count) {
  if (count > 0 && bytes != nullptr) {
    // A reader hands one unit after another to the same packet: the bytes of
    // the largest so far stay allocated for the next.
    if (data == nullptr || count > capacity) {
      auto* fresh = new unsigned char[count];
      std::memcpy(fresh, bytes, count);
      delete[] data;
      data = fresh;
      capacity = count;
    } else {
      std::memmove(data, bytes, count);
    }
  } else {
    count = 0;
    delete[] data;
    data = nullptr;
    capacity = 0;
  }
  length = count;
  decodeHeader();
}

void VDPacketNALU::decodeHeader() {
  if (length < 1) {
    forbidden_zero_bit = nal_ref_idc = nal_unit_type = 0;
    return;
  }
  forbidden_zero_bit = (data[0] >> 7) & 1;
  nal_ref_idc = (data[0] >> 5) & 3;
  nal_unit_type = data[0] & 31;
}

int insertEmulationPrevention(unsigned char* dst, const unsigned char* src, int end, int start) {
  if (end <= start) return end;
  // An escape goes before a byte of 0 to 3 that follows two zeros, the
  // escaped byte itself counting as one of the next two. Escapes are rare:
  // look only at pairs of zeros and move everything between escapes whole.
  int out = start;
  int copied = start;
  int i = start;
  while (i + 2 < end) {
    const int z = i + static_cast<int>(findZeroPair(src + i, static_cast<size_t>(end - 1 - i)));
    if (z + 2 >= end) break;
    const int k = z + 2;
    if (src[k] < 4) {
      std::memmove(dst + out, src + copied, size_t(k - copied));
      out += k - copied;
      dst[out++] = 0x03;
      copied = k;
      i = k;
    } else {
      i = z + 1;
    }
  }
  std::memmove(dst + out, src + copied, size_t(end - copied));
  return out + (end - copied);
}

const char* naluTypeName(int type) {
  static const char* const names[] = {"NALU_TYPE_SLICE", "NALU_TYPE_DPA",   "NALU_TYPE_DPB",
                                      "NALU_TYPE_DPC",   "NALU_TYPE_IDR",   "NALU_TYPE_SEI",
                                      "NALU_TYPE_SPS",   "NALU_TYPE_PPS",   "NALU_TYPE_AUD",
                                      "NALU_TYPE_EOSEQ", "NALU_TYPE_EOSTREAM", "NALU_TYPE_FILL"};
  if (type < 1 || type > 12) return "Unknown";
  return names[type - 1];
}
