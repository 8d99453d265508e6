// Dumps a transport stream to the log (tables, packets, PES headers, per-PID summary) and plots its timing.
#include "videotools/containers/AnalyserMTS.h"

#include <map>
#include <memory>
#include <string>

#include "videotools/containers/PESPacket.h"
#include "videotools/containers/Plotter.h"
#include "videotools/containers/VDFilterMTS.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/containers/mtsPAT.h"
#include "videotools/containers/mtsPMT.h"
#include "videotools/containers/mtsSIT.h"

namespace {

// These PIDs are fixed and compared directly; the PIDs read from the PMT only name entries in the
// summary.
constexpr uint32_t kVideoPID = 0x1011;
constexpr uint32_t kAudioPID = 0x1100;
constexpr uint32_t kClockPID = 0x1001;
constexpr uint32_t kNullPID = 0x1FFF;

struct PidStats {
  std::string name;
  int count = 0;
};

}  // namespace

// The filter is owned and deleted in the destructor. Plotting is on and verbose output off by
// default.
AnalyserMTS::AnalyserMTS(VDByteStream* in, VDLogger* logger)
    : VDAnalyser(logger), input(in), filter(new VDFilterMTS(in, logger)) {
  parameters.setBool("plot", true);
  parameters.setBool("verbose", false);
}

AnalyserMTS::~AnalyserMTS() { delete filter; }

void AnalyserMTS::printPacket(PESPacket* pes, VDPacketMTS* p, const char* indent) {
  log("%s(%X%X%X,%i,%i,adaptaion=%i,payload=%i,%i)", indent, p->transport_error_indicator,
      p->payload_unit_start_indicator, p->transport_priority, static_cast<int>(p->PID),
      p->transport_scrambling_control, p->adaptationFieldPresent, p->payloadPresent,
      p->continuity_counter);
  if (pes) {
    log("%sstart_code=%i,stream_id=%i,length=%i", indent,
        static_cast<int>(pes->packet_start_code_prefix), static_cast<int>(pes->stream_id),
        static_cast<int>(pes->PES_packet_length));
  }
  if (p->adaptationFieldPresent) {
    // The PCR and OPCR fields print the masked flag bits (16 and 8), which are nonzero when
    // present, followed by the low 32 bits of pcrBase.
    log("%sadaptation - header=0x%X, PCR=%i, OPCR=%i (%i)", indent, p->adaptationFlags,
        p->adaptationFlags & 16, p->adaptationFlags & 8,
        static_cast<int>(static_cast<uint32_t>(p->pcrBase)));
  }
}

void AnalyserMTS::analyse() {
  const bool plot = parameters.getBool("plot", false);
  const bool verbose = parameters.getBool("verbose", false);
  std::unique_ptr<Plotter> plots[5];
  // Plotters 1 to 5 take audio arrival, video arrival, other arrival, video PTS and video DTS.
  for (int i = 0; i < 5; i++) plots[i] = std::make_unique<Plotter>(i + 1, plotDirectory);

  const char* indent = "    ";
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, PidStats> pids;
  uint32_t pmtPID = 0;
  uint32_t sitPID = 0;
  bool pmtLogged = false;
  int videoPes = 0;
  int videoPackets = 0;
  int audioPackets = 0;
  names[kNullPID] = "Null";

  VDPacketMTS packet;
  while (filter->getNextPacket(packet)) {
    const uint32_t pid = packet.PID;
    const int position = static_cast<int>(packet.packetNumber);
    if (plot) {
      // arrivalTime is divided by 27000 to give ms, so 54000 becomes 2 ms.
      const double ms = packet.arrivalTime / 27000.0;
      if (pid == kAudioPID) {
        // The audio and video counters are raised only after plotting, so their x values start at
        // 0.
        plots[0]->add(audioPackets, ms);
      } else if (pid == kVideoPID) {
        plots[1]->add(videoPackets, ms);
      } else {
        plots[2]->add(position, ms);
      }
    }

    // The PAT is parsed only until a PMT PID is known; later PID 0 packets are just counted.
    if (pmtPID == 0 && pid == 0) {
      mtsPAT pat;
      pat.parse(packet);
      pmtPID = static_cast<uint32_t>(pat.getProgramMapPID());
      sitPID = static_cast<uint32_t>(pat.getSITPID());
      log("-------- Program Map Table ---------------");
      log("  PMT pid = %i", static_cast<int>(pmtPID));
      log("  SIT pid = %i", static_cast<int>(sitPID));
      log("------------------------------------------");
      names[0] = "PAT";
    } else if (pmtPID != 0 && pid == pmtPID) {
      mtsPMT pmt;
      pmt.parse(packet);
      names[pmt.audioPID] = "Audio";
      names[pmt.videoPID] = "Video";
      names[pmt.PCR_PID] = "Clock";
      names[pmtPID] = "PMT";
      if (!pmtLogged) {
        pmtLogged = true;
        // Prints each value in both decimal and hex.
        auto both = [this](const char* format, uint32_t v) {
          log(format, static_cast<int>(v), static_cast<int>(v));
        };
        log("-------- Program Association Table ---------------");
        both("  Video::PID = %i (0x%X)", pmt.videoPID);
        both("  Video::StreamType = %i (0x%X)", pmt.videoStreamType);
        both("  Video::VideoFormat = %i (0x%X)", pmt.video_format);
        both("  Video::FrameRate = %i (0x%X)", pmt.frame_rate);
        both("  Video::AspectRatio = %i (0x%X)", pmt.aspect_ratio);
        both("  Audio::PID = %i (0x%X)", pmt.audioPID);
        both("  Audio::StreamType = %i (0x%X)", pmt.audioStreamType);
        both("  Audio::BitRate = %i (0x%X)", pmt.audioRate);
        both("  Audio::NumChannels = %i (0x%X)", pmt.audioChannels);
        both("  Audio::SampleRate = %i (0x%X)", pmt.audioSampleRate);
        both("  Audio::BitsPerSample = %i (0x%X)", pmt.audioBitsPerSample);
        log("------------------------------------------");
      }
    } else if (sitPID != 0 && pid == sitPID) {
      mtsSIT sit;
      sit.parse(packet);
      names[sitPID] = "SIT";
    }

    auto found = pids.find(pid);
    // A PID's name is fixed when it is first seen, so a PID met before the tables name it stays
    // unnamed in the summary.
    if (found == pids.end()) {
      PidStats stats;
      auto name = names.find(pid);
      if (name != names.end()) stats.name = name->second;
      found = pids.emplace(pid, stats).first;
    }
    found->second.count++;

    if (packet.payload_unit_start_indicator && pid == kVideoPID) {
      // A payload start on the video PID begins a PES packet, whose header is parsed from this
      // payload.
      PESPacket pes(packet.getPayload(), packet.getPayloadLength());
      log("Video PES @ %i ms", static_cast<int>(pes.PTS.getMs()));
      if (verbose) {
        log("Video PES Header: %u, %u", static_cast<unsigned>(pes.PTS.getMs()),
            pes.DTS_flag ? static_cast<unsigned>(pes.DTS.getMs()) : 0u);
      }
      printPacket(&pes, &packet, indent);
      if (plot) {
        plots[3]->add(videoPes, pes.PTS.getMs());
        if (pes.DTS_flag) plots[4]->add(videoPes, pes.DTS.getMs());
      }
      videoPes++;
    } else {
      if (packet.payload_unit_start_indicator && pid == kAudioPID) {
        PESPacket pes(packet.getPayload(), packet.getPayloadLength());
        log("Audio PES @ %i ms", static_cast<int>(pes.PTS.getMs()));
      } else if (pid == kClockPID) {
        // pcrBase is divided by 90 to give ms, so 900 becomes 10 ms.
        log("Clock Packet %i: %lf", position, packet.pcrBase / 90.0);
      } else {
        log("Packet %i: 0x%X (%i)", position, pid, static_cast<int>(pid));
      }
      printPacket(nullptr, &packet, indent);
    }
    if (pid == kVideoPID) videoPackets++;
    if (pid == kAudioPID) audioPackets++;
  }

  log("\n--------------- Summary ----------------");
  log("Packets Found");
  // The map is ordered by PID, so the summary lists PIDs in ascending order.
  for (const auto& [pid, stats] : pids) {
    log("Packet: %5u - %s (%i packets)", pid, stats.name.c_str(), stats.count);
  }
  log("\n-------------------------------------");
  log("Video Pes Packets = %i", videoPes);
  log("Video Packets = %i", videoPackets);
  log("Audio Packets = %i", audioPackets);
}
