# Makes the man page from `zenfir --help`: cmake -DPROGRAM=... -DOUTPUT=... -DVERSION=... -P
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${help}")
set(page ".TH ZENFIR 1 \"\" \"zenfir ${VERSION}\" \"User Commands\"\n.SH NAME\nzenfir \\- video editor and encoder\n")
set(section "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Usage: (.*)$")
    roff_escape("${CMAKE_MATCH_1}" usage)
    string(APPEND page ".SH SYNOPSIS\n${usage}\n.SH DESCRIPTION\n")
    set(section description)
  elseif(line STREQUAL "")
    string(APPEND page ".PP\n")
  elseif(line MATCHES "^ +(-[^ ].*[^ ])  +([^ ].*)$")
    # An option and its description.
    roff_escape("${CMAKE_MATCH_1}" option)
    roff_escape("${CMAKE_MATCH_2}" description)
    string(APPEND page ".TP\n.B ${option}\n${description}\n")
  elseif(line MATCHES "^ +(-[^ ].*[^ ])$")
    # An option whose description follows on the next lines.
    roff_escape("${CMAKE_MATCH_1}" option)
    string(APPEND page ".TP\n.B ${option}\n")
  elseif(line MATCHES "^ +([^ ].*)$")
    roff_escape("${CMAKE_MATCH_1}" text)
    string(APPEND page "${text}\n")
  else()
    roff_escape("${line}" text)
    string(APPEND page "${text}\n")
  endif()
endforeach()
string(APPEND page ".SH FILES\n"
  ".TP\n.I ~/.config/zenfir/\nsettings (zenfir.ini), output settings (zenfir.sav), profiles and the edit-resume project"
  " of an installed program; ZENFIR_HOME replaces the folder\n"
  ".TP\n.I ~/.local/share/zenfir/plugins/\nthe user's own plug-ins\n"
  ".SH ENVIRONMENT\n.TP\n.B ZENFIR_HOME\nfolder for settings, profiles and projects\n")
file(WRITE ${OUTPUT} "${page}")
