# Sourced by the window tests that need a tape (tests/ui/*_under_xvfb.sh):
# a UEF tape written with the shell's own tools.

# write_tape FILE NAME LOAD EXEC: a UEF tape of one empty file NAME with
# those addresses (8 hex digits each): carrier, one block, carrier.
write_tape() {
    # The header from the name to the spare bytes, and its CRC (CRC-16,
    # polynomial 0x1021, from 0).
    bytes=""
    for c in $(printf '%s' "$2" | od -An -v -tu1); do bytes="$bytes $c"; done
    bytes="$bytes 0"
    for word in "$3" "$4"; do
        for i in 7 5 3 1; do bytes="$bytes $((0x$(printf '%s' "$word" | cut -c$i-$((i + 1)))))"; done
    done
    bytes="$bytes 0 0 0 0 128 0 0 0 0"  # block 0, no data, the last block, spare
    crc=0
    for b in $bytes; do
        crc=$(( crc ^ (b << 8) ))
        for _ in 1 2 3 4 5 6 7 8; do
            if [ $(( crc & 0x8000 )) -ne 0 ]; then crc=$(( ((crc << 1) ^ 0x1021) & 0xFFFF ))
            else crc=$(( (crc << 1) & 0xFFFF )); fi
        done
    done
    block="42 $bytes $((crc >> 8)) $((crc & 255))"
    count=0; for _ in $block; do count=$((count + 1)); done
    octal() { for b in "$@"; do printf '\\%03o' "$b"; done; }
    {
        printf 'UEF File!\000\012\000'
        printf "$(octal 16 1 2 0 0 0 $((12000 & 255)) $((12000 >> 8)))"  # 5 s of carrier
        printf "$(octal 0 1 $count 0 0 0 $block)"
        printf "$(octal 16 1 2 0 0 0 $((2400 & 255)) $((2400 >> 8)))"
    } > "$1"
}
