// The reference decoder's run of the decoder comparison test, on its own thread.
#include "videotools/flat/JMDecodeThread.h"

#include "videotools/flat/VDFlatInterface.h"

void JMDecodeThread::execute() { referenceDecodeToYUV(inputName, outputName, nullptr); }
