#pragma once

#include "videotools/core/Thread.h"

class OrraProcessClient;

// Reads one helper connection's replies and answers the requests waiting for
// them; when the connection ends, fails every request still pending. Owned
// and joined by its client.
class ClientReadThread : public Thread {
 public:
  explicit ClientReadThread(OrraProcessClient* client);
  ~ClientReadThread() override;

  void execute() override;

 private:
  OrraProcessClient* client;
};
