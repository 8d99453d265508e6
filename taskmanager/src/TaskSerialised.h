#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class OrraTask;

constexpr uint32_t TASK_MAGIC = 0xAABBCCDD;

// One message between this process and a helper: a 20-byte header, the data
// block (the 264-byte task head, then the payload of the type) and, in a
// reply, the helper's log text. Integers are in host byte order.
class TaskSerialised {
 public:
  static constexpr size_t kHeaderSize = 20;
  static constexpr size_t kHeadSize = 264;
  static constexpr size_t kErrorOffset = 8;
  static constexpr size_t kErrorSize = 256;
  static constexpr size_t kFileNameSize = 256;
  static constexpr uint32_t kVideoInfoRequestSize = 520;
  static constexpr uint32_t kVideoInfoReplySize = 2592;
  // Nothing a helper and its client exchange comes near this; larger sizes
  // are refused before anything is allocated.
  static constexpr uint32_t kMaxBlockSize = 1 << 20;

  TaskSerialised() { clear(); }
  virtual ~TaskSerialised() = default;
  TaskSerialised(const TaskSerialised&) = delete;
  TaskSerialised& operator=(const TaskSerialised&) = delete;

  void clear();
  bool isValid() const { return header.magic == TASK_MAGIC; }
  bool isKill() const { return header.type == -1; }
  void makeKill();

  // The 20 header bytes, filled in place by a reader and sent as they are.
  uint8_t* getHeader() { return reinterpret_cast<uint8_t*>(&header); }
  // Allocated to dataSize / extraSize on first use; the extra block is null when extraSize is 0.
  uint8_t* getDataBuffer();
  uint8_t* getExtraBuffer();

  uint32_t dataSize() const { return header.dataSize; }
  int32_t type() const { return header.type; }
  int32_t flag() const { return header.flag; }
  uint32_t extraSize() const { return header.extraSize; }

  // Checks a header just read before its blocks are allocated: the magic,
  // sizes within bounds and as the type requires, and the direction's flag
  // (a request when expectRequest, else a reply).
  bool headerAcceptable(bool expectRequest) const;

  // Builds the message of a task; raises OrraException "Unknown Task Type"
  // for a type no helper carries, and for what the fields cannot hold.
  void fromTask(OrraTask& task, bool isRequest);
  // A new task from a received message; its logger is a 5000-byte string logger of its own.
  std::unique_ptr<OrraTask> toTask();

  // Reads one whole message through readExact (which fills exactly the bytes
  // asked for or throws): the header, its checks, then the blocks. Returns
  // false, having read no further, when the header is not acceptable.
  using ReadExact = std::function<void(uint8_t*, size_t)>;
  bool read(const ReadExact& readExact, bool expectRequest);

 private:
  struct Header {
    uint32_t magic;
    uint32_t dataSize;
    int32_t type;
    int32_t flag;
    uint32_t extraSize;
  };
  static_assert(sizeof(Header) == kHeaderSize);

  Header header{TASK_MAGIC, 0, 0, 0, 0};
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<uint8_t[]> extra;
};
