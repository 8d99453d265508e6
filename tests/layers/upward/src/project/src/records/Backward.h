#pragma once

#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/import/ImportRun.h"
