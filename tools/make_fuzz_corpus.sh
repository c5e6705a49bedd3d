#!/bin/sh
# Makes the fuzz corpus kept in tests/fuzz/corpus/: small files from ffmpeg and from our own
# writers (the AVI and WAV output, the settings, output-configuration and profile files the
# program writes), one folder per libFuzzer target. Run from the source folder after a
# build: tools/make_fuzz_corpus.sh [build folder]. Every file stays below 64 KB.
set -eu
build=${1:-build}
zenfir=$build/bin/zenfir
out=tests/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$zenfir" ] || { echo "build $zenfir first" >&2; exit 1; }

mkdir -p "$out/fuzz_avi" "$out/fuzz_audio_format" "$out/fuzz_ini" "$out/fuzz_output_config" \
  "$out/fuzz_filter_config" "$out/fuzz_fps_list" "$out/fuzz_project"

video="-f lavfi -i testsrc2=size=48x32:rate=25 -f lavfi -i sine=sample_rate=8000 -t 0.16"
ff() { ffmpeg -v error -y "$@"; }

# AVI from ffmpeg: the codecs and audio formats a user brings.
ff $video -c:v mjpeg -c:a pcm_s16le "$out/fuzz_avi/ff_mjpeg_pcm.avi"
ff $video -c:v huffyuv -c:a libmp3lame -b:a 32k "$out/fuzz_avi/ff_huffyuv_mp3.avi"
ff $video -c:v rawvideo -pix_fmt bgr24 -c:a adpcm_ms "$out/fuzz_avi/ff_raw_adpcm.avi"
ff $video -c:v mpeg4 -g 2 -c:a pcm_u8 "$out/fuzz_avi/ff_mpeg4_u8.avi"
ff -f lavfi -i testsrc2=size=48x32:rate=25 -t 0.16 -c:v rawvideo -pix_fmt yuyv422 "$out/fuzz_avi/ff_yuy2_video_only.avi"
ff -f lavfi -i sine=sample_rate=8000 -t 0.2 -c:a pcm_s16le -f avi "$out/fuzz_avi/ff_audio_only.avi"

# AVI, WAV and settings from our writers: the program's own output of those files.
home="$work/home"
mkdir -p "$home"
run() { ZENFIR_HOME="$home" QT_QPA_PLATFORM=offscreen "$zenfir" -q "$@" >/dev/null 2>&1; }
run "$out/fuzz_avi/ff_mjpeg_pcm.avi" -o "$out/fuzz_avi/zf_mjpeg_pcm.avi"
run "$out/fuzz_avi/ff_raw_adpcm.avi" -o "$out/fuzz_avi/zf_raw_adpcm.avi"
run "$out/fuzz_avi/ff_mpeg4_u8.avi" -r 2,3 -o "$out/fuzz_avi/zf_mpeg4_range.avi"
run "$out/fuzz_avi/ff_mjpeg_pcm.avi" -ow "$work/zf.wav"
cp "$home/zenfir.ini" "$out/fuzz_ini/zf_settings.ini"
[ -f "$home/zenfir.sav" ] && cp "$home/zenfir.sav" "$out/fuzz_output_config/zf_output.sav"
n=0
for cfg in "$home"/profiles/*.cfg "$home"/*.cfg; do
  [ -f "$cfg" ] || continue
  n=$((n + 1))
  cp "$cfg" "$out/fuzz_filter_config/zf_profile$n.cfg"
done

# Audio formats: a 16-bit format length, the WAVEFORMATEX of a WAV file, then its data.
wave_seed() {  # codec name, extra ffmpeg options
  name=$1; shift
  ff -f lavfi -i sine=sample_rate=8000 -t 0.1 -ac 1 "$@" "$work/$name.wav"
  python3 - "$work/$name.wav" "$out/fuzz_audio_format/$name" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at, fmt, pcm = 12, b'', b''
while at + 8 <= len(data):
    cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    if cid == b'fmt ': fmt = data[at + 8:at + 8 + size]
    if cid == b'data': pcm = data[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
open(sys.argv[2], 'wb').write(struct.pack('<H', len(fmt)) + fmt + pcm[:4096])
EOF
}
wave_seed pcm16 -c:a pcm_s16le
wave_seed pcm8 -c:a pcm_u8
wave_seed float -c:a pcm_f32le
wave_seed adpcm_ms -c:a adpcm_ms
wave_seed adpcm_ima -c:a adpcm_ima_wav
wave_seed alaw -c:a pcm_alaw
wave_seed mulaw -c:a pcm_mulaw
wave_seed mp3 -c:a libmp3lame -b:a 32k
cp "$work/zf.wav" "$work/zf_out.wav"
python3 - "$work/zf_out.wav" "$out/fuzz_audio_format/zf_wav_output" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at, fmt, pcm = 12, b'', b''
while at + 8 <= len(data):
    cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    if cid == b'fmt ': fmt = data[at + 8:at + 8 + size]
    if cid == b'data': pcm = data[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
open(sys.argv[2], 'wb').write(struct.pack('<H', len(fmt)) + fmt + pcm[:4096])
EOF

# Frame-rate lists as users write them.
printf '*,30000/1001,24000/1001,25,24,15,10\n' > "$out/fuzz_fps_list/usual.txt"
printf '60/1,50,29.97,,x,1000000/1,0/0,-5\n' > "$out/fuzz_fps_list/odd.txt"

# The projects are our writer's (tests/fuzz/seeds/fuzz_project/tiny.zfp); kept there.
find "$out" -type f -size +64k -print -delete
du -sh "$out"
