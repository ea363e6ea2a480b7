# Helpers that give every module the same shape: one static library, one
# test executable that CTest runs (under Wine when cross-building), whole or
# in shards.

set(KESTROVA_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/brix/include)

# The wrapper that runs a Windows program in the build's own Wine prefix.
set(KESTROVA_BUILD_DIR ${CMAKE_BINARY_DIR})
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "Runs test programs" FORCE)
endif()

# Precompiled headers. Parsing the Windows and C++ library headers (and in
# the tests GoogleTest's) costs a library source about half its compile time
# and a test source a quarter: the libraries share one precompiled header,
# made with the base library, and the test programs another, made with the
# test support library (tests/support). Each source still includes what it
# uses; the headers are only parsed once.
option(KESTROVA_PCH "Precompile the system headers the modules share" ON)
if(KESTROVA_PCH)
  # Lets ccache hash what a source sees through its precompiled header.
  add_compile_options(-fpch-preprocess)
endif()
set(KESTROVA_PCH_HEADERS <windows.h> <algorithm> <cstdint> <cstring> <functional> <map> <memory>
    <string> <vector>)

# Unity builds: the modules listed in KESTROVA_UNITY_MODULES compile their
# library's and their test program's sources in batches of a few files each.
# On our build machines a compiler process costs about four CPU-seconds
# before it reaches the source's own code (loading the precompiled header,
# the project's headers, the templates every source instantiates again), as
# much as a middling source's own compiling; a batch pays that once for
# several sources. A source in such a module keeps its file-local helpers
# under names of its own (ReadPcx, not Read) or in a helper header its
# siblings share, and takes another namespace's names one by one (using
# ns::kWidth), not by a using-directive that a sibling's own kWidth would
# silently hide, so that any batch compiles and means what the sources did
# alone; a module joins the list once its sources do and its tests pass.
# -DKESTROVA_UNITY_BUILD=OFF compiles each source alone, for example to check
# that a source includes all it uses.
#
# The batch files are our own rather than CMake's UNITY_BUILD, whose batches
# include their sources by absolute path: a batch's text then differs from
# one checkout's folder to another's, and the compiler cache, which hashes
# it, missed every batch of a fresh clone. Ours include their sources by a
# path relative to the batch, the same in every clone (the build folder
# inside the checkout, as tools/build makes it).
option(KESTROVA_UNITY_BUILD "Compile the listed modules' sources in batches" ON)
set(KESTROVA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources compiled together in a unity build")
set(KESTROVA_UNITY_MODULES brix_gen brix_product brix_image brix_audio brix_media brix_ui editor_model editor_render
    editor_effects editor_audio)

# kestrova_unity(<target> <module>): compiles the target's sources in batches
# when the module is listed and KESTROVA_UNITY_BUILD is on. The batches are
# written once the folder's CMakeLists.txt is read to its end, when every
# source of the target and its properties are known.
function(kestrova_unity target module)
  if(KESTROVA_UNITY_BUILD AND module IN_LIST KESTROVA_UNITY_MODULES)
    # A batch is one translation unit, so a class of one source whose member
    # or base (a test fixture, say) lives in another's anonymous namespace
    # draws a warning that means nothing here: each source alone is clean.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kestrova_write_batches [[${target}]])")
  endif()
endfunction()

# kestrova_write_batches(<target>): replaces the target's C++ sources by
# batch files of KESTROVA_UNITY_BATCH_SIZE sources each, in the target's
# order. A source with compile options, definitions or include folders of
# its own is compiled alone, as are sources from generator expressions.
function(kestrova_write_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(folder ${binary_dir}/batches/${target})
  set(kept)
  set(batches)
  set(batch "")
  set(count 0)
  set(number 0)
  list(LENGTH sources total)
  set(index 0)
  foreach(source IN LISTS sources)
    math(EXPR index "${index} + 1")
    set(alone TRUE)
    if(NOT source MATCHES "\\$<" AND source MATCHES "\\.(cpp|cxx|cc)$")
      set(alone FALSE)
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                       SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY)
        get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND kept ${source})
    else()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      file(RELATIVE_PATH relative ${folder} ${path})
      string(APPEND batch "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count EQUAL KESTROVA_UNITY_BATCH_SIZE OR (index EQUAL total AND count GREATER 0))
      set(file ${folder}/batch_${number}.cxx)
      # Written only when its text changes, so that a new configure run
      # does not rebuild the batches.
      file(CONFIGURE OUTPUT ${file} CONTENT "/* Sources of ${target} compiled together (cmake/KestrovaModule.cmake) */\n${batch}" @ONLY)
      list(APPEND batches ${file})
      set(batch "")
      set(count 0)
      math(EXPR number "${number} + 1")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
endfunction()

# Extra compile options of the test programs' own sources (for example -Og
# to compile them faster, or -O0 to follow them in a debugger); empty: they
# are compiled as the libraries are.
#
# A test source and a library source both emit their own copy of every
# template function they use (the key tracks', for one), and the linker keeps
# one copy, the test program's. At -O2 GCC assumes that a function it has
# compiled itself leaves the caller-saved registers it does not touch alone
# (-fipa-ra), and keeps values in them across the call: a copy compiled at
# another level touches other registers. That is how the key handles once
# read address 1 (ClampHandles got a neighbour from a register the test's
# -Og copy of ComputeAutoHandles had used). So a build whose test sources are
# compiled otherwise compiles everything without that assumption (nor the
# like one about the stack alignment a callee needs); the default build is
# not affected.
set(KESTROVA_TEST_OPTIMIZATION "" CACHE STRING "Extra compile options of the test programs' own sources")
if(KESTROVA_TEST_OPTIMIZATION)
  add_compile_options(-fno-ipa-ra -fno-ipa-stack-alignment)
endif()

# kestrova_library(<target> SOURCES ... [DEPS ...])
function(kestrova_library target)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  if(KESTROVA_PCH)
    if(target STREQUAL "brix_gen")
      target_precompile_headers(${target} PRIVATE ${KESTROVA_PCH_HEADERS})
    else()
      target_precompile_headers(${target} REUSE_FROM brix_gen)
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${KESTROVA_INCLUDE_DIR}
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kestrova_unity(${target} ${target})
  target_link_libraries(${target} PUBLIC ${M_DEPS})
endfunction()

# kestrova_tests(<module target> SOURCES ... [DEPS ...] [LABELS ...] [GUARDED_HEAP]
#                [SERIAL <gtest pattern>] [SHARDS <n>] [TIMEOUT <seconds>])
# Builds <module>_tests.exe from the sources and registers it with CTest:
# as the test <module>, or with SHARDS as the tests <module>_1of<n> ...
# <module>_<n>of<n>, each running every n-th case (GoogleTest's own
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), which CTest runs side by side.
# The cases SERIAL matches run apart as <module>_serial, alone on the
# machine. TIMEOUT bounds each of these tests (CTest's default otherwise).
# The names go to <module>_TESTS in the caller's scope, for the properties
# the module adds.
# GUARDED_HEAP runs the whole program under the guarded heap
# (tests/support/KGuardedHeap.h); every other test program runs its
# damaged-input runs under it.
function(kestrova_tests module)
  if(NOT KESTROVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "GUARDED_HEAP" "SERIAL;SHARDS;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(exe ${module}_tests)
  if(M_GUARDED_HEAP)
    list(APPEND M_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/KGuardedProgram.cpp)
  endif()
  add_executable(${exe} ${M_SOURCES})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${exe} PRIVATE ${module} ${M_DEPS} kestrova_test_support)
  target_compile_options(${exe} PRIVATE ${KESTROVA_TEST_OPTIMIZATION})
  kestrova_unity(${exe} ${module})
  if(KESTROVA_PCH)
    target_precompile_headers(${exe} REUSE_FROM kestrova_test_support)
  endif()
  set(data "KESTROVA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(names)
  set(filter)
  if(M_SERIAL)
    # Cases that measure real time run in a test of their own while nothing
    # else loads the machine.
    set(filter --gtest_filter=-${M_SERIAL})
    add_test(NAME ${module}_serial COMMAND ${exe} --gtest_brief=1 --gtest_filter=${M_SERIAL})
    set_tests_properties(${module}_serial PROPERTIES ENVIRONMENT "${data}" LABELS "unit;${M_LABELS}" RUN_SERIAL TRUE)
    list(APPEND names ${module}_serial)
  endif()
  if(NOT M_SHARDS OR M_SHARDS LESS 2)
    add_test(NAME ${module} COMMAND ${exe} --gtest_brief=1 ${filter})
    set_tests_properties(${module} PROPERTIES ENVIRONMENT "${data}" LABELS "unit;${M_LABELS}")
    list(APPEND names ${module})
  else()
    math(EXPR last "${M_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(name ${module}_${number}of${M_SHARDS})
      add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1 ${filter})
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${M_SHARDS};GTEST_SHARD_INDEX=${index}"
        LABELS "unit;${M_LABELS}")
      list(APPEND names ${name})
    endforeach()
  endif()
  if(M_TIMEOUT)
    set_tests_properties(${names} PROPERTIES TIMEOUT ${M_TIMEOUT})
  endif()
  set(${module}_TESTS ${names} PARENT_SCOPE)
endfunction()

# The checks' scripts run on Debian's python3 with the modules the setup
# installs for it (numpy, scipy), whatever other python3 comes first on the
# PATH.
find_program(KESTROVA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KESTROVA_PYTHON)
  set(KESTROVA_PYTHON python3)
endif()

# kestrova_tool_check(<test> TOOL <target> [SOURCES ...] [LIBS ...] SCRIPT <file>
#                     [PRE_ARGS ...] [POST_ARGS ...])
# A small Windows tool program (built once from SOURCES when TOOL is new) and
# a test in which tests/<SCRIPT> runs it through the Wine wrapper and checks
# its output with an outside program. The script is called as
#   python3 SCRIPT PRE_ARGS... wine-run tool.exe work-folder POST_ARGS...
# with Debian's python3 (KESTROVA_PYTHON).
function(kestrova_tool_check test)
  if(NOT KESTROVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "" "TOOL;SCRIPT" "SOURCES;LIBS;PRE_ARGS;POST_ARGS" ${ARGN})
  if(NOT TARGET ${M_TOOL})
    add_executable(${M_TOOL} ${M_SOURCES})
    target_link_libraries(${M_TOOL} PRIVATE ${M_LIBS})
    target_link_options(${M_TOOL} PRIVATE -municode)
  endif()
  add_test(NAME ${test}
           COMMAND ${KESTROVA_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${M_SCRIPT} ${M_PRE_ARGS}
                   ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:${M_TOOL}> ${CMAKE_CURRENT_BINARY_DIR}
                   ${M_POST_ARGS})
  set_tests_properties(${test} PROPERTIES LABELS "unit;format")
endfunction()

# kestrova_window_check(<test> SCRIPT <file> [TIMEOUT <seconds>] [ARGS ...] [ENV ...])
# A check that drives the program's real windows on the test display:
#   python3 tests/SCRIPT wine-run kestrova.exe ARGS... work-folder
# with Debian's python3 (KESTROVA_PYTHON); the work folder is named after the
# test ("kestrova_main_window" works in "main-window"). It runs alone, since
# it moves the mouse and the keyboard focus, and sees KESTROVA_BUILD_DIR and
# the ENV entries. TIMEOUT defaults to 600 s.
function(kestrova_window_check test)
  if(NOT KESTROVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "" "SCRIPT;TIMEOUT" "ARGS;ENV" ${ARGN})
  if(NOT M_TIMEOUT)
    set(M_TIMEOUT 600)
  endif()
  string(REGEX REPLACE "^kestrova_" "" folder ${test})
  string(REPLACE "_" "-" folder ${folder})
  add_test(NAME ${test}
           COMMAND ${KESTROVA_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${M_SCRIPT} ${CMAKE_BINARY_DIR}/wine-run
                   $<TARGET_FILE:kestrova> ${M_ARGS} ${CMAKE_CURRENT_BINARY_DIR}/${folder})
  set_tests_properties(${test} PROPERTIES LABELS "app" RUN_SERIAL TRUE TIMEOUT ${M_TIMEOUT}
                       RESOURCE_LOCK keyboard_focus ENVIRONMENT "KESTROVA_BUILD_DIR=${CMAKE_BINARY_DIR};${M_ENV}")
endfunction()

# The Windows builds of the dependencies that tools/setup installs.
set(KESTROVA_DEPS_DIR ${CMAKE_BINARY_DIR}/deps)

# kestrova_copy_deps_dlls(FOLDER DLL...): copies the named DLLs of the
# dependencies (those present; names without ".dll") into FOLDER, beside a
# component that loads them.
function(kestrova_copy_deps_dlls folder)
  foreach(dll ${ARGN})
    if(EXISTS ${KESTROVA_DEPS_DIR}/bin/${dll}.dll)
      configure_file(${KESTROVA_DEPS_DIR}/bin/${dll}.dll ${folder}/${dll}.dll COPYONLY)
    endif()
  endforeach()
endfunction()

# kestrova_pictures(<variable> <module folder>...): renders the pictures each
# module's res/pictures.txt lists from their SVG sources (rsvg-convert and
# ImageMagick, tools/render-pictures.py) into this folder's build tree, and
# sets <variable> to the one resource script that embeds them all (a
# program takes one such script: the icons of two would collide).
function(kestrova_pictures variable)
  set(lists)
  set(sources)
  foreach(module ${ARGN})
    list(APPEND lists ${CMAKE_SOURCE_DIR}/${module}/res/pictures.txt)
    file(GLOB svgs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${module}/res/*.svg)
    list(APPEND sources ${svgs})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/pictures)
  set(script ${out}/${variable}.rc)
  add_custom_command(OUTPUT ${script}
                     COMMAND ${KESTROVA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/render-pictures.py ${out} ${script} ${lists}
                     DEPENDS ${CMAKE_SOURCE_DIR}/tools/render-pictures.py ${lists} ${sources}
                     COMMENT "Rendering the pictures of ${ARGN}")
  set(${variable} ${script} PARENT_SCOPE)
endfunction()
