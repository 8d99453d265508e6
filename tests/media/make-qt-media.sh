#!/usr/bin/env bash
# QuickTime/MP4 clips and their oracles (called from make-media.sh).
set -euo pipefail
cd "$(dirname "$0")/qt"
FF="ffmpeg -hide_banner -loglevel error -y"
V="-f lavfi -i testsrc2=size=160x120:rate=25:duration=1"
A="-f lavfi -i sine=frequency=440:sample_rate=11025:duration=1"
# HDMV LPCM takes 48 kHz: the conversion to M2TS needs ADPCM at that rate.
A48="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1"
X264="-c:v libx264 -preset veryfast -x264-params threads=1 -pix_fmt yuv420p -g 12 -bf 2"

$FF $V $A $X264 -c:a pcm_s16le -ac 2 -f mov qt-sowt.mov
$FF $V $A $X264 -c:a pcm_s16be -ac 2 -f mov qt-twos.mov
$FF $V $A $X264 -c:a adpcm_ima_wav -ac 2 -f mov qt-ima-ms.mov
$FF $V $A48 $X264 -c:a adpcm_ima_wav -ac 2 -f mov qt-ima-ms-48k.mov
$FF $V $A $X264 -c:a aac -b:a 32k -ac 2 -f mp4 qt-aac.mp4
# AAC in a QuickTime movie: chunks of one or two samples, sizes listed per sample.
$FF $V $A $X264 -c:a aac -b:a 32k -ac 2 -f mov qt-aac-mov.mov
$FF $V $X264 -vf setsar=4/3 -video_track_timescale 90000 -f mov qt-pasp-90k.mov
$FF $V $X264 -video_track_timescale 1000 -f mp4 qt-1000.mp4
# Interlaced (MBAFF) coding, top field first.
$FF $V $X264 -flags +ildct+ilme -x264-params threads=1:tff=1 -f mov qt-interlaced.mov
$FF $A -c:a adpcm_ima_wav -ac 2 adpcm-ima.wav
# Wide fields: a 64-bit media-data size, co64 offsets and version-1 headers.
python3 ../make-qt-wide.py qt-sowt.mov qt-wide.mov

for f in *.mov *.mp4; do
  b="${f%.*}"
  ffprobe -v error -show_entries packet=stream_index,pos,size,flags -of csv=p=0 "$f" > "$b.packets.csv"
  ffprobe -v error -show_entries stream=index,codec_type,codec_tag_string,width,height,r_frame_rate,field_order,time_base,duration_ts,duration,channels,sample_rate,sample_aspect_ratio,bits_per_coded_sample,block_align:format=duration,size -of flat "$f" > "$b.streams.txt"
  python3 ../qt-trace-atoms.py "$f" > "$b.atoms.txt"
  case "$f" in *.mp4) AtomicParsley "$f" -T > "$b.ap.txt" ;; esac
  ffmpeg -hide_banner -loglevel error -i "$f" -map 0:v -c:v copy -bsf:v h264_mp4toannexb -f h264 - | python3 ../qt-nals.py > "$b.nals.txt"
  ffmpeg -hide_banner -loglevel error -i "$f" -map 0:v -f framemd5 - | grep -v '^#' > "$b.framemd5"
  if ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$f" | grep -q .; then
    ffmpeg -hide_banner -loglevel error -i "$f" -map 0:a -f s16le - | md5sum | cut -d' ' -f1 > "$b.s16le.md5"
  fi
done
ffprobe -v error -show_entries stream=channels,sample_rate,block_align -of flat adpcm-ima.wav > adpcm-ima.streams.txt
ffmpeg -hide_banner -loglevel error -i adpcm-ima.wav -f s16le - | md5sum | cut -d' ' -f1 > adpcm-ima.s16le.md5
# ffmpeg's IMA ADPCM decode (it rounds each step exactly where the standard
# algorithm shifts, and outputs each block's header predictor as a sample).
ffmpeg -hide_banner -loglevel error -i adpcm-ima.wav -f s16le - > adpcm-ima.s16le
# ffmpeg's decode of the ima4 (QuickTime IMA) track of a movie made by make-media.sh.
$FF -i ../movies/mov_320x240_adpcm_ima_qt.mov -map 0:a -f s16le ima4-qt.s16le
