// libFuzzer target for the disc file readers: every input is read as an
// index file, as a movie-object file, a play list, a clip information
// file (BDMV and BDAV kinds each) and as each maker payload; whatever
// reads is logged and serialized again. Only VDExceptions may come out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"

namespace {

class NullLogger : public VDLogger {
 public:
  void log(const char*) override {}
};

void serialize(BDBaseFile& file) {
  for (BDExtension& entry : file.extensions) {
    BDExtension copy = entry;
    copy.getPayload()->getData();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullLogger sink;
  g_globalLogger = &sink;
  const std::vector<unsigned char> bytes(data, data + size);
  VDFileManagerStd manager("/nonexistent");
  try {
    BDMV handler(&manager, &sink);
    handler.readIndexData(bytes);
    handler.logDetails();
    serialize(handler.index);
  } catch (const VDException&) {
  }
  try {
    BDMV handler(&manager, &sink);
    handler.readMovieObjectData(bytes);
    handler.logDetails();
    serialize(handler.movieObjects);
  } catch (const VDException&) {
  }
  try {
    BDMV handler(&manager, &sink);
    BDPlayList playList(1);
    handler.readPlayListData(bytes, playList);
    handler.playLists.push_back(playList);
    handler.logDetails();
    handler.playListBytes(handler.playLists.back());
  } catch (const VDException&) {
  }
  try {
    BDMV handler(&manager, &sink);
    BDClipInfo clipInfo(1);
    handler.readClipInfoData(bytes, clipInfo);
    handler.clipInfos.push_back(clipInfo);
    handler.logDetails();
    handler.clipInfoBytes(handler.clipInfos.back());
  } catch (const VDException&) {
  }
  try {
    BDAV handler(&manager, &sink);
    handler.readIndexData(bytes);
    BDAVPlayList playList(1);
    handler.readPlayListData(bytes, playList);
    handler.playLists.push_back(playList);
    BDAVClipInfo clipInfo(1);
    handler.readClipInfoData(bytes, clipInfo);
    handler.clipInfos.push_back(clipInfo);
    handler.logDetails();
    handler.indexBytes();
    handler.playListBytes(handler.playLists.back());
    handler.clipInfoBytes(handler.clipInfos.back());
  } catch (const VDException&) {
  }
  // The same bytes as each maker payload, after its tag.
  for (const char* tag : {"IDEX", "PLEX", "CLEX"}) {
    std::vector<unsigned char> payload(tag, tag + 4);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    BDExtension entry(0x1000, 0x0100, static_cast<int>(payload.size()), payload.data());
    DoLog logging(&sink);
    entry.getPayload()->logDetails(&logging);
    BDExtension copy = entry;
  }
  return 0;
}
