#!/bin/sh
# Draws the background video's frames and encodes them: VP9 (4:2:0, 8 bits) in an MP4 container,
# which Qt Multimedia plays through GStreamer's vpx and isomp4 plugins.
# Usage: encode.sh <frames tool> <gst-launch-1.0> <video.mp4> <still.png>
set -eu
frames=$1
gst=$2
video=$3
still=$4
"$frames" still "$still"
# -f: a crashing element ends the command instead of waiting for a debugger. The muxer needs the
# chroma details spelled out in the caps.
"$frames" frames | "$gst" -q -f fdsrc fd=0 \
  ! rawvideoparse width=480 height=270 format=rgba framerate=12/1 \
  ! videoconvert ! video/x-raw,format=I420,colorimetry=bt601,chroma-site=mpeg2 \
  ! vp9enc deadline=1 target-bitrate=48000 keyframe-max-dist=48 \
  ! "video/x-vp9,chroma-format=(string)4:2:0,bit-depth-luma=(uint)8,bit-depth-chroma=(uint)8,chroma-site=(string)mpeg2" \
  ! mp4mux ! filesink location="$video"
test -s "$video"
