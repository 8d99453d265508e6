# Run by `cmake --install`: the desktop entry names the program where this
# install puts it (the prefix is known only now), quoted as the desktop entry
# specification asks.
#   KESTRANI_DESKTOP_IN, KESTRANI_BINDIR, KESTRANI_DATADIR and KESTRANI_MADE_DIR (where the
#   entry is written before it is installed) come from the install code before it.
set(program "${CMAKE_INSTALL_PREFIX}/${KESTRANI_BINDIR}/kestrani")
if(IS_ABSOLUTE "${KESTRANI_BINDIR}")
  set(program "${KESTRANI_BINDIR}/kestrani")
endif()
string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
file(READ "${KESTRANI_DESKTOP_IN}" entry)
string(REPLACE "@EXEC@" "\"${quoted}\"" entry "${entry}")
set(made "${KESTRANI_MADE_DIR}/kestrani.desktop")
file(WRITE "${made}" "${entry}")
set(applications "${CMAKE_INSTALL_PREFIX}/${KESTRANI_DATADIR}/applications")
if(IS_ABSOLUTE "${KESTRANI_DATADIR}")
  set(applications "${KESTRANI_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${made}")
