# A simulated 0x85 target as one in the field would be, for scripts/run and
# scripts/window: running firmware 1.7 (the 0x85 sample image with an older
# version number, a valid signature, bootloader pages of its own), served by
# pagewright-sim on a loopback address. Source it; it needs $bin and $work.
# stop_sim (sim.sh) stops the target; it writes $work/after.bin as it ends.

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
