# Fails when a shipped program (SHIPPED, a list of files) carries the test
# programs' guarded heap; GUARDED names a test program that must carry it, so
# that the check cannot pass by looking for the wrong thing.
function(carries file result)
  file(STRINGS ${file} hits REGEX "guarded heap: ")
  if(hits)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

carries(${GUARDED} found)
if(NOT found)
  message(FATAL_ERROR "${GUARDED} does not carry the guarded heap: the check looks for the wrong text")
endif()
foreach(program ${SHIPPED})
  carries(${program} found)
  if(found)
    message(FATAL_ERROR "${program} carries the test programs' guarded heap")
  endif()
endforeach()
message(STATUS "no shipped program carries the guarded heap")
