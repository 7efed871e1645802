/* The installer's layout: an ordinary image whose sections each have one
   kind of access, nothing both writable and executable.

   .text   code, constants and the import tables: read and execute. The
           loaders make the import address table writable while they fill
           it in, as they do for the read-only data of other linkers.
   .bss    the program's state, zeroed by the loader: read and write, and
           no bytes in the file. The program keeps no initialised data that
           it writes (the link fails if any appears).
   .rsrc   the resources: read only (seal_installer clears the write bit the
           linker gives every data section). Last, so that a tool can
           rewrite them without moving anything else.

   Import tables: the descriptors, then for each DLL its address table,
   which also serves as its lookup table: each descriptor's lookup-table
   field points at the DLL's address table, whose entries hold the same
   name references until the loader replaces them. The import libraries'
   separate lookup tables and the words that only tie each function to its
   library's descriptor are dropped. Only KERNEL32, USER32 and ADVAPI32 are
   listed; an import from any other library leaves sections unplaced, which
   fails the link (--orphan-handling=error). */

SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    . = ALIGN(4);
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata .rodata.*)
    . = ALIGN(4);
    /* The linker fills the import and address-table directory entries from
       these four symbols. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (*libadvapi32h.o(.idata$4))
    KEEP (SORT(*libadvapi32*)(.idata$5))
    KEEP (*libkernel32h.o(.idata$4))
    KEEP (SORT(*libkernel32*)(.idata$5))
    KEEP (*libuser32h.o(.idata$4))
    KEEP (SORT(*libuser32*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (*libadvapi32t.o(.idata$7))
    KEEP (*libkernel32t.o(.idata$7))
    KEEP (*libuser32t.o(.idata$7))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
  }
  ASSERT(SIZEOF(.data) == 0, "initialised data that the program writes: make it constant or zeroed")
  /DISCARD/ :
  {
    *(.idata$4)
    *(.idata$7)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
}
