// What a YARA user writes for programs hidden by XOR: the DOS stub's usual text under every
// single-byte key but 0 (key 0 is a plain program, which the plain scan finds). YARA's `xor`
// takes no longer key, and a program whose stub lacks the text is not found at all.
rule dos_text_xor
{
  strings:
    $dos = "This program cannot be run in DOS mode" xor(0x01-0xff)
  condition:
    $dos
}
