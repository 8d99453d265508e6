#pragma once

#include "videotools/core/VDContainer.h"
#include "videotools/core/VDLogger.h"

class VDAnalyser;
class VDByteStream;
class VDByteStreamOut;
class VDCodecDesc;
class VDMultiStream;
class VDStreamProcessor;
class QTIPacketQueue;

// Every factory returns a new object that the caller owns and deletes through
// its virtual destructor. A refused type is a VDException with the factory's
// fixed text; nothing is allocated before it is thrown.

// The container type of a file from the extension after its last '.' (without
// regard to case): VDContainerTypeMTS, VDContainerTypeQT or VDContainerTypeOther.
int getFileType(const char* name);

// An uninitialised demultiplexer over the input: run initialise() before
// asking it for streams.
VDMultiStream* createMultiStream(int containerType, VDByteStream* input, VDLogger* logger);

// The processor that fills the description from the stream (H.264 into a
// video description, AC-3 or LPCM into an audio one); null for other codecs.
VDStreamProcessor* createInfoProcessor(int codec, VDContainer* container, VDCodecDesc* description,
                                       VDLogger* logger);

// A new in-memory logger of the given capacity, owned by the caller. Making a
// logger for a new job clears the process-wide user abort.
VDStringLogger* createStringLogger(unsigned int capacity);

// The diagnostic analyser of a container type.
VDAnalyser* createAnalyser(int containerType, VDByteStream* input, VDLogger* logger);

// The packetiser of the QuickTime import path; H.264 only.
VDStreamProcessor* createQTIProcessor(int codec, VDContainer* container, int videoStreamIndex,
                                      QTIPacketQueue* queue, VDLogger* logger);

// The processor that writes a stream of the codec to the output: a copy, an
// Annex B rewrite or a cut-off-aware writer, as the codec, the container, the
// extraction cut-off and the output's name ending decide.
VDStreamProcessor* createExtractionProcessor(int codec, VDContainer* container, VDByteStreamOut* output,
                                             VDLogger* logger);

// The output's name ends in ".wav" (case-sensitive).
bool isWavOutput(VDByteStreamOut* output);
