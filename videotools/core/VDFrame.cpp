// Frame defaults: raw data, size and copying refuse unless a subclass provides them.
#include "videotools/core/VDFrame.h"

#include "videotools/core/VDException.h"

void VDFrame::copyTo(VDFrame*) { throw VDException("Copy To Not Implemented"); }

unsigned char* VDFrame::getRawData() { throw VDException("VDFrame getRawData not implemented"); }

unsigned int VDFrame::getDataSize() { throw VDException("VDFrame getDataSize not implemented"); }
