# Compiles through ccache when it is installed (scripts/setup-deps.sh installs it). The cache lives
# in the user's cache folder and is shared by every clone on the machine: paths under the source
# folder are hashed relative to it, so a fresh clone elsewhere compiles from the cache.
option(TAMBERLY_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(TAMBERLY_CCACHE_PROGRAM ccache)
if(TAMBERLY_USE_CCACHE AND TAMBERLY_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  if(DEFINED ENV{TAMBERLY_CCACHE_DIR})
    set(cache_dir "$ENV{TAMBERLY_CCACHE_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(cache_dir "$ENV{XDG_CACHE_HOME}/tamberly/ccache")
  else()
    set(cache_dir "$ENV{HOME}/.cache/tamberly/ccache")
  endif()
  # ccache 4.7 takes its settings from the environment only, hence a small launcher script.
  set(launcher "${PROJECT_BINARY_DIR}/ccache-launcher")
  file(CONFIGURE OUTPUT "${launcher}" @ONLY CONTENT
"#!/bin/sh
export CCACHE_DIR='${cache_dir}'
export CCACHE_BASEDIR='${PROJECT_SOURCE_DIR}'
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=20G
exec '${TAMBERLY_CCACHE_PROGRAM}' \"$@\"
")
  file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
  message(STATUS "Compiling through ccache, cache in ${cache_dir}")
endif()
