// Writes tasks into helper messages and reads them back, byte for byte in the wire layout.
#include "taskmanager/src/TaskSerialised.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskBodies.h"

namespace {

// Copies in host byte order through memcpy, so the value can be written at any offset without an
// aligned store.
void putInt(uint8_t* at, int32_t value) { std::memcpy(at, &value, sizeof value); }

int32_t getInt(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A text field read only up to its NUL inside the field.
std::string fieldText(const uint8_t* at, size_t size) {
  // Stops at the first NUL or after size bytes, so a field filled to the brim is not read past its
  // end.
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, size));
}

}  // namespace

void TaskSerialised::clear() {
  data.reset();
  extra.reset();
  header.dataSize = 0;
  header.type = 0;
  header.flag = 0;
  header.extraSize = 0;
}

void TaskSerialised::makeKill() {
  clear();
  header.type = TASK_KILL;
}

// Allocates zero-filled storage only when no block is held; a held block is returned unchanged,
// which fromTask relies on after moving in its filmstrip buffer.
uint8_t* TaskSerialised::getDataBuffer() {
  if (!data && header.dataSize > 0) data = std::make_unique<uint8_t[]>(header.dataSize);
  return data.get();
}

uint8_t* TaskSerialised::getExtraBuffer() {
  if (header.extraSize == 0) return nullptr;
  if (!extra) extra = std::make_unique<uint8_t[]>(header.extraSize);
  return extra.get();
}

bool TaskSerialised::headerAcceptable(bool expectRequest) const {
  if (!isValid()) return false;
  if (header.dataSize > kMaxBlockSize || header.extraSize > kMaxBlockSize) return false;
  // A kill is accepted only as a request and carries nothing: zero sizes and a zero flag.
  if (isKill()) {
    return expectRequest && header.dataSize == 0 && header.flag == 0 && header.extraSize == 0;
  }
  // Requests carry flag 1, replies flag 0.
  if (header.flag != (expectRequest ? 1 : 0)) return false;
  // Every other message begins its data with the 264-byte task head.
  if (header.dataSize < kHeadSize) return false;
  if (expectRequest) {
    if (header.extraSize != 0) return false;
    if (header.type < TASK_FILMSTRIP || header.type > TASK_EXPORTWM2) return false;
  }
  if (header.type == TASK_VIDEOINFO) {
    // Fixed sizes: 520 for a request (head plus the 256-byte name field), 2592 for a reply.
    return header.dataSize == (expectRequest ? kVideoInfoRequestSize : kVideoInfoReplySize);
  }
  return true;
}

void TaskSerialised::fromTask(OrraTask& task, bool isRequest) {
  clear();
  header.type = task.type;
  header.flag = isRequest ? 1 : 0;

  switch (header.type) {
    case TASK_VIDEOINFO:
      if (isRequest) {
        std::string name = task.withParams([](const OrraTaskParams& p) { return p.getString("__filename"); });
        // A cut name would name another file.
        if (name.size() >= kFileNameSize) throw OrraException("File name too long");
        // 264 + 256 = 520; a name of at most 255 bytes in a zeroed block always ends in a NUL.
        header.dataSize = kVideoInfoRequestSize;
        uint8_t* block = getDataBuffer();
        std::memset(block, 0, header.dataSize);
        std::memcpy(block + kHeadSize, name.c_str(), name.size());
      } else {
        header.dataSize = kVideoInfoReplySize;
        uint8_t* block = getDataBuffer();
        std::memset(block, 0, header.dataSize);
        task.withParams([&](const OrraTaskParams& p) {
          const uint8_t* info = p.getStructureData("__videoinfo");
          // A negative size counts as 0 and anything past kVideoInfoBlockSize is cut; unused bytes
          // stay zero.
          size_t size = std::min<size_t>(std::max(p.getStructureSize("__videoinfo"), 0), kVideoInfoBlockSize);
          if (info && size > 0) std::memcpy(block + kHeadSize, info, size);
        });
      }
      break;
    case TASK_MOVIEEXPORT:
      task.withParams([&](const OrraTaskParams& p) {
        size_t size = static_cast<size_t>(std::max(p.getStructureSize("__movieexport"), 0));
        // The cap keeps dataSize within what the receiver's header check takes: 264 + 1048312 =
        // 1048576.
        if (size > kMaxBlockSize - kHeadSize) throw OrraException("Parameter records too large");
        header.dataSize = static_cast<uint32_t>(kHeadSize + size);
        uint8_t* block = getDataBuffer();
        std::memset(block, 0, header.dataSize);
        if (size > 0) std::memcpy(block + kHeadSize, p.getStructureData("__movieexport"), size);
      });
      break;
    case TASK_FILMSTRIP:
    case TASK_EXPORTWM:
    case TASK_EXPORTWM2:
      task.withParams([&](const OrraTaskParams& p) {
        // The estimate never falls below the records; the cap keeps a huge estimate from sizing the buffer.
        size_t capacity = std::min<size_t>(p.getSerialisedSize(), kMaxBlockSize - kHeadSize);
        auto block = std::make_unique<uint8_t[]>(kHeadSize + capacity);
        // Only the head is zeroed; serialise fills the payload and dataSize counts only what it
        // wrote, not the capacity.
        std::memset(block.get(), 0, kHeadSize);
        size_t written = p.serialise(block.get() + kHeadSize, capacity);
        header.dataSize = static_cast<uint32_t>(kHeadSize + written);
        data = std::move(block);
      });
      break;
    default:
      throw OrraException("Unknown Task Type");
  }

  uint8_t* block = getDataBuffer();
  // Head layout: id at offset 0, status at 4, error text from 8 to 263.
  putInt(block, task.id);
  putInt(block + 4, task.status);
  std::memset(block + kErrorOffset, 0, kErrorSize);
  if (task.status == TASK_FAILED) {
    std::string error = task.getError();
    // At most 255 bytes go in, so the zeroed field keeps a NUL; a 300-byte error arrives as its
    // first 255.
    std::memcpy(block + kErrorOffset, error.data(), std::min(error.size(), kErrorSize - 1));
  }

  if (!isRequest && task.getLogger()) {
    const char* text = task.getLogger()->getString();
    // Capping at kMaxBlockSize - 1 keeps extraSize, which counts the NUL, within the receiver's
    // limit.
    size_t length = text ? strnlen(text, kMaxBlockSize - 1) : 0;
    if (length > 0) {
      header.extraSize = static_cast<uint32_t>(length + 1);
      uint8_t* out = getExtraBuffer();
      std::memcpy(out, text, length);
      out[length] = 0;
    }
  }
}

std::unique_ptr<OrraTask> TaskSerialised::toTask() {
  auto task = std::make_unique<OrraTask>(true, 2, nullptr, nullptr);
  task->type = header.type;
  const uint8_t* block = getDataBuffer();
  size_t size = block ? header.dataSize : 0;
  // A block shorter than the head leaves id, status and params at the new task's defaults.
  if (size >= kHeadSize) {
    task->id = getInt(block);
    task->status = getInt(block + 4);
    if (task->status == TASK_FAILED) task->setError(fieldText(block + kErrorOffset, kErrorSize));
    const uint8_t* payload = block + kHeadSize;
    size_t payloadSize = size - kHeadSize;
    task->withParams([&](OrraTaskParams& p) {
      switch (header.type) {
        case TASK_VIDEOINFO:
          // Flag 1 marks the request, whose payload is the name field; a reply's info is taken
          // only when a whole block is there.
          if (header.flag == 1) {
            p.setString("__filename", fieldText(payload, std::min(payloadSize, kFileNameSize)).c_str());
          } else if (payloadSize >= static_cast<size_t>(kVideoInfoBlockSize)) {
            p.setStructure("__videoinfo", kVideoInfoBlockSize, payload);
          }
          break;
        case TASK_MOVIEEXPORT:
          p.setStructure("__movieexport", static_cast<int32_t>(payloadSize), payload);
          break;
        case TASK_FILMSTRIP:
        case TASK_EXPORTWM:
        case TASK_EXPORTWM2:
          p.deserialise(payload, payloadSize);
          break;
        default:
          break;
      }
    });
  }
  // The helper's log text is replayed into the new task's logger; an empty block logs nothing.
  if (const uint8_t* text = getExtraBuffer()) {
    std::string log = fieldText(text, header.extraSize);
    if (!log.empty()) task->getLogger()->log(log.c_str());
  }
  return task;
}

namespace {

// A block read in pieces into storage that grows only as its bytes arrive:
// a header that announces a megabyte costs nothing until the megabyte comes.
std::unique_ptr<uint8_t[]> readBlock(const TaskSerialised::ReadExact& readExact, uint32_t size) {
  constexpr size_t kPiece = 64 * 1024;
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    // Each round reads at most 64 KiB, so a 1 MiB block takes 16 reads, and a readExact that
    // throws midway leaves only what arrived allocated.
    const size_t at = bytes.size(), n = std::min<size_t>(kPiece, size - at);
    bytes.resize(at + n);
    readExact(bytes.data() + at, n);
  }
  auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
  std::memcpy(block.get(), bytes.data(), size);
  return block;
}

}  // namespace

bool TaskSerialised::read(const ReadExact& readExact, bool expectRequest) {
  clear();
  // The header bytes go straight into the struct, in the sender's host order.
  readExact(getHeader(), kHeaderSize);
  if (!headerAcceptable(expectRequest)) return false;
  // The blocks are read only after the header passed, so no size above kMaxBlockSize reaches
  // readBlock.
  if (header.dataSize > 0) data = readBlock(readExact, header.dataSize);
  if (header.extraSize > 0) extra = readBlock(readExact, header.extraSize);
  return true;
}
