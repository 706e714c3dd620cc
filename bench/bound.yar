// The scanner's header rule for YARA: an "MZ" whose 32-bit offset 60 bytes on lies between 60
// and 10240 (both excluded) and leads to "PE\0\0" or "NE".
rule embedded_image_header
{
  strings:
    $mz = "MZ"
  condition:
    for any i in (1..#mz) : (
      uint32(@mz[i] + 60) > 60 and uint32(@mz[i] + 60) < 10240 and
      (uint32(@mz[i] + uint32(@mz[i] + 60)) == 0x00004550 or
       uint16(@mz[i] + uint32(@mz[i] + 60)) == 0x454E)
    )
}
