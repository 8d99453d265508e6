// Tests: the QuickTime/MP4 demultiplexer's descriptions, chunks and streams against ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <regex>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/QTBoxBuilder.h"
#include "support/containers/QTOracle.h"
#include "videotools/containers/VDFilterQT.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluSPS.h"

namespace {

// Keeps the byte stream alive alongside the demultiplexer, which holds only its address. The
// stream is declared first, so it is destroyed after the demultiplexer.
struct Opened {
  std::unique_ptr<MemoryByteStream> stream;
  std::unique_ptr<VDMultiStreamQT> demux;
};

// Returns a demultiplexer that is already initialised; a file it refuses makes initialise throw
// out of this helper.
Opened open(const std::string& name) {
  Opened o;
  o.stream = std::make_unique<MemoryByteStream>(testmedia::readFile(testmedia::path("qt/" + name)));
  o.demux = std::make_unique<VDMultiStreamQT>(o.stream.get(), nullptr);
  o.demux->initialise();
  return o;
}

// Every delivered packet, in order: track id, file offset, bytes.
struct Delivered {
  uint32_t track;
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// Drains the demultiplexer, copying at most 500 bytes of each packet and trimming the buffer to
// the count getPacketData returns. Every packet is treated as a chunk so that its track id and
// offset can be read.
std::vector<Delivered> deliverAll(VDMultiStreamQT& demux) {
  std::vector<Delivered> out;
  while (VDPacket* raw = demux.readNextPacket()) {
    // The caller owns each returned packet; the unique_ptr frees it at the end of the iteration.
    std::unique_ptr<VDPacket> packet(raw);
    auto* chunk = static_cast<VDPacketChunk*>(raw);
    Delivered d{chunk->trackId, chunk->offset, std::vector<uint8_t>(500)};
    int n = demux.getPacketData(0, raw, 500, d.bytes.data());
    d.bytes.resize(n);
    out.push_back(std::move(d));
  }
  return out;
}

// Contiguous byte runs [start, end) of a set of ranges.
std::vector<std::pair<uint64_t, uint64_t>> runs(std::vector<std::pair<uint64_t, uint64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (auto& r : ranges) {
    if (r.first == r.second) continue;
    if (!out.empty() && out.back().second == r.first)
      out.back().second = r.second;
    else
      out.push_back(r);
  }
  return out;
}

// "30000/1001" gives 29.97...; the numerator and denominator are parsed as doubles.
double ratio(const std::string& text) {
  size_t slash = text.find('/');
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

const char* kClips[] = {"qt-sowt.mov", "qt-twos.mov", "qt-ima-ms.mov", "qt-pasp-90k.mov",
                        "qt-wide.mov", "qt-aac.mp4",  "qt-aac-mov.mov", "qt-1000.mp4"};

// "qt-aac.mp4" gives "qt/qt-aac", the common prefix of that clip's oracle files.
std::string stem(const std::string& name) { return "qt/" + name.substr(0, name.rfind('.')); }

}  // namespace

TEST(QTDemux, DescriptionsAgreeWithFfprobe) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    auto probe = qtoracle::flat(stem(name) + ".streams.txt");
    Opened o = open(name);
    VDMovieDesc movie;
    o.demux->getMovieDesc(movie);
    EXPECT_EQ(o.demux->getVideoStreamCount(), 1);
    EXPECT_EQ(movie.video.codecId, 1);
    EXPECT_EQ(movie.video.width, std::stoi(probe["streams.stream.0.width"]));
    EXPECT_EQ(movie.video.height, std::stoi(probe["streams.stream.0.height"]));
    EXPECT_DOUBLE_EQ(movie.video.fps, ratio(probe["streams.stream.0.r_frame_rate"]));
    EXPECT_NEAR(movie.video.duration, std::stod(probe["streams.stream.0.duration"]), 1e-6);
    // The movie duration only has to agree to within about a millisecond, whereas the stream
    // duration must agree to within 1e-6.
    EXPECT_NEAR(movie.duration, std::stod(probe["format.duration"]), 0.0011);
    EXPECT_EQ(movie.fileSize, std::stoull(probe["format.size"]));
    std::string sar = probe["streams.stream.0.sample_aspect_ratio"];
    // ffprobe writes "0:1" when no ratio is signalled, and in that case the demultiplexer must
    // report 1:1.
    EXPECT_EQ(std::to_string(movie.video.aspectRatioWidth) + ":" + std::to_string(movie.video.aspectRatioHeight),
              sar == "0:1" ? "1:1" : sar);
    VDVideoDesc fromContainer;
    o.demux->video_getInfo(fromContainer);
    EXPECT_DOUBLE_EQ(fromContainer.fps, movie.video.fps);
    if (probe.count("streams.stream.1.channels")) {
      EXPECT_EQ(o.demux->getAudioStreamCount(), 1);
      EXPECT_EQ(movie.audio.channels, std::stoi(probe["streams.stream.1.channels"]));
      EXPECT_EQ(movie.audio.sampleRate, std::stoi(probe["streams.stream.1.sample_rate"]));
      // ffprobe applies the AAC track's edit list; the media header does not.
      if (probe["streams.stream.1.codec_tag_string"] != "mp4a") {
        EXPECT_NEAR(movie.audio.duration, std::stod(probe["streams.stream.1.duration"]), 1e-6);
      }
      std::string tag = probe["streams.stream.1.codec_tag_string"];
      // Maps ffprobe's tag text to the expected codec id; "ms[0][17]" is how ffprobe prints the
      // 'ms' tag followed by bytes 0 and 17. Any other tag, such as mp4a, expects 7.
      int codec = tag == "sowt" ? 3 : tag == "twos" ? 5 : tag == "ms[0][17]" ? 6 : 7;
      EXPECT_EQ(movie.audio.codecId, codec);
      EXPECT_EQ(o.demux->getAudioCodec(0), codec);
    } else {
      EXPECT_EQ(o.demux->getAudioStreamCount(), 0);
    }
  }
}

// Track t is compared with ffprobe stream t: the bytes its chunks cover must merge into exactly
// the runs covered by ffprobe's packets.
TEST(QTDemux, ChunksCoverExactlyTheSamplesFfprobeReads) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    auto packets = qtoracle::packets(stem(name) + ".packets.csv");
    Opened o = open(name);
    std::map<int, std::vector<std::pair<uint64_t, uint64_t>>> expected, got;
    for (auto& p : packets) expected[p.stream].push_back({p.pos, p.pos + p.size});
    const auto& tracks = o.demux->getTracks();
    ASSERT_EQ(tracks.size(), expected.size());
    for (size_t t = 0; t < tracks.size(); t++) {
      for (auto& c : tracks[t].chunks) got[static_cast<int>(t)].push_back({c.offset, c.offset + c.size});
      EXPECT_EQ(runs(got[t]), runs(expected[t])) << "track " << t;
    }
  }
}

// The movies of movies/ (ima4 among them, whose table counts whole packets) against the packets
// of their ffprobe record.
TEST(QTDemux, MovieChunksCoverFfprobesPackets) {
  for (const char* name : {"mov_320x240_adpcm_ima_qt", "mov_320x240_pasp4x3_timescale600_mono",
                           "mov_320x240_pcm_s16be_twos", "mov_320x240_timescale7777", "mov_640x360_ipb_pcm_s16le",
                           "mp4_320x240_ac3", "mp4_320x240_noaudio", "mp4_640x360_aac_faststart"}) {
    SCOPED_TRACE(name);
    std::string json = qtoracle::text(std::string("movies/") + name + ".ffprobe.json");
    std::map<int, std::vector<std::pair<uint64_t, uint64_t>>> expected, got;
    // Picks stream_index, size and pos out of each packet object, relying on the key order of the
    // JSON as it is written.
    std::regex packet("\"stream_index\": (\\d+), [^}]*?\"size\": \"(\\d+)\", \"pos\": \"(\\d+)\"");
    for (std::sregex_iterator m(json.begin(), json.end(), packet), end; m != end; ++m) {
      uint64_t size = std::stoull((*m)[2]), pos = std::stoull((*m)[3]);
      expected[std::stoi((*m)[1])].push_back({pos, pos + size});
    }
    ASSERT_FALSE(expected.empty());
    // Names beginning with "mov_" open the .mov file; those beginning with "mp4_" open the .mp4
    // file.
    MemoryByteStream stream(testmedia::readFile(testmedia::path(std::string("movies/") + name + (name[1] == 'o' ? ".mov" : ".mp4"))));
    VDMultiStreamQT demux(&stream, nullptr);
    demux.initialise();
    const auto& tracks = demux.getTracks();
    ASSERT_EQ(tracks.size(), expected.size());
    for (size_t t = 0; t < tracks.size(); t++) {
      for (auto& c : tracks[t].chunks) got[static_cast<int>(t)].push_back({c.offset, c.offset + c.size});
      EXPECT_EQ(runs(got[t]), runs(expected[t])) << "track " << t;
    }
  }
}

// Delivery offsets must never decrease, each piece must be at most 500 bytes and equal to the file
// bytes at its offset, and each track's total must equal the sum of ffprobe's packet sizes.
TEST(QTDemux, DeliversEveryChunkInFileOrderIn500BytePieces) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    Opened o = open(name);
    auto file = testmedia::readFile(testmedia::path("qt/" + std::string(name)));
    auto packets = qtoracle::packets(stem(name) + ".packets.csv");
    std::map<uint32_t, uint64_t> bytesPerTrack, expectedBytes;
    // ffprobe stream indices are turned into track ids through the tracks list, so delivered
    // totals can be keyed by track id.
    for (auto& p : packets) expectedBytes[o.demux->getTracks()[p.stream].trackId] += p.size;
    uint64_t lastOffset = 0;
    for (auto& d : deliverAll(*o.demux)) {
      EXPECT_GE(d.offset, lastOffset);
      lastOffset = d.offset;
      ASSERT_LE(d.bytes.size(), 500u);
      ASSERT_LE(d.offset + d.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), file.begin() + d.offset));
      bytesPerTrack[d.track] += d.bytes.size();
    }
    EXPECT_EQ(bytesPerTrack, expectedBytes);
  }
}

// The concatenated video bytes are split on 4-byte big-endian length prefixes; each NAL unit is
// recorded as its type (low 5 bits of its first byte), its length and its MD5.
TEST(QTDemux, VideoNalUnitsEqualFfmpegsAnnexBStream) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    auto expected = qtoracle::nals(stem(name) + ".nals.txt");
    Opened o = open(name);
    uint32_t videoId = o.demux->getStreamId(o.demux->getVideoStreamIndex(0));
    std::vector<uint8_t> video;
    for (auto& d : deliverAll(*o.demux))
      if (d.track == videoId) video.insert(video.end(), d.bytes.begin(), d.bytes.end());
    int prefix = o.demux->h264_naluSizeLength();
    ASSERT_EQ(prefix, 4);
    std::vector<qtoracle::Nal> got;
    for (size_t at = 0; at + prefix <= video.size();) {
      size_t length = 0;
      for (int i = 0; i < prefix; i++) length = (length << 8) | video[at + i];
      at += prefix;
      // A length prefix must not claim more bytes than remain in the video data.
      ASSERT_LE(at + length, video.size());
      got.push_back({video[at] & 31, length, testmedia::md5Hex(video.data() + at, length)});
      at += length;
    }
    // ffmpeg repeats the parameter sets before each IDR picture; ours come
    // from the container once.
    std::vector<qtoracle::Nal> slices;
    for (auto& n : expected)
      if (n.type != 7 && n.type != 8) slices.push_back(n);
    EXPECT_EQ(got, slices);
    // The parameter set taken from the container must equal every PPS in ffmpeg's stream.
    VDPacketNALU* pps = o.demux->h264_getExternalPPS();
    ASSERT_NE(pps, nullptr);
    for (auto& n : expected) {
      if (n.type == 8) {
        EXPECT_EQ(testmedia::md5Hex(pps->data, pps->length), n.md5);
      }
    }
  }
}

// The SPS signals the pasp ratio, else 1:1 at 1920 and 4:3 at 1440 wide; any other width keeps its
// own. A stream already signalling the wanted ratio is left byte for byte.
TEST(QTDemux, SpsAspectRatioFollowsPaspOrCameraWidth) {
  // Each case patches a copy of the clip, then checks the SPS the demultiplexer hands out.
  struct Case {
    const char* clip;
    int width;          // patched into the sample description; 0 keeps it
    int paspWidth;      // patched into the pasp box; 0 keeps it, -1 hides the box
    int idc;            // aspect_ratio_idc afterwards
    unsigned sarW, sarH;  // explicit ratio when idc is 255
    bool unchanged;
  } cases[] = {
      {"qt-pasp-90k.mov", 0, 0, 14, 0, 0, true},  // ffmpeg already wrote 4:3 as idc 14
      {"qt-pasp-90k.mov", 0, 3, 255, 3, 3, false},
      {"qt-sowt.mov", 0, 0, 1, 0, 0, true},     // pasp 1:1, SPS 1:1
      {"qt-sowt.mov", 0, -1, 1, 0, 0, true},    // 160 wide keeps its own
      {"qt-sowt.mov", 1440, -1, 255, 4, 3, false},
      {"qt-sowt.mov", 1440, 0, 1, 0, 0, true},  // the pasp box wins
      {"qt-sowt.mov", 1920, -1, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " " + std::to_string(c.width) + " " + std::to_string(c.paspWidth));
    auto bytes = testmedia::readFile(testmedia::path(std::string("qt/") + c.clip));
    // Returns the offset of the first occurrence of a four-character code, which is where that
    // box's type field begins.
    auto find = [&](const char* code) {
      auto at = std::search(bytes.begin(), bytes.end(), code, code + 4);
      EXPECT_NE(at, bytes.end());
      return static_cast<size_t>(at - bytes.begin());
    };
    if (c.width) {
      // 28 bytes past the avc1 type lie 24 bytes of reserved, index and pre-defined fields; the
      // 16-bit big-endian width comes next.
      size_t at = find("avc1") + 28;
      bytes[at] = static_cast<uint8_t>(c.width >> 8);
      bytes[at + 1] = static_cast<uint8_t>(c.width);
    }
    // pasp+7 is the low byte of the horizontal spacing, which follows the box type directly.
    if (c.paspWidth > 0) bytes[find("pasp") + 7] = static_cast<uint8_t>(c.paspWidth);
    // Changing the last letter of the type renames the box, so the reader no longer finds a pasp
    // box.
    if (c.paspWidth < 0) bytes[find("pasp") + 3] = 'q';
    std::vector<uint8_t> original;
    {
      // The SPS from an unpatched copy is the reference for the "unchanged" check.
      MemoryByteStream plain(testmedia::readFile(testmedia::path(std::string("qt/") + c.clip)));
      VDMultiStreamQT untouched(&plain, nullptr);
      untouched.initialise();
      VDPacketNALU* sps = untouched.h264_getExternalSPS();
      original.assign(sps->data, sps->data + sps->length);
    }
    MemoryByteStream stream(bytes);
    VDMultiStreamQT demux(&stream, nullptr);
    demux.initialise();
    VDPacketNALU* packet = demux.h264_getExternalSPS();
    naluSPS sps;
    sps.parse(packet);
    EXPECT_EQ(sps.aspect_ratio_idc, static_cast<uint32_t>(c.idc));
    unsigned int w = 0, h = 0;
    sps.getSAR(&w, &h);
    EXPECT_EQ(w, c.sarW);
    EXPECT_EQ(h, c.sarH);
    // Patching the sample description never changes the coded width, which stays 160.
    EXPECT_EQ(sps.getWidth(), 160u);
    EXPECT_EQ(std::vector<uint8_t>(packet->data, packet->data + packet->length) == original, c.unchanged);
  }
  // For the pasp clip the video description also reports 4:3.
  Opened o = open("qt-pasp-90k.mov");
  VDVideoDesc video;
  o.demux->video_getInfo(video);
  EXPECT_EQ(video.aspectRatioWidth, 4);
  EXPECT_EQ(video.aspectRatioHeight, 3);
}

TEST(QTDemux, ImaAdpcmTrackCarriesItsWaveFormat) {
  Opened o = open("qt-ima-ms.mov");
  // A 28-byte "fmt " chunk: 8 bytes of header and 20 of payload. The payload carries format 0x11,
  // 2 channels, 11025 Hz, block align 1024, 4 bits per sample, 2 extra bytes and the samples per
  // block. That last figure: 1024 - 2*4 header bytes leaves 1016 bytes, or 2032 nibbles, which is
  // 1016 per channel plus the header sample, giving 1017.
  ASSERT_EQ(o.demux->getHeaderSize("wave"), 28);
  unsigned char header[64];
  ASSERT_EQ(o.demux->getHeader("wave", header, sizeof(header)), 28);
  // Reads n bytes at offset at as a little-endian unsigned value.
  auto le = [&](int at, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | header[at + i];
    return v;
  };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "fmt ");
  EXPECT_EQ(le(4, 4), 20u);
  EXPECT_EQ(le(8, 2), 0x11u);
  EXPECT_EQ(le(10, 2), 2u);
  EXPECT_EQ(le(12, 4), 11025u);
  EXPECT_EQ(le(20, 2), 1024u);
  EXPECT_EQ(le(22, 2), 4u);
  EXPECT_EQ(le(24, 2), 2u);
  EXPECT_EQ(le(26, 2), 1017u);  // samples per block
  VDAudioDesc audio;
  o.demux->audio_getInfo(audio);
  EXPECT_EQ(audio.blockAlign, 1024);
  EXPECT_EQ(audio.channels, 2);
  // A short destination gets only what fits.
  EXPECT_EQ(o.demux->getHeader("wave", header, 10), 10);
  // An unknown header name reports a size of 0.
  EXPECT_EQ(o.demux->getHeaderSize("other"), 0);

  Opened plain = open("qt-sowt.mov");
  // A track without an IMA ADPCM wave format has no "wave" header.
  EXPECT_EQ(plain.demux->getHeaderSize("wave"), 0);
  EXPECT_EQ(plain.demux->getHeader("wave", header, sizeof(header)), 0);
}

TEST(QTDemux, PacketDataRefusesASmallDestination) {
  Opened o = open("qt-sowt.mov");
  std::unique_ptr<VDPacket> packet(o.demux->readNextPacket());
  ASSERT_NE(packet, nullptr);
  unsigned char buffer[500];
  try {
    // A 100-byte destination is refused with an exception rather than filled partially.
    o.demux->getPacketData(0, packet.get(), 100, buffer);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "Read size too small reading QT Packet");
  }
}

TEST(QTDemux, PcmTracksEqualFfmpegsSamples) {
  for (const char* name : {"qt-sowt.mov", "qt-twos.mov", "qt-wide.mov"}) {
    SCOPED_TRACE(name);
    Opened o = open(name);
    uint32_t audioId = o.demux->getStreamId(o.demux->getAudioStreamIndex(0));
    std::vector<uint8_t> pcm;
    for (auto& d : deliverAll(*o.demux))
      if (d.track == audioId) pcm.insert(pcm.end(), d.bytes.begin(), d.bytes.end());
    // A twos track (codec 5) is big-endian, so each 16-bit sample is byte-swapped before it is
    // compared with ffmpeg's s16le output.
    if (o.demux->getAudioCodec(0) == 5)
      for (size_t i = 0; i + 1 < pcm.size(); i += 2) std::swap(pcm[i], pcm[i + 1]);
    // Each clip's sound is 11025 × 4 = 44100 bytes.
    EXPECT_EQ(pcm.size(), 11025u * 4);
    EXPECT_EQ(testmedia::md5Hex(pcm.data(), pcm.size()) + "\n", qtoracle::text(stem(name) + ".s16le.md5"));
  }
}

TEST(QTDemux, MovieWithoutVideoOrSoundIsRefused) {
  // The handler payload is 4 bytes of version and flags, component type 'mhlr' and subtype 'text',
  // padded to 25 bytes. Its track is thus neither video nor sound.
  std::vector<uint8_t> tkhd(84, 0);
  std::vector<uint8_t> handler{0, 0, 0, 0, 'm', 'h', 'l', 'r', 't', 'e', 'x', 't'};
  handler.resize(25, 0);
  std::vector<uint8_t> file = box("moov", box("trak", cat({box("tkhd", tkhd), box("mdia", box("hdlr", handler))})));
  MemoryByteStream stream(file);
  VDMultiStreamQT demux(&stream, nullptr);
  try {
    demux.initialise();
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "No Video Data Found");
  }
}

namespace {

// A video track whose chunks (one sample of sampleSize bytes each) start at the given offsets, then 400
// bytes of media: the offsets count from the media's first byte.
std::vector<uint8_t> movieWithChunksAt(const std::vector<uint64_t>& offsets, uint32_t sampleSize) {
  // Builds the movie atom for a given base. stsc says every chunk holds one sample with
  // description 1, stsz gives a fixed sample size and count, and stco lists base plus each offset
  // as 4 bytes.
  auto build = [&](uint64_t base) {
    std::vector<uint8_t> stco = full(0, {offsets.size()});
    for (uint64_t o : offsets) putBE(stco, base + o, 4);
    std::vector<uint8_t> tkhd(84, 0);
    auto stbl = box("stbl", cat({box("stsc", full(0, {1, 1, 1, 1})), box("stsz", full(0, {sampleSize, offsets.size()})),
                                 box("stco", stco)}));
    return box("moov", box("trak", cat({box("tkhd", tkhd),
                                        box("mdia", cat({mdhd(25, 25), hdlr("mhlr", "vide", "Video"),
                                                         box("minf", stbl)}))})));
  };
  // stco entries are always 4 bytes, so the movie atom's size does not depend on base. A first
  // build at base 0 measures it, and the real base of moov size + 8 (the mdat header) makes offset
  // 0 the first media byte.
  auto moov = build(0);
  return cat({build(moov.size() + 8), box("mdat", std::vector<uint8_t>(400, 0x5A))});
}

}  // namespace

// No movie delivers more than its own bytes: chunk tables pointing many chunks at the same bytes (25,000
// of them once made a 166 kB movie deliver 1.5 GB) or at overlapping bytes are refused.
TEST(QTDemux, OverlappingChunksAreRefused) {
  // 5000 chunks at one offset and {0,150,99}, whose [99,199) overlaps both neighbours, are
  // refused. {200,0,100} only touches, for 300 bytes. In {0,100,350} the last chunk, [350,450),
  // runs past the 400 media bytes.
  struct Case {
    std::vector<uint64_t> offsets;
    uint32_t sampleSize;
    bool accepted;
  } cases[] = {
      {std::vector<uint64_t>(5000, 0), 100, false},
      {{0, 150, 99}, 100, false},
      {{200, 0, 100}, 100, true},  // adjacent, in any table order
      {{0, 100, 350}, 100, true},  // the last one runs out of the file: delivery ends there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offsets.size()) + " chunks, the last at " + std::to_string(c.offsets.back()));
    MemoryByteStream stream(movieWithChunksAt(c.offsets, c.sampleSize));
    VDMultiStreamQT demux(&stream, nullptr);
    if (!c.accepted) {
      try {
        demux.initialise();
        FAIL();
      } catch (const VDException& e) {
        EXPECT_STREQ(e.getText(), "Chunks overlap in the file");
      }
      continue;
    }
    demux.initialise();
    size_t delivered = 0;
    while (VDPacket* p = demux.readNextPacket()) {
      unsigned char buffer[500];
      delivered += demux.getPacketData(0, p, 500, buffer);
      delete p;
    }
    // The chunk that runs past the file's end delivers nothing, so the total is 200 rather than
    // 300.
    EXPECT_EQ(delivered, c.offsets.back() == 350 ? 200u : 300u);
  }
}

// Truncated and damaged copies of every clip: the first pass and the whole
// delivery either work or raise VDException, within bounded memory.
TEST(QTDemux, DamagedMoviesNeverCrash) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    auto file = testmedia::readFile(testmedia::path("qt/" + std::string(name)));
    std::vector<std::vector<uint8_t>> variants;
    // Five truncations, ending one byte short of the whole file.
    for (size_t cut : {file.size() / 3, file.size() / 2, file.size() - 700, file.size() - 100, file.size() - 1})
      variants.emplace_back(file.begin(), file.begin() + cut);
    // Bit flips across the movie atom, where the tables are.
    uint32_t seed = 12345;
    // A fixed seed makes the 40 damaged copies the same on every run. Each copy gets 4 single-bit
    // flips within the last 2500 bytes.
    for (int v = 0; v < 40; v++) {
      std::vector<uint8_t> copy = file;
      for (int k = 0; k < 4; k++) {
        seed = seed * 1103515245 + 12345;
        size_t at = file.size() - 1 - (seed >> 8) % 2500;
        copy[at] ^= static_cast<uint8_t>(1u << ((seed >> 4) % 8));
      }
      variants.push_back(copy);
    }
    for (auto& bytes : variants) {
      MemoryByteStream stream(bytes);
      VDMultiStreamQT demux(&stream, nullptr);
      try {
        demux.initialise();
        VDMovieDesc movie;
        demux.getMovieDesc(movie);
        int packets = 0;
        while (VDPacket* p = demux.readNextPacket()) {
          unsigned char buffer[500];
          demux.getPacketData(0, p, 500, buffer);
          delete p;
          // Bounds the delivery, so a damaged table that yields endless packets fails instead of
          // running on.
          ASSERT_LT(++packets, 100000);
        }
      } catch (const VDException&) {
      }
    }
  }
}

namespace {

// Collects every byte of its stream.
class Collector : public VDStreamProcessor {
 public:
  void begin() override {}
  // Returns false once the input is at its end; otherwise it reads up to 1000 bytes and asks to
  // run again while bytes arrived or the end is not yet reached.
  bool runPiece() override {
    if (input->isEOS()) return false;
    unsigned char buffer[1000];
    int n = input->readBytes(sizeof(buffer), buffer);
    bytes.insert(bytes.end(), buffer, buffer + n);
    return n > 0 || !input->isEOS();
  }
  std::vector<uint8_t> bytes;
};

// One Collector is registered per stream index before process runs; the caller chooses
// single-threaded or threaded processing.
std::vector<std::vector<uint8_t>> processAll(const std::string& name, bool singleThreaded) {
  Opened o = open(name);
  std::vector<std::unique_ptr<Collector>> collectors;
  for (int i = 0; i < o.demux->getStreamCount(); i++) {
    collectors.push_back(std::make_unique<Collector>());
    o.demux->setProcessor(i, collectors.back().get());
  }
  o.demux->process(singleThreaded);
  std::vector<std::vector<uint8_t>> out;
  for (auto& c : collectors) out.push_back(c->bytes);
  return out;
}

}  // namespace

// Direct delivery, grouped by stream index, must give each processor exactly the same bytes in
// both processing modes.
TEST(QTDemuxThreaded, StreamsAreTheSameSingleOrThreaded) {
  for (const char* name : {"qt-sowt.mov", "qt-ima-ms.mov", "qt-aac.mp4"}) {
    SCOPED_TRACE(name);
    Opened o = open(name);
    std::vector<std::vector<uint8_t>> direct(o.demux->getStreamCount());
    for (auto& d : deliverAll(*o.demux)) {
      int index = o.demux->getStreamIndex(d.track);
      direct[index].insert(direct[index].end(), d.bytes.begin(), d.bytes.end());
    }
    EXPECT_EQ(processAll(name, true), direct);
    EXPECT_EQ(processAll(name, false), direct);
  }
}
