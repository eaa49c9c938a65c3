# Helpers that give every target of ours the same standard, warnings and include roots.

set(TAMBERLY_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(TAMBERLY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own headers are included from the source root ("core/app_error.h" lives in src/, "speech/..."
# and "vad/..." at the top).
function(tamberly_target_defaults target)
  target_compile_options(${target} PRIVATE ${TAMBERLY_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# tamberly_library(NAME SOURCES ... [DEPS ...]) -> static library tamberly_NAME (alias tamberly::NAME)
function(tamberly_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tamberly_${name} STATIC ${ARG_SOURCES})
  add_library(tamberly::${name} ALIAS tamberly_${name})
  target_include_directories(tamberly_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(tamberly_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(tamberly_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  tamberly_target_defaults(tamberly_${name})
endfunction()

# tamberly_test(NAME SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s])
# One GoogleTest executable; each test case becomes a ctest test named Suite.Case.
# Labels: unit (default), integration, desktop, ui, e2e.
function(tamberly_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tamberly_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tamberly_target_defaults(${name})
  set(props LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
