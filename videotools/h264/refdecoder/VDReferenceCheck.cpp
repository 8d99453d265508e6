// Compares the two decoders' blocks picture by picture and logs every difference with both blocks.
#include "videotools/h264/refdecoder/VDReferenceCheck.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"

namespace {

// The tolerance is the largest allowed difference per sample between the two blocks.
struct BlockKind {
  const char* category;
  const char* display;
  int tolerance;
};

// Indexed by block type; an exact match is required only for scaling lists and reference lists.
const BlockKind kKinds[VDReferenceCheck::kTypes] = {
    {"MACROBLOCK", "Predeblock Luma", 5},   {"MACROBLOCK", "Predeblock Cb", 1},
    {"MACROBLOCK", "Predeblock Cr", 1},     {"MACROBLOCK", "Deblocked Luma", 100},
    {"MACROBLOCK", "Deblocked Cb", 100},    {"MACROBLOCK", "Deblocked Cr", 100},
    {"SCALINGLIST", "ScalingList", 0},      {"REFERENCELIST", "Reference List", 0}};

bool validType(int type) { return type >= 0 && type < VDReferenceCheck::kTypes; }

// Falls back to /tmp when the system temp directory cannot be found.
std::string defaultLogPath() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  if (error) dir = "/tmp";
  return (dir / "compare.txt").string();
}

}  // namespace

VDReferenceCheck g_referenceCheck;

void refCheckStartPicture(int source, int picture) { g_referenceCheck.startPicture(source, picture); }

// The second argument is passed on, and addBlock ignores it.
bool refCheckAddBlock(int source, int unused, RefBlock* block) {
  return g_referenceCheck.addBlock(source, unused, block);
}

VDReferenceCheck::VDReferenceCheck() : logPath(defaultLogPath()) {}

// Queued blocks are owned by the check, so any left unpaired are freed here.
VDReferenceCheck::~VDReferenceCheck() {
  if (logFile) std::fclose(logFile);
  for (std::deque<RefBlock*>& list : pending)
    for (RefBlock* b : list) delete b;
}

const char* VDReferenceCheck::categoryText(int type) { return validType(type) ? kKinds[type].category : "UNKNOWN"; }
const char* VDReferenceCheck::displayText(int type) { return validType(type) ? kKinds[type].display : "Unknown"; }
int VDReferenceCheck::tolerance(int type) { return validType(type) ? kKinds[type].tolerance : 0; }

// Waiters in startPicture are woken, so turning the check off releases any source that is waiting.
void VDReferenceCheck::setEnabled(bool on) {
  std::lock_guard<Mutex> held(lock);
  enabled = on;
  pictureStarted.notify_all();
}

// The next log reopens the file at the new path with "w", emptying it.
void VDReferenceCheck::setLogPath(const std::string& path) {
  std::lock_guard<Mutex> held(lock);
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
  logPath = path;
}

// The file opens on first use. Text longer than kLineSize - 1 is cut, and open or write failures
// throw. Callers hold `lock` while logging.
void VDReferenceCheck::log(const char* format, ...) {
  char text[VDLogging::kLineSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (logFile == nullptr) {
    logFile = std::fopen(logPath.c_str(), "w");
    if (logFile == nullptr) throw VDException("Cannot open comparison log");
  }
  if (std::fputs(text, logFile) < 0) throw VDException("Cannot write comparison log");
}

void VDReferenceCheck::flush() {
  if (logFile && std::fflush(logFile) != 0) throw VDException("Cannot write comparison log");
}

void VDReferenceCheck::reportExtra(int type) { log("Extra Blocks Found %s\n", displayText(type)); }

// Source 0 is the reference and source 1 is the decoder under test. The first to announce a
// picture waits; the second, finding the same number, starts the picture and wakes it. Source 0
// announcing 5 waits until source 1 announces 5.
void VDReferenceCheck::startPicture(int source, int picture) {
  if (!enabled || (source != 0 && source != 1)) return;
  std::unique_lock<Mutex> held(lock);
  current[source] = picture;
  if (current[1 - source] != picture) {
    // Wait for this start, not for equal announcements: the other source may already have
    // announced its next picture by the time this one wakes.
    const unsigned long long waitingFor = startCount + 1;
    // The timed wait re-checks `enabled` and g_userAbort every kWaitMs.
    while (enabled && !g_userAbort && startCount < waitingFor)
      pictureStarted.wait_for(held, std::chrono::milliseconds(kWaitMs));
    return;
  }
  // Blocks still queued belong to the previous picture and found no partner. Each non-empty list
  // is reported once, per type and source, and then dropped.
  for (int type = 0; type < kTypes; ++type) {
    for (int s = 0; s < 2; ++s) {
      std::deque<RefBlock*>& list = pending[s * kTypes + type];
      if (list.empty()) continue;
      reportExtra(type);
      for (RefBlock* b : list) delete b;
      list.clear();
    }
  }
  // Later difference reports name this picture.
  started[0] = started[1] = picture;
  ++startCount;
  log("Starting Picture %i\n", picture);
  flush();
  pictureStarted.notify_all();
}

// Ownership passes here on every path except a null block. When disabled, the block is freed and
// counts as a match.
bool VDReferenceCheck::addBlock(int source, int, RefBlock* block) {
  if (!enabled) {
    delete block;
    return true;
  }
  if (block == nullptr) return false;
  if ((source != 0 && source != 1) || !validType(block->type)) {
    delete block;
    return false;
  }
  std::lock_guard<Mutex> held(lock);
  // Blocks are paired first in, first out within each type, so both sources must send a type's
  // blocks in the same order.
  pending[source * kTypes + block->type].push_back(block);
  bool ok = true;
  for (int type = 0; type < kTypes; ++type) {
    std::deque<RefBlock*>& reference = pending[type];
    std::deque<RefBlock*>& mine = pending[kTypes + type];
    while (!reference.empty() && !mine.empty()) {
      // unique_ptr frees both blocks even if compareBlocks throws from log.
      std::unique_ptr<RefBlock> a(reference.front());
      reference.pop_front();
      std::unique_ptr<RefBlock> b(mine.front());
      mine.pop_front();
      // `ok` becomes false if any pair formed by this block differs.
      ok = compareBlocks(a.get(), b.get()) && ok;
    }
  }
  return ok;
}

bool VDReferenceCheck::compareBlocks(RefBlock* reference, RefBlock* mine) {
  // A header mismatch skips the sample loop and is reported as a difference.
  bool same = reference->type == mine->type && reference->macroblock == mine->macroblock &&
              reference->width == mine->width && reference->height == mine->height &&
              reference->sampleSize == mine->sampleSize;
  // With Predeblock Luma's tolerance of 5, samples 120 and 126 differ by 6 and fail the match.
  // Deblocked planes allow differences up to 100.
  const long long limit = tolerance(reference->type);
  for (int y = 0; same && y < reference->height; ++y)
    for (int x = 0; same && x < reference->width; ++x)
      same = std::llabs(static_cast<long long>(reference->getSample(x, y)) - mine->getSample(x, y)) <= limit;
  if (same) return true;
  // The picture number comes from the last startPicture.
  log("Source Differs to Reference in Picture %i, MacroBlock %i\n", started[0], reference->macroblock);
  dumpBlock("Reference", reference);
  dumpBlock("Me", mine);
  flush();
  return false;
}

void VDReferenceCheck::dumpBlock(const char* title, RefBlock* block) {
  log("%s\n", title);
  log("%s(%i) - %s (Samples=%i)\n", categoryText(block->type), block->macroblock, displayText(block->type),
      block->sampleSize);
  // One row per line, with each sample padded to three characters.
  for (int y = 0; y < block->height; ++y) {
    log("%2i: ", y);
    for (int x = 0; x < block->width; ++x) log("%3i ", static_cast<int>(block->getSample(x, y)));
    log("\n");
  }
  flush();
}
