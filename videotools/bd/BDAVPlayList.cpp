// A BDAV play list record and its file name.
#include "videotools/bd/BDAVPlayList.h"

#include "videotools/bd/BDPlayList.h"

BDAVPlayList::BDAVPlayList(int n) : BDBaseFile("PLST", "0100"), number(n) { formatFileName(fileName, number, "rpls"); }

BDAVPlayList::BDAVPlayList(const char* path) : number(getFileNumber(path)) {
  formatFileName(fileName, number, "rpls");
}
