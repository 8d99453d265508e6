// The reference decoder's run of the decoder comparison test, on its own thread.
#include "videotools/flat/JMDecodeThread.h"

#include "videotools/flat/FlatCalls.h"

void JMDecodeThread::execute() { flat::decodeWithReference(inputName, outputName, nullptr); }
