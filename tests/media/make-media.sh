#!/usr/bin/env bash
# Regenerates the test clips of tests/media and the oracle files beside them.
#
# Every clip is made from ffmpeg's synthetic sources (testsrc2, mandelbrot,
# smptehdbars, generated tones) with Debian's ffmpeg and libx264. x264 runs with
# threads=1 and fixed parameters, so a given ffmpeg/x264 build makes the same
# bytes every time; running the script twice leaves git with nothing to commit.
#
# The oracle files are what independent tools say of each clip: ffprobe JSON,
# the MD5 of ffmpeg's decoded yuv420p output, trace_headers, mediainfo, the
# elementary streams ffmpeg demultiplexes. See README.md (written by this
# script) for the list.
#
# fields/ and h264-tables/ are not made here: they are committed copies of
# field-coded clips made with an independent reference encoder (x264 cannot
# code field pictures) and of the standard's numeric tables. This script only
# adds oracle files beside the field clips.
#
# Usage: bash tests/media/make-media.sh      (or: make media)
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")"
MEDIA=$PWD
TOOLS=(python3 "$MEDIA/oracle-tools.py")
FF=(ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -threads 1)
BITEXACT=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
# Fixed by every clip unless it is about that: no explicit weights, no scene cuts.
X264_BASE="threads=1:scenecut=0:weightp=0"
# B pictures that the decoder must take: no direct prediction, no weights.
X264_B="b-adapt=0:b-pyramid=normal:direct=none:weightb=0:weightp=0"

for tool in ffmpeg ffprobe mediainfo AtomicParsley python3 md5sum; do
  command -v "$tool" >/dev/null || { echo "make-media.sh: $tool is missing (run: make media)" >&2; exit 1; }
done

# Start clean so that no file of an older recipe survives. Only this script's
# own files: ts/ subfolders and qt/ belong to the container tests' own scripts.
rm -rf movies
mkdir -p h264 ts movies
find h264 ts -maxdepth 1 -type f -delete
find fields -type f ! -name '*.264' ! -name '*.m2ts' ! -name README.md ! -name MANIFEST.tsv -delete
README_ROWS=()

# ---------------------------------------------------------------------------
# Oracles

# MD5 of ffmpeg's decoded output: every picture once, output order, cropped,
# yuv420p (higher bit depths and 4:2:2 converted by ffmpeg).
# Oracle files are named after the clip without its extension, except for an
# .m2ts whose .264 twin sits beside it (fields/): there the .m2ts keeps it.
obase() {             # FILE -> base name of its oracle files
  if [[ $1 == *.m2ts && -f ${1%.*}.264 ]]; then echo "$1"; else echo "${1%.*}"; fi
}

decoded_oracles() {   # FILE
  local f=$1 base; base=$(obase "$1")
  ffmpeg -hide_banner -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - \
    | md5sum | cut -d' ' -f1 > "$base.md5"
  ffmpeg -hide_banner -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p \
    -fflags +bitexact -f framemd5 - > "$base.framemd5"
}

frame_count() {       # FILE -> number of decoded frames
  grep -c '^0,' "$(obase "$1").framemd5" || true
}

probe_json() {        # FILE EXTRA... -> FILE's base.ffprobe.json
  local f=$1; shift
  ffprobe -v error -print_format json=c=1 -show_streams -show_format -show_programs "$@" "$f" \
    > "$(obase "$f").ffprobe.json"
}

FRAME_ENTRIES="frame=media_type,stream_index,key_frame,pict_type,pts,pkt_dts,best_effort_timestamp,pkt_pos,pkt_size,width,height,interlaced_frame,top_field_first,coded_picture_number,display_picture_number,repeat_pict"
PACKET_ENTRIES="packet=stream_index,codec_type,pts,dts,duration,size,pos,flags"

# H.264 Annex B: stream facts, header trace, NAL list, decoded MD5s.
h264_oracles() {      # FILE.264
  local f=$1 base=${1%.*}
  probe_json "$f" -show_entries "$FRAME_ENTRIES"
  ffmpeg -hide_banner -nostdin -nostats -i "$f" -c copy -bsf:v trace_headers -f null - 2>&1 \
    | "${TOOLS[@]}" trace > "$base.trace.txt"
  "${TOOLS[@]}" nals "$f" "$base.trace.txt" > "$base.nal.tsv"
  decoded_oracles "$f"
}

# What ffmpeg's h264_metadata makes of a stream: the NAL list with access unit
# delimiters inserted, and the first SPS after setting the sample aspect ratio.
edit_oracles() {      # FILE.264
  local f=$1 base=${1%.*} tmp; tmp=$(mktemp -d)
  ffmpeg -hide_banner -nostdin -v error -i "$f" -c copy -bsf:v h264_metadata=aud=insert -f h264 "$tmp/aud.264"
  ffmpeg -hide_banner -nostdin -nostats -i "$tmp/aud.264" -c copy -bsf:v trace_headers -f null - 2>&1 \
    | "${TOOLS[@]}" trace > "$tmp/aud.trace"
  "${TOOLS[@]}" nals "$tmp/aud.264" "$tmp/aud.trace" > "$base.aud.nal.tsv"
  ffmpeg -hide_banner -nostdin -v error -i "$f" -c copy -bsf:v h264_metadata=sample_aspect_ratio=4/3 -f h264 "$tmp/sar.264"
  ffmpeg -hide_banner -nostdin -nostats -i "$tmp/sar.264" -c copy -bsf:v trace_headers -f null - 2>&1 \
    | "${TOOLS[@]}" trace | awk '/^Sequence Parameter Set/{n++; on=(n==1)} on && /^[A-Z]/ && !/^Sequence/{on=0} on' > "$base.sar4x3.sps.txt"
  rm -rf "$tmp"
}

# Per-macroblock type and QP of the first pictures, in output order.
mb_oracle() {         # FILE.264 PICTURES
  ffmpeg -hide_banner -nostdin -nostats -threads 1 -debug mb_type+qp -i "$1" -f null - 2>&1 \
    | "${TOOLS[@]}" mbinfo "$2" > "${1%.*}.mbinfo.txt"
}

# One line per elementary stream ffmpeg demultiplexes or decodes:
# kind, MD5, bytes, the ffmpeg output options after "-i FILE".
es_line() {           # FILE KIND OPTIONS...
  local f=$1 kind=$2; shift 2
  local tmp; tmp=$(mktemp)
  ffmpeg -hide_banner -nostdin -v error -i "$f" "$@" - > "$tmp"
  printf '%s\t%s\t%s\t%s\n' "$kind" "$(md5sum < "$tmp" | cut -d' ' -f1)" "$(stat -c %s "$tmp")" "$*"
  rm -f "$tmp"
}

# Containers: streams, programs, packets, mediainfo, demultiplexed streams, decoded video.
container_oracles() { # FILE AUDIO(none|ac3|aac|pcm_le|pcm_be|lpcm|adpcm|wav)
  local f=$1 audio=$2 base; base=$(obase "$1")
  probe_json "$f" -show_entries "$PACKET_ENTRIES"
  mediainfo --Output=JSON "$f" | python3 -c 'import json,sys; d=json.load(sys.stdin); d["media"]["@ref"]=sys.argv[1]; [t.pop(k,None) for t in d["media"]["track"] for k in list(t) if k.startswith("File_")]; json.dump(d,sys.stdout,indent=1); print()' "$(basename "$f")" > "$base.mediainfo.json"
  {
    printf 'kind\tmd5\tbytes\toptions\n'
    if [[ $audio != wav ]]; then
      es_line "$f" video_h264_annexb -map 0:v -c copy -f h264
    fi
    case $audio in
      none) ;;
      ac3) es_line "$f" audio_ac3 -map 0:a -c copy -f ac3 ;;
      aac) es_line "$f" audio_adts -map 0:a -c copy -f adts ;;
      *)   es_line "$f" audio_packets -map 0:a -c copy -f data
           es_line "$f" audio_s16le_decoded -map 0:a -f s16le
           if [[ $audio == pcm_be || $audio == lpcm ]]; then es_line "$f" audio_s16be_decoded -map 0:a -f s16be; fi ;;
    esac
  } > "$base.es.tsv"
  [[ $audio == wav ]] || decoded_oracles "$f"
  if [[ $f == *.mov || $f == *.mp4 ]]; then
    ffprobe -v trace "$f" 2>&1 | sed -n "s/^\[mov[^]]*\] \(type:'.*' parent:'.*' sz: .*\)$/\1/p" > "$base.atoms.txt"
  fi
  # AtomicParsley reads MP4 only (it refuses QuickTime brands).
  if [[ $f == *.mp4 ]]; then
    AtomicParsley "$f" -T 1 | sed '1s/^\xEF\xBB\xBF//' > "$base.atomicparsley.txt"
  fi
}

readme_row() {        # FILE WHAT HOW
  local f=$1 frames md5=""
  if [[ -f $(obase "$f").md5 ]]; then md5=$(cat "$(obase "$f").md5"); frames=$(frame_count "$f"); else frames="-"; fi
  README_ROWS+=("| $f | $2 | $3 | $frames | $(stat -c %s "$f") | $md5 |")
}

# ---------------------------------------------------------------------------
# H.264 Annex B clips from x264

# clip264 NAME FRAMES SOURCE X264PARAMS WHAT [ffmpeg options...]
clip264() {
  local name=$1 frames=$2 src=$3 params=$4 what=$5; shift 5
  local out=h264/$name.264
  "${FF[@]}" -f lavfi -i "$src" -frames:v "$frames" "$@" -c:v libx264 \
    -x264-params "$X264_BASE:$params" -f h264 "$out"
  h264_oracles "$out"
  local how="x264 $params; source $src; $frames frames"
  [[ $# -gt 0 ]] && how+="; ffmpeg $*"
  readme_row "$out" "$what" "$how"
}

T320="testsrc2=s=320x240:r=25"
T640="testsrc2=s=640x360:r=25"
M640="mandelbrot=s=640x360:r=25"
M320="mandelbrot=s=320x240:r=25"
# Fine noise makes the low-QP clips carry large coefficients (level escapes).
N176="testsrc2=s=176x144:r=25,noise=alls=40:allf=t+u:all_seed=4242"
YUV=(-pix_fmt yuv420p)

# The two base clips.
clip264 cavlc_ip_320x240 20 "$T320" "cabac=0:8x8dct=0:bframes=0:keyint=10:ref=2:crf=26" \
  "CAVLC, I and P (Baseline), adaptive QP" "${YUV[@]}"
clip264 cabac_8x8_ip_320x240 20 "$T320" "bframes=0:keyint=10:ref=2:crf=24" \
  "CABAC, 8x8 transform, I and P (High), adaptive QP" "${YUV[@]}"

# Intra only (keyint=1).
clip264 intra_cavlc_qp30_640x360 5 "$T640" "keyint=1:cabac=0:8x8dct=0:qp=30:ipratio=1.0" \
  "intra only, CAVLC, 4x4 transform, QP 30" "${YUV[@]}"
clip264 intra_cavlc_8x8_640x360 3 "$M640" "keyint=1:cabac=0:crf=22" \
  "intra only, CAVLC with 8x8 transform, adaptive QP" "${YUV[@]}"
clip264 intra_cabac_8x8_qp30_640x360 5 "$M640" "keyint=1:qp=30:ipratio=1.0" \
  "intra only, CABAC, 8x8 transform, QP 30" "${YUV[@]}"
clip264 intra_cabac_no8x8_640x360 5 "$T640" "keyint=1:8x8dct=0:crf=22" \
  "intra only, CABAC, 4x4 transform only, adaptive QP" "${YUV[@]}"
clip264 intra_cabac_cqm_jvt_640x360 5 "$M640" "keyint=1:cqm=jvt:crf=24" \
  "intra only, CABAC, 8x8, cqm=jvt: PPS matrix flag set, all 8 lists absent (default matrices by fall-back)" "${YUV[@]}"
clip264 intra_cavlc_cqm_jvt_640x360 5 "$T640" "keyint=1:cabac=0:8x8dct=0:cqm=jvt:crf=24" \
  "intra only, CAVLC, 4x4, cqm=jvt: PPS matrix flag set, all lists absent" "${YUV[@]}"
clip264 cqmfile_ip_cabac_320x240 10 "$T320" "bframes=0:keyint=5:cqmfile=custom.cqm:crf=24" \
  "CABAC I and P, 8x8, custom matrices in the PPS (lists 2 and 5 absent: copy lists 1 and 4)" "${YUV[@]}"
clip264 cqmfile_intra_cavlc_320x240 4 "$M320" "keyint=1:cabac=0:cqmfile=custom.cqm:crf=22" \
  "intra only, CAVLC, 8x8, custom matrices in the PPS (lists 2 and 5 absent)" "${YUV[@]}"
clip264 intra_cabac_qp10_320x240 2 "$M320" "keyint=1:qp=10:ipratio=1.0" \
  "intra only, CABAC, 8x8, QP 10" "${YUV[@]}"
clip264 intra_cavlc_qp10_320x240 2 "$M320" "keyint=1:cabac=0:qp=10:ipratio=1.0" \
  "intra only, CAVLC, 8x8, QP 10" "${YUV[@]}"
clip264 intra_cabac_qp45_640x360 6 "$T640" "keyint=1:qp=45:ipratio=1.0" \
  "intra only, CABAC, 8x8, QP 45" "${YUV[@]}"
clip264 intra_cavlc_qp45_640x360 6 "$M640" "keyint=1:cabac=0:8x8dct=0:qp=45:ipratio=1.0" \
  "intra only, CAVLC, QP 45" "${YUV[@]}"
clip264 intra_cabac_1920x1080 2 "testsrc2=s=1920x1080:r=25" "keyint=1:crf=26" \
  "intra only, CABAC, 8x8, 1920x1080 coded as 1088 with cropping" "${YUV[@]}"
clip264 intra_cavlc_1280x720 2 "mandelbrot=s=1280x720:r=50" "keyint=1:cabac=0:crf=28" \
  "intra only, CAVLC, 8x8, 1280x720" "${YUV[@]}"
clip264 intra_cabac_720x576 4 "testsrc2=s=720x576:r=25" "keyint=1:8x8dct=0:crf=24" \
  "intra only, CABAC, 4x4, 720x576" "${YUV[@]}"
clip264 intra_cabac_slices4_640x360 5 "$M640" "keyint=1:slices=4:crf=24" \
  "intra only, CABAC, 4 slices per picture" "${YUV[@]}"
clip264 intra_cavlc_slices4_640x360 5 "$T640" "keyint=1:cabac=0:slices=4:crf=24" \
  "intra only, CAVLC, 4 slices per picture" "${YUV[@]}"
clip264 intra_nodeblock_640x360 5 "$T640" "keyint=1:no-deblock=1:crf=30" \
  "intra only, CABAC, deblocking off (disable_deblocking_filter_idc 1)" "${YUV[@]}"
clip264 intra_deblock_m3_640x360 5 "$T640" "keyint=1:deblock=-3,-3:crf=30" \
  "intra only, CABAC, deblocking offsets -3,-3" "${YUV[@]}"
clip264 intra_deblock_p3_640x360 5 "$M640" "keyint=1:cabac=0:deblock=3,3:crf=30" \
  "intra only, CAVLC, deblocking offsets +3,+3" "${YUV[@]}"

# P pictures.
clip264 p_cavlc_ref4_slices3_640x360 20 "$T640" "cabac=0:8x8dct=0:bframes=0:keyint=30:ref=4:slices=3:crf=24" \
  "CAVLC P, 4 references, 3 slices per picture" "${YUV[@]}"
clip264 p_cabac_ref4_640x360 20 "$T640" "bframes=0:keyint=30:ref=4:crf=23" \
  "CABAC P, 8x8, 4 references" "${YUV[@]}"
clip264 p_cabac_slices4_deblock_m3_640x360 15 "$M640" "bframes=0:keyint=30:ref=2:slices=4:deblock=-3,-3:crf=26" \
  "CABAC P, 4 slices, deblocking offsets -3,-3" "${YUV[@]}"
clip264 p_cabac_deblock_p3_320x240 15 "$T320" "bframes=0:keyint=30:ref=2:deblock=3,3:crf=28" \
  "CABAC P, deblocking offsets +3,+3" "${YUV[@]}"
clip264 p_cavlc_nodeblock_320x240 15 "$T320" "cabac=0:bframes=0:keyint=30:ref=2:no-deblock=1:crf=28" \
  "CAVLC P, 8x8, deblocking off" "${YUV[@]}"
clip264 p_cavlc_constrained_intra_320x240 15 "$T320" "cabac=0:8x8dct=0:bframes=0:keyint=30:constrained-intra=1:crf=24" \
  "CAVLC P, constrained intra prediction" "${YUV[@]}"

# B pictures without direct prediction and without weights.
clip264 b_pyramid_cabac_640x360 25 "$T640" "bframes=3:$X264_B:keyint=30:ref=3:crf=24" \
  "CABAC I/P/B, B pyramid (reference B, MMCO), no direct, no weights" "${YUV[@]}"
clip264 b_pyramid_cavlc_320x240 30 "$T320" "cabac=0:bframes=3:$X264_B:keyint=30:ref=3:crf=24" \
  "CAVLC I/P/B, B pyramid, no direct, no weights" "${YUV[@]}"
clip264 b_implicit_weight_320x240 20 "$T320" "bframes=2:b-adapt=0:b-pyramid=none:direct=none:weightb=1:keyint=30:ref=2:crf=24" \
  "CABAC B with implicit weights (weighted_bipred_idc 2), no direct" "${YUV[@]}"

# A non-IDR I picture at a scene cut (frame 10): cut before it, a stream starts on P pictures.
clip264 scenecut_i_176x144 20 "testsrc2=s=176x144:r=25:d=0.4[a];mandelbrot=s=176x144:r=25,trim=duration=0.4[b];[a][b]concat=n=2:v=1:a=0[out0]" \
  "bframes=0:keyint=60:min-keyint=60:scenecut=40:crf=28" \
  "I at a scene cut that is not IDR (frame 10)" "${YUV[@]}"

# Very low QP: large levels (CAVLC level_prefix escapes, long CABAC suffixes).
clip264 lowqp_cavlc_qp1_176x144 2 "$N176" "cabac=0:8x8dct=0:bframes=0:keyint=2:qp=1:ipratio=1.0" \
  "CAVLC I and P at QP 1 on noise: level escapes" "${YUV[@]}"
clip264 lowqp_cabac_qp1_176x144 2 "$N176" "bframes=0:keyint=2:qp=1:ipratio=1.0" \
  "CABAC I and P at QP 1 on noise: large levels" "${YUV[@]}"

# Aspect ratio and interlaced flags.
clip264 sar4x3_1440x1080 3 "testsrc2=s=1440x1080:r=25" "bframes=0:keyint=3:crf=30" \
  "1440x1080 with SAR 4:3 (VUI aspect_ratio_idc 14), I and P" -vf setsar=4/3 "${YUV[@]}"
clip264 fake_interlaced_1920x1080 3 "testsrc2=s=1920x1080:r=25" "bframes=0:keyint=3:fake-interlaced=1:crf=30" \
  "frame pictures in an interlaced SPS (frame_mbs_only_flag 0, no MBAFF): 1088 cropped by 2x4 lines" "${YUV[@]}"

# Streams the decoder must refuse.
clip264 refuse_weightp_320x240 15 "$T320,fade=in:0:12" "bframes=0:keyint=30:weightp=2:crf=24" \
  "explicit weighted prediction in P slices (fade in)" "${YUV[@]}"
clip264 refuse_direct_spatial_320x240 10 "$T320" "bframes=2:b-adapt=0:b-pyramid=none:direct=spatial:weightb=0:keyint=30:crf=24" \
  "B frames with spatial direct prediction" "${YUV[@]}"
clip264 refuse_direct_temporal_320x240 10 "$T320" "bframes=2:b-adapt=0:b-pyramid=none:direct=temporal:weightb=0:keyint=30:crf=24" \
  "B frames with temporal direct prediction" "${YUV[@]}"
clip264 refuse_mbaff_320x240 6 "$T320" "bframes=0:keyint=30:interlaced=1:tff=1:crf=26" \
  "MBAFF interlaced frames" "${YUV[@]}"
clip264 refuse_10bit_320x240 3 "$T320" "bframes=0:keyint=30:crf=26" \
  "High 10, 4:2:0 10-bit" -pix_fmt yuv420p10le
clip264 refuse_422_320x240 3 "$T320" "bframes=0:keyint=30:crf=26" \
  "High 4:2:2, 8-bit" -pix_fmt yuv422p
clip264 refuse_lossless_176x144 2 "testsrc2=s=176x144:r=25" "bframes=0:keyint=30:qp=0" \
  "lossless (qpprime_y_zero_transform_bypass_flag 1), High 4:4:4 Predictive profile" "${YUV[@]}"

# Macroblock types and QP of a few pictures (first pictures in output order).
mb_oracle h264/p_cavlc_ref4_slices3_640x360.264 4
mb_oracle h264/b_pyramid_cabac_640x360.264 5
for f in h264/cavlc_ip_320x240.264 h264/b_pyramid_cabac_640x360.264 h264/p_cavlc_ref4_slices3_640x360.264 \
         h264/fake_interlaced_1920x1080.264; do
  edit_oracles "$f"
done

# ---------------------------------------------------------------------------
# Containers: transport streams, QuickTime, MP4, WAV

# Tones, one frequency per channel (deterministic).
tones() {             # LAYOUT RATE SECONDS
  local layout=$1 rate=$2 d=$3 exprs=""
  local -a freqs=(440 660 550 770 110 880 330 990)
  local n=2
  case $layout in mono) n=1 ;; stereo) n=2 ;; 3.0) n=3 ;; 5.1) n=6 ;; 7.1) n=8 ;; esac
  for ((i = 0; i < n; i++)); do exprs+="${exprs:+|}0.2*sin(2*PI*${freqs[i]}*t)"; done
  echo "aevalsrc=exprs=$exprs:s=$rate:c=$layout:d=$d"
}

# mux NAME.EXT VIDEO_SOURCE X264PARAMS AUDIO_SOURCE|- "AUDIO_OPTIONS" AUDIO_KIND WHAT [output options...]
# The sources carry their duration (d=), so every stream ends by itself.
mux() {
  local out=$1 vsrc=$2 params=$3 asrc=$4 aopts=$5 kind=$6 what=$7; shift 7
  local -a in=(-f lavfi -i "$vsrc") codecs=(-c:v libx264 -x264-params "$X264_BASE:$params" -pix_fmt yuv420p)
  # shellcheck disable=SC2206
  [[ $asrc != - ]] && { in+=(-f lavfi -i "$asrc"); codecs+=($aopts); }
  "${FF[@]}" "${in[@]}" "${codecs[@]}" "${BITEXACT[@]}" -map_metadata -1 "$@" "$out"
  container_oracles "$out" "$kind"
  local how="x264 $params; video $vsrc"
  [[ $asrc != - ]] && how+="; audio $asrc, $aopts"
  how+="; ffmpeg $*"
  readme_row "$out" "$what" "$how"
}

VB="bframes=2:$X264_B:keyint=25:crf=30"     # decodable I/P/B
M2TS=(-f mpegts -mpegts_m2ts_mode 1)

mux ts/m2ts_1920x1080_25p_ac3_stereo.m2ts "testsrc2=s=1920x1080:r=25:d=1" "$VB:crf=32" \
  "$(tones stereo 48000 1)" "-c:a ac3 -b:a 256k" ac3 \
  "192-byte packets, 1080p25 I/P/B, AC-3 2.0 48 kHz" "${M2TS[@]}"
mux ts/m2ts_1920x1080i_2997_mbaff_ac3_5.1.m2ts "testsrc2=s=1920x1080:r=30000/1001:d=0.4" "bframes=0:keyint=18:interlaced=1:tff=1:crf=32" \
  "$(tones 5.1 48000 0.4)" "-c:a ac3 -b:a 448k" ac3 \
  "192-byte packets, 1080i 29.97 (MBAFF, top field first; the decoder refuses MBAFF), AC-3 5.1" "${M2TS[@]}"
mux ts/m2ts_1280x720_50p_lpcm_stereo.m2ts "testsrc2=s=1280x720:r=50:d=0.25" "$VB" \
  "$(tones stereo 48000 0.25)" "-c:a pcm_bluray" lpcm \
  "192-byte packets, 720p50, HDMV LPCM 2.0 24-bit 48 kHz (pcm_bluray; ffmpeg picks 24 bits for the tone source)" "${M2TS[@]}"
mux ts/m2ts_1440x1080_sar4x3_ac3_stereo.m2ts "testsrc2=s=1440x1080:r=25:d=0.4" "$VB:crf=32" \
  "$(tones stereo 48000 0.4)" "-c:a ac3 -b:a 192k" ac3 \
  "192-byte packets, 1440x1080 SAR 4:3, AC-3 2.0" -vf setsar=4/3 "${M2TS[@]}"
mux ts/m2ts_320x240_lpcm_5.1.m2ts "testsrc2=s=320x240:r=25:d=0.12" "$VB" \
  "$(tones 5.1 48000 0.12)" "-c:a pcm_bluray" lpcm \
  "192-byte packets, HDMV LPCM 5.1 24-bit 48 kHz" "${M2TS[@]}"
mux ts/m2ts_320x240_lpcm24_stereo.m2ts "testsrc2=s=320x240:r=25:d=0.2" "$VB" \
  "$(tones stereo 48000 0.2)" "-c:a pcm_bluray -sample_fmt s32" lpcm \
  "192-byte packets, HDMV LPCM 2.0 24-bit 48 kHz (audio_s16le_decoded is ffmpeg's conversion to 16 bits)" "${M2TS[@]}"
mux ts/ts188_640x360_ac3_stereo.ts "testsrc2=s=640x360:r=25:d=1" "$VB" \
  "$(tones stereo 48000 1)" "-c:a ac3 -b:a 192k" ac3 \
  "188-byte packets (plain MPEG-2 TS), AC-3 2.0" -f mpegts
mux ts/m2ts_640x360_noaudio.m2ts "testsrc2=s=640x360:r=25:d=1" "$VB" \
  - "" none \
  "192-byte packets, video only" "${M2TS[@]}"
mux ts/m2ts_320x240_short_ac3.m2ts "testsrc2=s=320x240:r=25:d=0.4" "$VB" \
  "$(tones stereo 48000 0.4)" "-c:a ac3 -b:a 192k" ac3 \
  "192-byte packets, shorter than 1,000 packets, AC-3 2.0" "${M2TS[@]}"
mux ts/m2ts_320x240_ac3_44100.m2ts "testsrc2=s=320x240:r=25:d=1" "$VB" \
  "$(tones stereo 44100 1)" "-c:a ac3 -b:a 192k" ac3 \
  "AC-3 at 44.1 kHz (frame sizes alternate with padding)" "${M2TS[@]}"
mux ts/m2ts_320x240_ac3_32000_mono.m2ts "testsrc2=s=320x240:r=25:d=1" "$VB" \
  "$(tones mono 32000 1)" "-c:a ac3 -b:a 96k" ac3 \
  "AC-3 1.0 at 32 kHz" "${M2TS[@]}"
# As a new user's own M2TS files come: ffmpeg writes no HDMV descriptors, so
# rate, scan and audio format must come from the streams themselves. LPCM
# from ffmpeg's tone source is 24-bit unless s16 is asked for; odd layouts are
# stored with a padding channel, and 5.1 and 7.1 in their own channel order.
mux ts/m2ts_320x240_25i_ac3_mono.m2ts "testsrc2=s=320x240:r=25:d=0.4" "bframes=0:keyint=25:interlaced=1:tff=1:crf=30" \
  "$(tones mono 48000 0.4)" "-c:a ac3 -b:a 96k" ac3 \
  "no HDMV descriptors; 25i (MBAFF, top field first), AC-3 1.0 48 kHz" "${M2TS[@]}"
mux ts/m2ts_320x240_2997p_lpcm16_mono.m2ts "testsrc2=s=320x240:r=30000/1001:d=0.1" "$VB" \
  "$(tones mono 48000 0.1)" "-c:a pcm_bluray -sample_fmt s16" lpcm \
  "no HDMV descriptors; 29.97p, HDMV LPCM 1.0 16-bit 48 kHz" "${M2TS[@]}"
mux ts/m2ts_320x240_50p_ac3_5.1.m2ts "testsrc2=s=320x240:r=50:d=0.4" "$VB" \
  "$(tones 5.1 48000 0.4)" "-c:a ac3 -b:a 384k" ac3 \
  "no HDMV descriptors; 50p, AC-3 5.1 48 kHz" "${M2TS[@]}"
for layout in 3.0:0.08 5.1:0.06 7.1:0.04; do
  mux "ts/m2ts_160x120_lpcm16_${layout%:*}.m2ts" "testsrc2=s=160x120:r=25:d=0.08" "$VB" \
    "$(tones "${layout%:*}" 48000 "${layout#*:}")" "-c:a pcm_bluray -sample_fmt s16" lpcm \
    "HDMV LPCM ${layout%:*} 16-bit 48 kHz, ${layout#*:} s" "${M2TS[@]}"
done

# Damaged copies of the short clip: demultiplexers must fail cleanly or skip.
damaged() {           # SOURCE OUT WHAT PYTHON-EXPRESSION-ON-bytearray-b
  python3 -c "import sys; b=bytearray(open(sys.argv[1],'rb').read()); $4; open(sys.argv[2],'wb').write(b)" "$1" "$2"
  probe_json "$2"
  readme_row "$2" "$3" "copy of $(basename "$1"): $4"
}
damaged ts/m2ts_320x240_short_ac3.m2ts ts/damaged_truncated.m2ts \
  "cut in the middle of a packet (and of a PES packet)" "b=b[:len(b)//2+77]"
damaged ts/m2ts_320x240_short_ac3.m2ts ts/damaged_sync.m2ts \
  "sync bytes lost in packets 20-24 and 100, random bytes in packets 50-51" \
  "import random; r=random.Random(7); [b.__setitem__(p*192+4, 0x00) for p in (20,21,22,23,24,100)]; [b.__setitem__(p*192+i, r.randrange(256)) for p in (50,51) for i in range(8,192)]"

mux movies/mov_640x360_ipb_pcm_s16le.mov "testsrc2=s=640x360:r=25:d=0.6" "$VB" \
  "$(tones stereo 48000 0.6)" "-c:a pcm_s16le" pcm_le \
  "QuickTime, H.264 I/P/B (ctts), sowt 16-bit stereo" -f mov
mux movies/mov_320x240_pcm_s16be_twos.mov "testsrc2=s=320x240:r=25:d=0.6" "$VB" \
  "$(tones stereo 48000 0.6)" "-c:a pcm_s16be" pcm_be \
  "QuickTime, twos (16-bit big-endian) stereo" -f mov
mux movies/mov_320x240_adpcm_ima_qt.mov "testsrc2=s=320x240:r=25:d=0.5" "$VB" \
  "$(tones stereo 44100 0.5)" "-c:a adpcm_ima_qt" adpcm \
  "QuickTime, IMA ADPCM (ima4) stereo 44.1 kHz" -f mov
mux movies/mov_320x240_pasp4x3_timescale600_mono.mov "testsrc2=s=320x240:r=25:d=0.6" "bframes=0:keyint=25:crf=30" \
  "$(tones mono 48000 0.6)" "-c:a pcm_s16le" pcm_le \
  "QuickTime, pasp 4:3, video time scale 600, sowt mono" -vf setsar=4/3 -video_track_timescale 600 -f mov
mux movies/mov_320x240_timescale7777.mov "testsrc2=s=320x240:r=30000/1001:d=1" "$VB" \
  - "" none \
  "QuickTime, 29.97 fps in an odd video time scale (7777), video only" -video_track_timescale 7777 -f mov
mux movies/mp4_640x360_aac_faststart.mp4 "testsrc2=s=640x360:r=25:d=1" "$VB" \
  "$(tones stereo 48000 1)" "-c:a aac -b:a 128k" aac \
  "MP4, moov first (faststart), AAC-LC stereo" -movflags +faststart -f mp4
mux movies/mp4_320x240_ac3.mp4 "testsrc2=s=320x240:r=25:d=1" "$VB" \
  "$(tones stereo 48000 1)" "-c:a ac3 -b:a 192k" ac3 \
  "MP4, AC-3 (ac-3 sample entry) stereo" -f mp4
mux movies/mp4_320x240_noaudio.mp4 "testsrc2=s=320x240:r=25:d=1" "bframes=0:keyint=25:crf=30" \
  - "" none \
  "MP4, video only, I and P" -f mp4

# WAV with IMA ADPCM (no video).
"${FF[@]}" -f lavfi -i "$(tones stereo 44100 1)" -c:a adpcm_ima_wav "${BITEXACT[@]}" -map_metadata -1 movies/adpcm_ima_wav_stereo.wav
container_oracles movies/adpcm_ima_wav_stereo.wav wav
readme_row movies/adpcm_ima_wav_stereo.wav "WAV, IMA ADPCM stereo 44.1 kHz" "ffmpeg -c:a adpcm_ima_wav; audio $(tones stereo 44100 1)"

# Motion-JPEG AVI, as still cameras record movies: the helper reads it through libavformat.
"${FF[@]}" -f lavfi -i "testsrc2=s=320x240:r=15:d=1" -f lavfi -i "$(tones mono 22050 1)" \
  -c:v mjpeg -q:v 8 -pix_fmt yuvj422p -c:a pcm_u8 "${BITEXACT[@]}" -map_metadata -1 movies/avi_320x240_mjpeg_pcm_u8.avi
probe_json movies/avi_320x240_mjpeg_pcm_u8.avi -count_frames
readme_row movies/avi_320x240_mjpeg_pcm_u8.avi "AVI, Motion-JPEG 4:2:2 15 fps, PCM unsigned 8-bit mono 22.05 kHz" \
  "ffmpeg -c:v mjpeg -q:v 8 -pix_fmt yuvj422p -c:a pcm_u8; video testsrc2=s=320x240:r=15:d=1; audio $(tones mono 22050 1)"

# ---------------------------------------------------------------------------
# Field-coded clips (committed copies, see fields/README.md): oracles only.
for f in fields/*.264; do
  h264_oracles "$f"
  edit_oracles "$f"
  readme_row "$f" "field-coded clip (independent encoder), see fields/README.md" "committed copy"
done
for f in fields/*.m2ts; do
  container_oracles "$f" none
  readme_row "$f" "the same stream in 192-byte packets" "committed copy"
done

# ---------------------------------------------------------------------------
# README
{
  cat <<'EOF'
# Test media

Clips made by `make-media.sh` from ffmpeg's synthetic sources with Debian's
ffmpeg and libx264 (`threads=1`, fixed parameters), and beside each clip what
independent tools say of it. Tests read these files; they never need ffmpeg.

Regenerate everything with `make media` (installs ffmpeg, mediainfo and
AtomicParsley, then runs `bash tests/media/make-media.sh`). With the same
ffmpeg/x264 build the output is byte-identical.

- `h264/`: H.264 Annex B elementary streams from x264.
  Clips named `refuse_*` use tools the decoder refuses (explicit weights,
  direct prediction in frame pictures, MBAFF, 10-bit, 4:2:2, lossless).
  Every other clip uses `weightp=0`, and its B pictures `direct=none:weightb=0`
  (except the implicit-weight clip, which is about that).
- `ts/`: MPEG-2 transport streams (192-byte `.m2ts`, 188-byte `.ts`).
- `movies/`: QuickTime `.mov`, MP4, a WAV and a Motion-JPEG AVI.
- `ts/avchd/`, `ts/ac3/`: camcorder-like transport streams (HDMV descriptors patched in)
  and AC-3 streams, made by `tests/containers/tools/make-avchd-media.sh`, which this
  script calls at its end; they have their own oracle files.
- `bd/audio/`: short clips with AC-3 and LPCM audio from mono to 7.1 (48 and 96 kHz), most
  without per-stream descriptors, the `-hdmv` ones with them, and ffprobe's codec, channels and
  rate of each (`.audio.txt`); made by `bd/make-audio-clips.sh`, which this script calls at its end.
- `qt/`: the QuickTime tests' own clips, made by their own script (`make-qt-media.sh`), with
  `qt/ima4-qt.s16le`, ffmpeg's decode of the ima4 track of `movies/mov_320x240_adpcm_ima_qt.mov`.
- `qt/normalise/`: movies with odd video time scales and `normalised.tsv`, made by
  `make-qt-normalised.sh` after `make build`: it runs the `QTNormalise` test with
  `KESTRANI_KEEP_NORMALISED=<folder>` to keep our normalised copies, then records their MD5 and what
  ffprobe says of them (time base, duration; frame pts in order; pictures as the original's).
  Rerun it when the normaliser's output changes on purpose.
- `m2ts/oracles.tsv`: the M2TS writer's end-to-end outputs as ffprobe, ffmpeg (decode errors,
  framemd5 against the input) and mediainfo see them, with each output's MD5; made by
  `make-m2ts-oracles.sh` from a built `test_containers` (run it after changing the writer).
- `fields/`: field-coded (PAFF), frame/field-switching, BFF and MBAFF clips from
  an independent reference encoder, with their own README and MANIFEST.tsv.
  Committed copies; the script only adds oracle files beside them.
- `h264-tables/`: the H.264 standard's numeric tables as CSV, with their README.
- `custom.cqm`: the scaling matrices of the `cqmfile_*` clips (x264 `cqmfile=`).
- `oracle-tools.py`: turns ffmpeg's trace and debug output into the oracle files.

## Oracle files (same base name as the clip)

Each oracle file is named after its clip without the extension
(`h264/cavlc_ip_320x240.264` → `h264/cavlc_ip_320x240.md5`), except in `fields/`,
where a `.m2ts` shares its base name with its `.264` twin: its oracles keep the
extension (`fields/paff_bff.m2ts.es.tsv`).

| suffix | what | command |
|---|---|---|
| `.md5` | MD5 of the decoded pictures: each picture once, output order, cropped, yuv420p | `ffmpeg -i F -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - \| md5sum` |
| `.framemd5` | the same per frame, to find the first differing picture | `ffmpeg -i F -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -fflags +bitexact -f framemd5 -` |
| `.ffprobe.json` | streams, format, programs; frames (H.264) or packets (containers) | `ffprobe -print_format json=c=1 -show_streams -show_format -show_programs -show_entries frame=...` / `packet=...` |
| `.trace.txt` | every header field, `bitpos name = value`, per NAL unit; `Packet:` lines start access units; the extradata copy is left out, encoder banner bytes summarised | `ffmpeg -i F -c copy -bsf:v trace_headers -f null -` |
| `.nal.tsv` | per NAL unit: offset of its start code, start code length, type, nal_ref_idc, bytes without start code and trailing zeros, RBSP bytes (emulation prevention removed); checked against the trace's NAL headers | `oracle-tools.py nals` |
| `.mbinfo.txt` | per-macroblock QP and type of the first pictures in output order | `ffmpeg -threads 1 -debug mb_type+qp -i F -f null -` |
| `.es.tsv` | MD5 and size of each demultiplexed elementary stream (copy) or decoded PCM | `ffmpeg -i F <options> -` |
| `.mediainfo.json` | mediainfo's view | `mediainfo --Output=JSON F` |
| `.atoms.txt` | atoms in the order ffmpeg reads them: type, parent, size, offset of the payload within the parent, parent size (MOV/MP4) | `ffprobe -v trace F` (the `type:` lines) |
| `.atomicparsley.txt` | atom tree: type, offset, size, end (MP4 only) | `AtomicParsley F -T 1` |
| `.aud.nal.tsv` | NAL list after ffmpeg inserts access unit delimiters (a few clips) | `ffmpeg -i F -c copy -bsf:v h264_metadata=aud=insert -f h264 -` |
| `.sar4x3.sps.txt` | trace of the first SPS after setting SAR 4:3 (a few clips) | `-bsf:v h264_metadata=sample_aspect_ratio=4/3`, then trace_headers |

`.mbinfo.txt` legend (ffmpeg's): each entry is the QP then the type: `i` intra 4x4 or 8x8,
`I` intra 16x16, `S` skip, `d` direct skip, `D` direct, `>` list 0 only, `<` list 1 only,
`X` bi-predicted, `P` PCM; then the partition: `+` 8x8, `-` 16x8, `|` 8x16, blank 16x16.

Decoded MD5s of `refuse_10bit` and `refuse_422` are of ffmpeg's conversion to
8-bit 4:2:0. Each field clip's `.m2ts` decodes to the same MD5 as its `.264`
(and as `fields/MANIFEST.tsv` says). `ts/m2ts_1920x1080_25p_ac3_stereo.m2ts` is the
one clip of `ts/` itself longer than 1,000 packets (the field clips' `.m2ts` are too).

## Clips

| file | what it is | how made | frames | bytes | decoded MD5 |
|---|---|---|---|---|---|
EOF
  printf '%s\n' "${README_ROWS[@]}"
} > README.md

# QuickTime and MP4 clips (section of the container helpers).
bash "$MEDIA/make-qt-media.sh"

echo "make-media.sh: done; $(du -sh . | cut -f1) in tests/media"

# ---------------------------------------------------------------------------
# Camcorder-like transport streams (HDMV descriptors, program 0 / SIT patched
# into ffmpeg's tables) and AC-3 elementary streams at 48, 44.1 and 32 kHz,
# with their ffprobe, mediainfo and demultiplexing oracles.
bash "$MEDIA/../containers/tools/make-avchd-media.sh" "$MEDIA"

# Clips with AC-3 and LPCM audio of every channel count, with and without
# their descriptors, and ffprobe's channels and rate beside each.
bash "$MEDIA/bd/make-audio-clips.sh" "$MEDIA"
