# A simulated 0x85 target as one in the field would be, for scripts/run and
# scripts/window: running firmware 1.7 (the 0x85 sample image with an older
# version number, a valid signature, bootloader pages of its own), served by
# pagewright-sim on a loopback address. Source it; it needs $bin and $work.
# stop_sim (sim.sh) stops the target; it writes $work/after.bin as it ends,
# which report_field_flash compares with the image.

source "$(dirname "${BASH_SOURCE[0]}")/sim.sh"

field_sample=sample-85-v2.1
field_last_page=126

# $work/image.bin: the sample's pages 0x2400..0xFFFF as the decoder places them.
# $work/field.bin: the target's flash before the update.
make_field_flash() {
  local samples=$bin/../share/pagewright/samples
  "$bin/fwcrypt" decrypt "$samples/$field_sample.hex" "$work/plain.hex"
  objcopy -I ihex -O binary --gap-fill 0xFF "$work/plain.hex" "$work/image.bin"
  {
    head -c $((0x2400)) < <(yes 'resident bootloader ' | tr -d '\n')
    cat "$work/image.bin"
    head -c $((field_last_page * 1024 + 1022 - 0x2400 - $(stat -c %s "$work/image.bin"))) /dev/zero |
      tr '\0' '\377'
    printf '\xc2\x3d'
    head -c 1024 /dev/zero | tr '\0' '\377'
  } >"$work/field.bin"
  printf '\x01\x07' | dd of="$work/field.bin" bs=1 seek=$((0x24AC)) conv=notrunc status=none
}

# Starts the simulator on ADDRESS with $work/field.bin; sets sim_pid.
start_field_target() {
  local address=$1
  start_sim "$work/sim.out" "$bin/pagewright-sim" --address "$address" \
    --flash-in "$work/field.bin" --flash-out "$work/after.bin" \
    --transcript "$work/transcript.txt"
}

# After stop_sim: prints the target's flash compared with the image (pages
# written, signature, bootloader pages, version) and returns 1 unless every
# written page equals the image, the signature is 0x3DC2 and the bootloader
# pages are untouched.
report_field_flash() {
  local status=0 pages image_pages signature
  pages=$(grep -c '^03 01 +512' "$work/transcript.txt" || true)
  image_pages=$(($(stat -c %s "$work/image.bin") / 1024))
  echo "pages written: $pages of the image's $image_pages (9..$((8 + image_pages)))"
  if cmp -s -n "$(stat -c %s "$work/image.bin")" -i $((0x2400)):0 "$work/after.bin" "$work/image.bin"; then
    echo "  every written page equals the image"
  else
    echo "  the written pages differ from the image"
    status=1
  fi
  signature=$(od -An -tx1 -j $((field_last_page * 1024 + 1022)) -N 2 "$work/after.bin" | tr -d ' ')
  echo "signature: 0x${signature:2:2}${signature:0:2}" | sed 's/0x\(.*\)/0x\U\1/'
  [[ $signature == c23d ]] || status=1
  if cmp -s -n $((0x2400)) "$work/field.bin" "$work/after.bin"; then
    echo "bootloader pages 0..8: untouched"
  else
    echo "bootloader pages 0..8: CHANGED"
    status=1
  fi
  echo "firmware version now: $(od -An -tu1 -j $((0x24AC)) -N 2 "$work/after.bin" | awk '{print $1 "." $2}')"
  return "$status"
}
