// Posters and filmstrips: which access units are picked (from ffprobe's frame
// list by the step rule), the picked pictures against the reference decoder,
// the JPEGs' size and pixels, names, failures and aborts.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "api/ProbeOracle.h"
#include "support/h264/ReferenceDecode.h"
#include "support/TestMedia.h"
#include "videotools/api/VDJpegImage.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/VDPicture.h"

namespace {

namespace fs = std::filesystem;

// Appends each logged text as a line, so a test can search the messages after a run.
class CollectingLogger : public VDLogger {
 public:
  void log(const char* text) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

// A clip's frames as ffprobe lists them (output order): picture type and
// decode-order number.
struct ProbedFrame {
  std::string type;
  int coded;
};

// Reads the oracle as raw text rather than as JSON. The regex needs pict_type directly followed by
// coded_picture_number in exactly that spacing. A file written differently yields an empty list,
// which the callers assert against. Matches come in file order, which is output order.
std::vector<ProbedFrame> probedFrames(const std::string& oracle) {
  std::vector<ProbedFrame> out;
  const std::string text = probeoracle::readText(testmedia::path(oracle));
  const std::regex frame("\"pict_type\": \"([IPB])\", \"coded_picture_number\": ([0-9]+)");
  for (std::sregex_iterator i(text.begin(), text.end(), frame), end; i != end; ++i)
    out.push_back({(*i)[1], std::stoi((*i)[2])});
  return out;
}

// The step rule, written out independently: access units numbered from 1,
// an image from the first intra picture at or past each target.
std::vector<long long> expectedUnits(const std::vector<bool>& intra, int step, int count) {
  // The targets stay multiples of step counted from 0, not from the picked unit. With step 50 and
  // intra units 1, 40, 60 and 110: 1 is taken and the target becomes 50, 40 is skipped, 60 is
  // taken and the target becomes 100, then 110 is taken. step must be at least 1 for the while
  // loop to end.
  std::vector<long long> out;
  long long target = 0;
  for (size_t k = 1; k <= intra.size(); ++k) {
    if (static_cast<long long>(k) < target || !intra[k - 1]) continue;
    out.push_back(static_cast<long long>(k));
    // A count of 0 or less sets no limit.
    if (count > 0 && static_cast<int>(out.size()) >= count) break;
    while (target <= static_cast<long long>(k)) target += step;
  }
  return out;
}

// unit is the number the generator passed to the observer. structure 0 marks a frame, any other
// value a field.
struct Picked {
  long long unit;
  int structure;
  std::vector<uint8_t> y, u, v;  // visible area, the picture's own rows
  int width, height;
  std::vector<uint8_t> coded;  // the whole sample buffer
  int codedWidth, codedHeight;
};

// coded keeps the whole 4:2:0 buffer (luma plus two quarter-size chroma planes) for expectedJpeg,
// and codedWidth and codedHeight keep the unpadded picture size. The cropped planes are copied
// separately.
Picked capture(const VDPicture& p, long long unit) {
  Picked c{unit, p.structure, {}, {}, {}, 0, 0, {}, p.width, p.height};
  c.coded.assign(p.samples, p.samples + p.lumaSize * 3 / 2);
  c.width = p.width - p.cropLeft - p.cropRight;
  // For a field, p.height counts one field's lines while the crop values count frame lines. A
  // 1920x544 field with cropBottom 8 gives frameHeight 1088, visible 1080, height 540 and top 0.
  const int frameHeight = p.structure ? 2 * p.height : p.height;
  const int visible = frameHeight - p.cropTop - p.cropBottom;
  const int div = p.structure ? 2 : 1;
  c.height = visible / div;
  const int top = p.cropTop / div;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) c.y.push_back(p.samples[(top + y) * p.width + p.cropLeft + x]);
  for (int y = 0; y < c.height / 2; ++y)
    for (int x = 0; x < c.width / 2; ++x) {
      // Chroma has half the stride and half the crop offsets. Cb starts at lumaSize and Cr starts
      // at crOffset.
      const int at = (top / 2 + y) * (p.width / 2) + p.cropLeft / 2 + x;
      c.u.push_back(p.samples[p.lumaSize + at]);
      c.v.push_back(p.samples[p.crOffset + at]);
    }
  return c;
}

// The picture equals the reference frame (a field: the frame's rows of its parity).
void expectEqualsReference(const Picked& pic, const h264test::YuvFrame& ref, const std::string& what) {
  // Picture row y maps to reference row y*step+parity. structure 1 takes the odd rows, other field
  // values the even rows, and frames every row. For example, row 3 of a structure-1 field is
  // reference row 7. Differences are counted rather than asserted one by one, so a failure reports
  // the total.
  const int parity = pic.structure == 1 ? 1 : 0;
  const int step = pic.structure ? 2 : 1;
  ASSERT_EQ(pic.width, ref.width) << what;
  // A field must hold half of the reference frame's lines.
  ASSERT_EQ(pic.height * step, ref.height) << what;
  int differing = 0;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      differing += pic.y[y * pic.width + x] != ref.y[(y * step + parity) * ref.width + x];
  for (int y = 0; y < pic.height / 2; ++y)
    for (int x = 0; x < pic.width / 2; ++x) {
      // Chroma rows interleave the same way inside the half-height chroma plane.
      const int r = (y * step + parity) * (ref.width / 2) + x;
      differing += pic.u[y * (pic.width / 2) + x] != ref.u[r];
      differing += pic.v[y * (pic.width / 2) + x] != ref.v[r];
    }
  EXPECT_EQ(differing, 0) << what;
}

struct LoadedJpeg {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

// Returns zero size and no pixels when FreeImage cannot load the file, so the size assertions fail
// instead of crashing.
LoadedJpeg loadJpeg(const std::string& path) {
  LoadedJpeg out;
  FIBITMAP* b = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  if (!b) return out;
  // After conversion each pixel takes 3 bytes, and the FI_RGBA_* indexes give FreeImage's channel
  // order.
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(b);
  FreeImage_Unload(b);
  out.width = static_cast<int>(FreeImage_GetWidth(rgb));
  out.height = static_cast<int>(FreeImage_GetHeight(rgb));
  for (int y = 0; y < out.height; ++y) {
    // FreeImage stores scan lines bottom first, so line height-1-y is row y counted from the top.
    const BYTE* line = FreeImage_GetScanLine(rgb, out.height - 1 - y);
    for (int x = 0; x < out.width; ++x) {
      out.rgb.push_back(line[3 * x + FI_RGBA_RED]);
      out.rgb.push_back(line[3 * x + FI_RGBA_GREEN]);
      out.rgb.push_back(line[3 * x + FI_RGBA_BLUE]);
    }
  }
  FreeImage_Unload(rgb);
  return out;
}

// The same point sampling written independently, through the colour
// equations (checked on their own), encoded by FreeImage with its defaults:
// the JPEG must be this one byte for byte.
std::vector<uint8_t> expectedJpeg(const Picked& pic, int outW, int outH, const std::string& path) {
  const int w = pic.codedWidth, h = pic.codedHeight;
  // Coded heights of 1088 and 544 are sampled over 1080 and 540 lines; any other height is used
  // whole.
  const int sourceH = h == 1088 ? 1080 : h == 544 ? 540 : h;
  const uint8_t* cb = pic.coded.data() + w * h;
  const uint8_t* cr = cb + w * h / 4;
  FIBITMAP* b = FreeImage_Allocate(outW, outH, 24, 0, 0, 0);
  for (int y = 0; y < outH; ++y) {
    // Each position is the nearest sample: with w 320 and outW 90, x 89 gives floor(316.4+0.5) =
    // 316. The clamp matters when the output is larger than the source.
    const int sy = std::min(static_cast<int>(std::floor(double(sourceH) / outH * y + 0.5)), h - 1);
    // Rows are written bottom-up so the saved image is upright.
    BYTE* line = FreeImage_GetScanLine(b, outH - 1 - y);
    for (int x = 0; x < outW; ++x) {
      const int sx = std::min(static_cast<int>(std::floor(double(w) / outW * x + 0.5)), w - 1);
      unsigned char rgb[3];
      // Chroma is read at half the luma coordinates, because the planes are 4:2:0.
      VDJpegImage::yuvToRGB(pic.coded[sy * w + sx], cb[(sy / 2) * (w / 2) + sx / 2], cr[(sy / 2) * (w / 2) + sx / 2],
                            rgb);
      line[3 * x + FI_RGBA_RED] = rgb[0];
      line[3 * x + FI_RGBA_GREEN] = rgb[1];
      line[3 * x + FI_RGBA_BLUE] = rgb[2];
    }
  }
  // Saves with flags 0 and reads the bytes back. The same path is overwritten on each call.
  FreeImage_Save(FIF_JPEG, b, path.c_str(), 0);
  FreeImage_Unload(b);
  return testmedia::readFile(path);
}

struct IntraRun {
  int written = 0;
  std::vector<Picked> pictures;
};

// interval and count must be set before generateIntra. The observer fills r through a reference
// while the local generator runs, and the return value is the number of JPEGs written.
IntraRun runIntra(const std::string& clip, const std::string& image, int width, int height, int interval, int count,
             VDLogger* logger = nullptr) {
  VDFileStream in(testmedia::path(clip).c_str(), false);
  in.open();
  VDThumbnailH264 t(&in, nullptr, logger);
  t.interval = interval;
  t.count = count;
  IntraRun r;
  // The observer also sees pictures whose JPEG could not be written (see
  // UnwritableFolderIsNotCounted).
  t.pictureObserver = [&](const VDPicture& p, long long unit) { r.pictures.push_back(capture(p, unit)); };
  r.written = t.generateIntra(image.c_str(), width, height);
  in.close();
  return r;
}

}  // namespace

TEST(Thumbnail, StepAndNamingRules) {
  // Arguments are frame rate, field coding and interval in ms. 2000 ms at 25 fps is 50 pictures,
  // and field coding doubles that to 100.
  EXPECT_EQ(VDThumbnailH264::stepOf(25.0, false, 2000), 50);
  EXPECT_EQ(VDThumbnailH264::stepOf(25.0, true, 2000), 100);
  // 29.97 pictures in 1000 ms gives 29, so the result is rounded down.
  EXPECT_EQ(VDThumbnailH264::stepOf(30000.0 / 1001, false, 1000), 29);
  EXPECT_EQ(VDThumbnailH264::stepOf(25.0, false, 0), 1);
  EXPECT_EQ(VDThumbnailH264::stepOf(25.0, false, -5), 1);
  // Intervals of zero or less, intervals under one frame (39 ms at 25 fps) and a zero frame rate
  // all give 1.
  EXPECT_EQ(VDThumbnailH264::stepOf(25.0, false, 39), 1);
  EXPECT_EQ(VDThumbnailH264::stepOf(0.0, true, 2000), 1);

  // The number goes after an underscore before the extension. A dot in a folder name is not taken
  // as the extension. When padded is set, numbers are right-aligned in two characters (0 becomes "
  // 0"), and longer numbers are written in full.
  const struct {
    const char* name;
    int number;
    bool padded;
    const char* want;
  } names[] = {
      {"/c/12.jpg", 1, false, "/c/12_1.jpg"},
      {"/c/12.jpg", 50, false, "/c/12_50.jpg"},
      {"/Users/a.b/c/12.jpg", 1, false, "/Users/a.b/c/12_1.jpg"},
      {"name", 1, false, "name_1.name"},
      {"/a.b/name", 2, false, "/a.b/name_2.name"},
      {"/c/12.jpg", 0, true, "/c/12_ 0.jpg"},
      {"/c/12.jpg", 30, true, "/c/12_30.jpg"},
      {"/c/12.jpg", 120, true, "/c/12_120.jpg"},
  };
  for (const auto& n : names) EXPECT_EQ(VDThumbnailH264::imageName(n.name, n.number, n.padded), n.want) << n.name;
}

TEST(Thumbnail, ColourEquations) {
  const struct {
    int y, cb, cr, r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0}, {128, 128, 128, 130, 130, 130}, {235, 128, 128, 255, 255, 254},
               {81, 90, 240, 254, 0, 0}, {0, 0, 0, 0, 135, 0}, {255, 255, 255, 255, 125, 255}};
  for (const auto& c : cases) {
    unsigned char rgb[3];
    VDJpegImage::yuvToRGB(c.y, c.cb, c.cr, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(rgb[1], c.g) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(rgb[2], c.b) << c.y << "," << c.cb << "," << c.cr;
  }
}

// The bitmap before JPEG coding: sizes, the cut of 1088 / 544 lines, the
// nearest-sample positions, the upright row order and the clamp at the edge.
TEST(Thumbnail, BitmapSamplingRules) {
  auto make = [](int w, int h) {
    // Luma varies with both x and y, and chroma with the byte index, so a sample taken from the
    // wrong position shows up as a wrong colour.
    std::vector<unsigned char> yuv(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) yuv[size_t(y) * w + x] = static_cast<unsigned char>((x * 7 + y * 13) & 0xFF);
    for (size_t i = size_t(w) * h; i < yuv.size(); ++i) yuv[i] = static_cast<unsigned char>(i * 31 & 0xFF);
    return std::make_unique<VDPicture>(w, h, yuv.data());
  };
  // w and h of -1 ask for full size. About a 41 by 37 grid of points is checked rather than every
  // pixel.
  auto check = [](VDPicture* pic, int w, int h, int wantW, int wantH) {
    VDJpegImage image(pic, w, h);
    ASSERT_TRUE(image.isAllocated());
    FIBITMAP* b = image.getBitmap();
    ASSERT_EQ(int(FreeImage_GetWidth(b)), wantW);
    ASSERT_EQ(int(FreeImage_GetHeight(b)), wantH);
    const int pw = int(pic->getWidth());
    // The cut matches expectedJpeg: 1088 and 544 lines are sampled over 1080 and 540.
    const int sourceH = pic->height == 1088 ? 1080 : pic->height == 544 ? 540 : pic->height;
    for (int y = 0; y < wantH; y += std::max(1, wantH / 37))
      for (int x = 0; x < wantW; x += std::max(1, wantW / 41)) {
        const int sx = std::min(int(double(pw) / wantW * x + 0.5), pw - 1);
        const int sy = std::min(int(double(sourceH) / wantH * y + 0.5), pic->height - 1);
        unsigned char rgb[3];
        VDJpegImage::yuvToRGB(pic->samples[sy * pw + sx], pic->samples[pic->lumaSize + (sy / 2) * (pw / 2) + sx / 2],
                              pic->samples[pic->crOffset + (sy / 2) * (pw / 2) + sx / 2], rgb);
        RGBQUAD got;
        // FreeImage_GetPixelColor counts y from the bottom, hence the flip.
        FreeImage_GetPixelColor(b, x, wantH - 1 - y, &got);
        ASSERT_EQ(got.rgbRed, rgb[0]) << x << "," << y;
        ASSERT_EQ(got.rgbGreen, rgb[1]) << x << "," << y;
        ASSERT_EQ(got.rgbBlue, rgb[2]) << x << "," << y;
      }
  };
  auto hd = make(1920, 1088);
  // Full size of a 1920x1088 buffer is 1920x1080, the cut lines dropped.
  check(hd.get(), -1, -1, 1920, 1080);
  check(hd.get(), 270, 152, 270, 152);
  auto anamorphic = make(1440, 1088);
  check(anamorphic.get(), 270, 152, 270, 152);
  auto field = make(960, 544);
  // A 544-line buffer yields 540 lines at full size.
  check(field.get(), -1, -1, 960, 540);
  auto hd720 = make(1280, 720);
  check(hd720.get(), -1, -1, 1280, 720);
  // Larger than the picture: positions clamp to the last column and row.
  auto small = make(176, 144);
  // At x 399, 176/400*399+0.5 is about 176.06, which clamps to column 175.
  check(small.get(), 400, 300, 400, 300);
  // A buffer whose width is not a whole number of macroblocks.
  auto odd = make(200, 100);
  check(odd.get(), -1, -1, 200, 100);
}

// A JPEG lands only under its own name: links planted where the writer once
// put its temporary file (name, pid, counter) and at the final name point
// outside, and a file of someone else sits under one such name; none of them
// is written through and no temporary is left.
TEST(Thumbnail, JpegWritesThroughNoPlantedName) {
  // The planted names are target.pid.N.tmp for N from 0 to 63, all links to victim. Name 64 is a
  // regular file, and the target itself is a link to finalVictim.
  const std::string folder = testmedia::tempDir("jpeg-planted");
  const std::string outside = testmedia::tempDir("jpeg-outside");
  auto put = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  auto get = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string victim = outside + "/victim", finalVictim = outside + "/final-victim";
  put(victim, "not yours");
  put(finalVictim, "not yours either");
  const std::string target = folder + "/frame_1.jpg";
  const std::string predictable = target + "." + std::to_string(::getpid()) + ".";
  for (int i = 0; i < 64; ++i) fs::create_symlink(victim, predictable + std::to_string(i) + ".tmp");
  put(predictable + "64.tmp", "someone else's");
  fs::create_symlink(finalVictim, target);

  // One row is coloured so the image is not blank.
  VDJpegImage image(32, 16);
  for (unsigned x = 0; x < 32; ++x) image.setPixel(x, 3, 200, 10, 10);
  ASSERT_TRUE(image.saveJPEG(target.c_str()));

  EXPECT_EQ(get(victim), "not yours");
  EXPECT_EQ(get(finalVictim), "not yours either");
  EXPECT_EQ(get(predictable + "64.tmp"), "someone else's");
  // outside still holds only victim and final-victim, so nothing was created there.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
  // The link at the final name was replaced by a file, not written through.
  ASSERT_FALSE(fs::is_symlink(target));
  FIBITMAP* back = FreeImage_Load(FIF_JPEG, target.c_str(), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(back), 32u);
  EXPECT_EQ(FreeImage_GetHeight(back), 16u);
  FreeImage_Unload(back);
  // Only what was planted and the JPEG: 64 links, the stranger's file, the frame.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 66);
  fs::remove_all(folder);
  fs::remove_all(outside);
}

// The generator's picks against ffprobe's key frames by the step rule, each
// picked picture against the reference decode, each JPEG's size and pixels.
TEST(Thumbnail, FilmstripPicksAndPictures) {
  // fields marks a clip whose frames are each two access units. interval is in ms, and a count of
  // 0 sets no limit.
  const struct {
    const char* clip;
    const char* oracle;
    bool fields;
    int interval, count;
  } cases[] = {
      {"h264/cavlc_ip_320x240.264", "h264/cavlc_ip_320x240.ffprobe.json", false, 200, 0},
      {"h264/cabac_8x8_ip_320x240.264", "h264/cabac_8x8_ip_320x240.ffprobe.json", false, 120, 50},
      {"h264/cqmfile_ip_cabac_320x240.264", "h264/cqmfile_ip_cabac_320x240.ffprobe.json", false, 40, 0},
      {"h264/scenecut_i_176x144.264", "h264/scenecut_i_176x144.ffprobe.json", false, 40, 50},
      {"h264/intra_cabac_slices4_640x360.264", "h264/intra_cabac_slices4_640x360.ffprobe.json", false, 80, 0},
      {"h264/intra_cavlc_qp45_640x360.264", "h264/intra_cavlc_qp45_640x360.ffprobe.json", false, 40, 4},
      {"fields/paff_cavlc_ip.264", "fields/paff_cavlc_ip.ffprobe.json", true, 40, 0},
      {"fields/paff_small_multislice.264", "fields/paff_small_multislice.ffprobe.json", true, 80, 0},
      // 240 ms is 12 fields: the intra field at unit 11 is passed over (6 frames would take it).
      {"fields/paff_small_multislice.264", "fields/paff_small_multislice.ffprobe.json", true, 240, 0},
  };
  const std::string dir = testmedia::tempDir("filmstrip");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    const std::vector<ProbedFrame> frames = probedFrames(c.oracle);
    ASSERT_FALSE(frames.empty());
    // Access units in decode order, a field clip's frame being two of them
    // (an intra frame's first field is its intra picture); and the output
    // position of each decoded frame.
    const int perFrame = c.fields ? 2 : 1;
    std::vector<bool> intra(frames.size() * perFrame, false);
    std::vector<size_t> outputOf(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      // A coded number outside the list would index past intra and outputOf.
      ASSERT_LT(static_cast<size_t>(frames[i].coded), frames.size());
      // Decode-order frame n becomes access unit n*perFrame (zero-based), so only a field frame's
      // first field can be intra and its second stays false.
      intra[static_cast<size_t>(frames[i].coded) * perFrame] = frames[i].type == "I";
      outputOf[static_cast<size_t>(frames[i].coded)] = i;
    }
    const double fps = 25.0 * (c.fields ? 2 : 1);  // the clips' timing: 25 frames, 50 fields a second
    // stepOf receives the frame rate, 25, and the fields flag. For 240 ms that gives 12 units, so
    // targets run 0, 12, 24 and so on.
    const int step = VDThumbnailH264::stepOf(fps / perFrame, c.fields, c.interval);
    const std::vector<long long> wantUnits = expectedUnits(intra, step, c.count);
    ASSERT_FALSE(wantUnits.empty());
    // These pin the two field cases, so a change in the step rule fails by name here.
    if (c.interval == 240) {
      EXPECT_EQ(wantUnits, (std::vector<long long>{1}));
    }
    if (c.interval == 80 && c.fields) {
      EXPECT_EQ(wantUnits, (std::vector<long long>{1, 11}));
    }

    const std::string image = dir + "/strip.jpg";
    // Every image is asked at 90x60, so each JPEG must come back at that size.
    const IntraRun run = runIntra(c.clip, image, 90, 60, c.interval, c.count);
    ASSERT_EQ(run.written, static_cast<int>(wantUnits.size()));
    ASSERT_EQ(run.pictures.size(), wantUnits.size());
    const std::vector<h264test::YuvFrame> reference = h264test::referenceDecode(testmedia::path(c.clip));
    for (size_t i = 0; i < wantUnits.size(); ++i) {
      EXPECT_EQ(run.pictures[i].unit, wantUnits[i]) << "image " << i + 1;
      // Units are 1-based. Field unit 11 gives (11-1)/2 = 5, decode-order frame 5, and outputOf
      // turns that into the position in the reference decode.
      const size_t frame = outputOf[static_cast<size_t>(wantUnits[i] - 1) / perFrame];
      ASSERT_LT(frame, reference.size());
      expectEqualsReference(run.pictures[i], reference[frame], "image " + std::to_string(i + 1));
      // Filmstrip images are numbered from 1 without padding, such as strip_1.jpg.
      const std::string file = VDThumbnailH264::imageName(image, static_cast<int>(i) + 1, false);
      const LoadedJpeg jpeg = loadJpeg(file);
      ASSERT_EQ(jpeg.width, 90) << file;
      ASSERT_EQ(jpeg.height, 60) << file;
      // The expected JPEG is built from the picture the generator handed over, not from the
      // reference frame.
      const std::vector<uint8_t> want = expectedJpeg(run.pictures[i], 90, 60, dir + "/expected.jpg");
      EXPECT_TRUE(want == testmedia::readFile(file)) << file;
    }
    // No image exists past the last expected number.
    EXPECT_FALSE(fs::exists(VDThumbnailH264::imageName(image, static_cast<int>(wantUnits.size()) + 1, false)));
    // The folder is cleared between cases so one case's files cannot satisfy the next.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
  }
  fs::remove_all(dir);
}

// A poster (interval 0, count 1) through the reader: the first intra picture,
// written to the name itself, at 270 x 152.
TEST(ThumbnailThreaded, PosterThroughTheReader) {
  const std::string dir = testmedia::tempDir("poster");
  for (const char* clip : {"ts/avchd/avchd-1080p25-lpcm-2ch.m2ts", "ts/m2ts_1440x1080_sar4x3_ac3_stereo.m2ts",
                           "movies/mov_640x360_ipb_pcm_s16le.mov", "fields/paff_bff.m2ts"}) {
    SCOPED_TRACE(clip);
    const std::string image = dir + "/12.jpg";
    VideoReader reader(testmedia::path(clip).c_str(), false, nullptr);
    // The arguments after the size are interval 0, count 1 and intra true. The result is the
    // number of images written.
    EXPECT_EQ(reader.getThumbnail(image.c_str(), 270, 152, 0, 1, true), 1);
    const LoadedJpeg jpeg = loadJpeg(image);
    EXPECT_EQ(jpeg.width, 270);
    EXPECT_EQ(jpeg.height, 152);
    // A single poster takes the name itself, with no number added.
    EXPECT_FALSE(fs::exists(dir + "/12_1.jpg"));
    fs::remove(image);
    // Full size: the picture's width and visible height.
    EXPECT_EQ(reader.getThumbnail(image.c_str(), -1, -1, 0, 1, true), 1);
    const LoadedJpeg full = loadJpeg(image);
    EXPECT_GT(full.width, 0);
    fs::remove(image);
  }
  // Nothing but the JPEGs is left behind.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

TEST(ThumbnailThreaded, SequentialGeneratorEveryNthPicture) {
  const std::string dir = testmedia::tempDir("sequential");
  const std::string clip = "h264/b_pyramid_cavlc_320x240.264";
  const std::vector<h264test::YuvFrame> reference = h264test::referenceDecode(testmedia::path(clip));
  VDFileStream in(testmedia::path(clip).c_str(), false);
  in.open();
  VDThumbnailH264 t(&in, nullptr, nullptr);
  // With interval 7 and count 3, the sequential generator picks pictures 0, 7 and 14, numbered
  // from 0 unlike the intra units. That number indexes the reference decode directly.
  t.interval = 7;
  t.count = 3;
  std::vector<Picked> seen;
  t.pictureObserver = [&](const VDPicture& p, long long index) { seen.push_back(capture(p, index)); };
  const std::string image = dir + "/s.jpg";
  EXPECT_EQ(t.generateSequential(image.c_str(), -1, -1), 3);
  in.close();
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].unit, 7 * i);
    expectEqualsReference(seen[i], reference[size_t(7 * i)], "picture " + std::to_string(7 * i));
  }
  // Sequential names are padded to two characters: " 0", " 7", "14".
  EXPECT_TRUE(fs::exists(dir + "/s_ 0.jpg"));
  EXPECT_TRUE(fs::exists(dir + "/s_ 7.jpg"));
  EXPECT_TRUE(fs::exists(dir + "/s_14.jpg"));
  // Size -1 gives the clip's full width, 320.
  EXPECT_EQ(loadJpeg(dir + "/s_14.jpg").width, 320);

  // Interval 0 is taken as 1, with the image written to the name itself.
  VDFileStream again(testmedia::path(clip).c_str(), false);
  again.open();
  VDThumbnailH264 one(&again, nullptr, nullptr);
  one.interval = 0;
  one.count = 1;
  EXPECT_EQ(one.generateSequential(image.c_str(), 32, 24), 1);
  again.close();
  EXPECT_EQ(loadJpeg(image).width, 32);
  fs::remove_all(dir);
}

TEST(Thumbnail, UnwritableFolderIsNotCounted) {
  CollectingLogger log;
  // Count 3 is asked for, yet six pictures reach the observer. Failed writes do not count toward
  // the limit, so the generator keeps going.
  const IntraRun run = runIntra("h264/intra_cavlc_qp45_640x360.264", "/nonexistent-folder/x.jpg", 64, 36, 40, 3, &log);
  EXPECT_EQ(run.written, 0);
  EXPECT_EQ(run.pictures.size(), 6u);  // every picture tried, none written
  // The failure is logged under the numbered name, and the summary line is still logged.
  EXPECT_NE(log.lines.find("Cannot write image /nonexistent-folder/x_1.jpg"), std::string::npos);
  EXPECT_NE(log.lines.find("Thumbnail Total"), std::string::npos);
}

TEST(Thumbnail, AbortEndsTheIntraGeneratorWithWhatIsWritten) {
  const std::string dir = testmedia::tempDir("abort");
  CollectingLogger log;
  // The abort is set before the run starts. With count 0 (no limit) nothing is written and no file
  // is created.
  log.setUserAbort(true);
  const IntraRun run = runIntra("h264/intra_cavlc_qp45_640x360.264", dir + "/a.jpg", 64, 36, 40, 0, &log);
  EXPECT_EQ(run.written, 0);
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// Damaged and refused clips end in an error text or in fewer images, never a crash.
TEST(ThumbnailThreaded, DamagedClips) {
  const std::string dir = testmedia::tempDir("damaged");
  for (const char* clip : {"ts/damaged_truncated.m2ts", "ts/damaged_sync.m2ts",
                           "ts/m2ts_1920x1080i_2997_mbaff_ac3_5.1.m2ts", "fields/mbaff_refusal.m2ts"}) {
    // Each clip is run through both the intra and the sequential generator.
    for (bool intra : {true, false}) {
      VideoReader reader(testmedia::path(clip).c_str(), false, nullptr);
      const std::string image = dir + "/d.jpg";
      try {
        // Either at most the asked 5 images come back, or a VDException with text is thrown. Both
        // outcomes pass.
        const int n = reader.getThumbnail(image.c_str(), 90, 60, 40, 5, intra);
        EXPECT_LE(n, 5) << clip;
      } catch (const VDException& e) {
        EXPECT_GT(std::strlen(e.getText()), 0u) << clip;
      }
    }
  }
  const std::string missing = dir + "/none.m2ts";
  VideoReader reader(missing.c_str(), false, nullptr);
  // A missing clip fails when thumbnails are asked for, not when the reader is constructed.
  EXPECT_THROW(reader.getThumbnail((dir + "/x.jpg").c_str(), 90, 60, 0, 1, true), VDException);
  fs::remove_all(dir);
}

TEST(Thumbnail, RawYuvOfAnAnnexBFile) {
  const std::string dir = testmedia::tempDir("rawyuv");
  const std::string out = dir + "/o.yuv";
  // No stream is given, because writeRawYUV opens the Annex B file by its path.
  VDThumbnailH264 t(nullptr, nullptr, nullptr);
  t.writeRawYUV(testmedia::path("h264/cavlc_ip_320x240.264").c_str(), out.c_str());
  // 240 lines: bounded by the picture, not the fixed 540.
  const std::vector<uint8_t> bytes = testmedia::readFile(out);
  // 20 frames of 320x240 4:2:0 is 20*115200 = 2304000 bytes.
  EXPECT_EQ(bytes.size(), 20u * 320 * 240 * 3 / 2);
  const std::vector<h264test::YuvFrame> reference = h264test::referenceDecode(testmedia::path("h264/cavlc_ip_320x240.264"));
  const std::vector<uint8_t> first = reference[0].bytes();
  // The file starts with the reference decoder's first frame, byte for byte.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
  fs::remove_all(dir);
}
