# Checks a Windows program's import table after it is linked:
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<program.exe> -P check-imports.cmake
#
# Each function below must be imported from the DLL that Windows documents
# it in. MinGW-w64's import library for ncrypt.dll exports the BCrypt*
# functions too, and whichever of the two comes first on the link line
# wins: a program that takes them from ncrypt.dll runs where ncrypt.dll
# forwards them (Wine, recent Windows) and does not start where it does not.
# A rule is a function name pattern and the DLL it must come from.
cmake_minimum_required(VERSION 3.20)
set(rules "^BCrypt" "bcrypt.dll")
# The program must import at least these: a check that finds nothing to
# check would pass whatever the link did.
set(required BCryptGenRandom)

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
  OUTPUT_VARIABLE dump ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${error}")
endif()

# objdump lists each DLL ("\tDLL Name: bcrypt.dll") and then its imports,
# one a line ("\t1234a\t  17  BCryptGenRandom").
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(dll "")
set(wrong "")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" dll)
    string(TOLOWER "${dll}" dll)
    continue()
  endif()
  if(dll STREQUAL "" OR NOT line MATCHES "^[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)[ \t]*$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  list(LENGTH rules n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET rules ${i} pattern)
    list(GET rules ${j} want)
    if(name MATCHES "${pattern}")
      list(APPEND found "${name}")
      if(NOT dll STREQUAL want)
        list(APPEND wrong "${name} from ${dll} (wanted ${want})")
      endif()
    endif()
  endforeach()
endforeach()

foreach(name IN LISTS required)
  if(NOT name IN_LIST found)
    message(FATAL_ERROR "${PROGRAM}: ${name} is not in the import table that ${OBJDUMP} -p shows")
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "${PROGRAM} imports functions from the wrong DLL:\n  ${wrong}\n"
    "(the import library that provides them comes too early on the link line)")
endif()
