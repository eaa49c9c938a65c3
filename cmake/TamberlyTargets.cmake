# Helpers that give every target of ours the same standard, warnings and include roots.

set(TAMBERLY_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# lld links the many test programs in a fraction of the time of the default linker, which matters
# most after touching one file of a library that most of them link.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TAMBERLY_HAVE_LLD)
if(TAMBERLY_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A program records only the shared libraries it uses: a test of a module that links the shell
# statically does not load WebKit at every start unless it calls into it.
add_link_options(LINKER:--as-needed)

# Debug information stays in a .dwo file beside each object instead of being copied into every
# executable: the linker then moves a fraction of the bytes, and relinking the test programs is most
# of a rebuild after touching one file. gdb reads the .dwo files from the build tree.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gsplit-dwarf TAMBERLY_HAVE_SPLIT_DWARF)
if(TAMBERLY_HAVE_SPLIT_DWARF)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()

# Our libraries are archives of the objects' paths (thin archives), not of copies: after one file
# changes, its library is updated without rewriting every other object into it.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

if(TAMBERLY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own headers are included by module ("core/app_error.h", "speech/whisper_cpp.h"). Each library
# sees only its own folder and those of the libraries it links: its include root holds one link,
# named after the folder, to the folder, so an undeclared dependency does not compile.
function(tamberly_target_defaults target)
  target_compile_options(${target} PRIVATE ${TAMBERLY_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# tamberly_library(NAME SOURCES ... [DEPS ...]) -> static library tamberly_NAME (alias tamberly::NAME)
function(tamberly_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tamberly_${name} STATIC ${ARG_SOURCES})
  add_library(tamberly::${name} ALIAS tamberly_${name})
  set(include_root "${PROJECT_BINARY_DIR}/include_roots/${name}")
  get_filename_component(module "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  file(MAKE_DIRECTORY "${include_root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${include_root}/${module}" SYMBOLIC)
  target_include_directories(tamberly_${name} PUBLIC "${include_root}")
  target_link_libraries(tamberly_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(tamberly_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  tamberly_target_defaults(tamberly_${name})
endfunction()

# The launcher that gives a test program a test desktop of its own.
set(TAMBERLY_OWN_TEST_DESKTOP "${PROJECT_SOURCE_DIR}/tests/support/own_test_desktop.sh")

# tamberly_test(NAME SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [COST n] [SERIAL]
#               [DESKTOP])
# One GoogleTest executable; each test case becomes a ctest test named Suite.Case.
# Labels: unit (default), integration, desktop, ui, e2e, and timing for unit tests whose threads or
# timers a busy machine can upset (scripts/stress-tests.sh runs them under load).
# DESKTOP runs each case in a test desktop of its own (scripts/test-env.sh), so cases that take the
# keyboard focus, the microphone or the keyring run side by side without meeting.
# COST starts the long cases first (ctest runs the costliest first), so a fresh build's test run does
# not end waiting for one long case that started last.
# SERIAL runs each case while no other test runs (for tests that watch the sound server in real
# time, which a loaded machine starves).
function(tamberly_test name)
  cmake_parse_arguments(ARG "SERIAL;DESKTOP" "TIMEOUT;COST" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tamberly_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tamberly_target_defaults(${name})
  if(ARG_DESKTOP)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TAMBERLY_OWN_TEST_DESKTOP}")
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    list(APPEND props COST ${ARG_COST})
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Listing the cases of a program takes seconds on a busy machine; the default limit (5 s) would
  # end the whole ctest run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
  # Labels and locks are set by a script ctest runs after the discovery: gtest_discover_tests
  # splits a list-valued property, so several labels or locks cannot be handed to it.
  set(list_props "LABELS \"${ARG_LABELS}\"")
  if(ARG_RESOURCE_LOCK)
    string(APPEND list_props " RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\"")
  endif()
  set(props_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
  file(CONFIGURE OUTPUT "${props_script}" @ONLY CONTENT
"foreach(test IN LISTS @name@_TESTS)
  set_tests_properties(\"\${test}\" PROPERTIES @list_props@)
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_script}")
endfunction()

# tamberly_embed_file(TARGET FILE FUNCTION NAMESPACE)
# Compiles the bytes of FILE into TARGET behind `std::string_view NAMESPACE::FUNCTION()`; the header
# that declares the function lives beside the code that uses it. Changing FILE re-runs CMake.
function(tamberly_embed_file target file function namespace)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_of_bytes)
  string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")
  get_filename_component(name "${file}" NAME)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT
"// Generated by tamberly_embed_file from @name@; do not edit.
#include <cstddef>
#include <string_view>

namespace @namespace@ {
namespace {
// A trailing zero keeps the array non-empty for an empty file; it is not part of the view.
constexpr unsigned char kBytes[] = {
    @bytes@0x00};
}  // namespace

std::string_view @function@() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);
}
}  // namespace @namespace@
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
