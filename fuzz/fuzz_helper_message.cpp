// Fuzz entry: the helper message reader of both ends. Byte 0 chooses the end (even: the client
// reading replies, odd: the helper reading requests); the rest is what arrives on the connection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskSerialised.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool helperSide = data[0] & 1;
  size_t pos = 1;
  auto readExact = [&](uint8_t* to, size_t n) {
    if (n > size - pos) throw std::runtime_error("connection closed");
    std::memcpy(to, data + pos, n);
    pos += n;
  };
  try {
    for (;;) {
      TaskSerialised message;
      if (!message.read(readExact, helperSide)) break;
      if (message.isKill()) break;
      std::unique_ptr<OrraTask> task = message.toTask();
      if (helperSide) {
        // The helper answers with the same task.
        task->status = TASK_FINISHED;
        TaskSerialised reply;
        reply.fromTask(*task, false);
      } else {
        OrraTask waiting(true, 2, nullptr, nullptr);
        OrraTaskParams results = task->withParams([](const OrraTaskParams& p) { return p; });
        waiting.withParams([&](OrraTaskParams& p) { p.merge(results); });
      }
    }
  } catch (const std::runtime_error&) {
  } catch (const OrraException&) {
  }
  return 0;
}
