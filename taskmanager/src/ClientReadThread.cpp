// The reply loop of a helper connection.
#include "taskmanager/src/ClientReadThread.h"

#include <memory>
#include <string>

#include "taskmanager/src/ClassCheck.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskSerialised.h"

ClientReadThread::ClientReadThread(OrraProcessClient* owner) : client(owner) { gClassCheck().add(this); }

ClientReadThread::~ClientReadThread() {
  gClassCheck().check(this);
  gClassCheck().remove(this);
}

namespace {

// Writes a reply into the task that waits for it and hands it back.
void answer(OrraTask& reply, const ProcessTask& waiting) {
  OrraTask& task = *waiting.task;
  OrraTaskParams results = reply.withParams([](const OrraTaskParams& p) { return p; });
  task.setError(reply.getError());
  task.withParams([&](OrraTaskParams& p) { p.merge(results); });
  const char* text = reply.getLogger() ? reply.getLogger()->getString() : nullptr;
  if (task.getLogger() && text && *text) VDLogging(task.getLogger()).log(std::string(text));
  task.status = reply.status.load();
  waiting.reply->add(waiting);
}

}  // namespace

void ClientReadThread::execute() {
  gClassCheck().check(this);
  std::string failure;
  try {
    while (client->isConnected()) {
      TaskSerialised message;
      bool legal = message.read([this](uint8_t* to, size_t n) { client->readExact(to, n); }, false);
      if (!legal) throw OrraException("Illegal Response from Server");
      std::unique_ptr<OrraTask> reply = message.toTask();
      ProcessTask waiting;
      // A reply nobody waits for is dropped with its task.
      if (client->takePending(reply->id, waiting)) answer(*reply, waiting);
    }
  } catch (const OrraException& e) {
    failure = e.message();
  } catch (...) {
    failure = "Lost contact with Server";
  }
  client->stopTakingRequests();
  // Disconnected before any waiting task hears of the end: one woken by it
  // may ask for a helper at once, and must not be handed this client again.
  client->disconnect();
  client->failAllPending(TASK_FAILED, failure);
}
