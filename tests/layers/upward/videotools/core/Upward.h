// A core header that reaches up into the facade.
#pragma once
#include "videotools/core/VDLogger.h"
#include "videotools/api/VDFactory.h"
