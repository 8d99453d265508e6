#pragma once

#include "videotools/bd/VideoFormatHandlerRef.h"
#include "videotools/core/VDLogger.h"

// Flat functions of the disc handlers. Those returning int give 1 on success
// and 0 on failure, with the message in the flat interface's last-error text
// (getLastError), which success leaves unchanged.

// A BDMV handler over the root folder, with its own file manager; the logger
// may be null. Failures raise.
VideoFormatHandlerRef* formatHandlerCreateBDMV(const char* root, VDLogger* logger);
// The same for a BDAV tree.
VideoFormatHandlerRef* formatHandlerCreateBDAV(const char* root, VDLogger* logger);
int formatHandlerReadInfo(VideoFormatHandlerRef* handle);
int formatHandlerWriteInfo(VideoFormatHandlerRef* handle);
// Replaces (and deletes) the handler's file manager by one on the new root.
int formatHandlerSetRoot(VideoFormatHandlerRef* handle, const char* root);
int formatHandlerAddClip(VideoFormatHandlerRef* handle, const char* path, bool move);
// Deletes the file manager, then the handler; the handle itself stays the caller's.
void formatHandlerDelete(VideoFormatHandlerRef* handle);
// The same release under the factory's name; a null reference is nothing to do.
void destroyFormatHandler(VideoFormatHandlerRef* reference);
