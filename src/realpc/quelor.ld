/* QUELOR.EXE: a 32-byte MZ header without relocations (the table would
   start at 32, behind the stamp in bytes 28-31), then the image, loaded at
   the base segment. Offsets are from the base: code, read-only data and
   data from 0, then the small .bss and the stack, all below 64 KiB (IP
   and SP are 16-bit, and absolute operands are assembled with 16-bit
   displacements), then the big buffer, which runs past 64 KiB and is
   reached through registers only, and the heap behind it, in the
   program's DOS memory block, which the C library grows. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(real_pc_entry)

STACK_SIZE = 0x4000;

SECTIONS
{
  /* First, so that this buffer matches no later pattern; its place comes
     from the small .bss, which the link lays out further down. */
  .high_bss ALIGN(__low_bss_end + STACK_SIZE, 16) (NOLOAD) : {
    __high_bss_start = .;
    *(.bss.read_buffer)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;

  .mz_header 0x200000 : AT(0) {
    SHORT(0x5A4D)                           /* "MZ" */
    SHORT(__file_size % 512)                /* bytes in the last page */
    SHORT((__file_size + 511) / 512)        /* pages */
    SHORT(0)                                /* relocations */
    SHORT(2)                                /* header paragraphs */
    SHORT(__extra_paragraphs)               /* least memory beyond the image */
    SHORT(0xFFFF)                           /* most: all DOS has, given back at the start */
    SHORT(0)                                /* SS, from the base */
    SHORT(__stack_top)                      /* SP */
    SHORT(0)                                /* checksum word, unused */
    SHORT(real_pc_entry)                    /* IP */
    SHORT(0)                                /* CS, from the base */
    SHORT(32)                               /* relocation table offset */
    SHORT(0)                                /* overlay */
    LONG(0)                                 /* the stamp, set afterwards */
  }

  .text 0 : AT(32) {
    *(.text.entry)
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
    . = ALIGN(16);
  }
  __image_end = .;
  __file_size = 32 + __image_end;

  .bss __image_end (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __low_bss_end = .;
  }
  __extra_paragraphs = (__bss_end - __image_end + 15) / 16;

  __stack_top = __high_bss_start;
  ASSERT(__stack_top <= 0xFFFE, "the stack must end below 64 KiB")
  ASSERT(real_pc_entry == 0, "the entry must open the image")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}
