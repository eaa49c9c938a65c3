# Third-party libraries: Debian packages through pkg-config or their CMake packages, ONNX Runtime and
# whisper.cpp from .deps/ (scripts/setup-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)

# tamberly_pkg(NAME module...): an imported target PkgConfig::NAME, found once.
function(tamberly_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()

tamberly_pkg(sqlite3 sqlite3)
tamberly_pkg(uuid uuid)
tamberly_pkg(re2 re2)
tamberly_pkg(glib glib-2.0)
tamberly_pkg(gio gio-2.0)
tamberly_pkg(gtk3 gtk+-3.0)
tamberly_pkg(webkit2gtk webkit2gtk-4.1)
tamberly_pkg(libsecret libsecret-1)
tamberly_pkg(libnotify libnotify)
tamberly_pkg(appindicator ayatana-appindicator3-0.1)
tamberly_pkg(x11 x11 xtst xi xfixes)
tamberly_pkg(x11xcb x11-xcb xcb)
tamberly_pkg(libpulse libpulse)
tamberly_pkg(soxr soxr)
tamberly_pkg(mpg123 libmpg123)
tamberly_pkg(sndfile sndfile)
tamberly_pkg(kissfft kissfft-float)
tamberly_pkg(libarchive libarchive)
tamberly_pkg(libsodium libsodium)
tamberly_pkg(brotli libbrotlienc libbrotlidec)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE IMPORTED GLOBAL)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads)

# cpp-httplib (tests' fake servers). Debian ships it compiled: the header only declares, and the
# pkg-config flags carry the feature macros the library was built with (they must match).
tamberly_pkg(cpp_httplib cpp-httplib)
add_library(httplib INTERFACE IMPORTED GLOBAL)
target_link_libraries(httplib INTERFACE PkgConfig::cpp_httplib Threads::Threads)

# ONNX Runtime: the runtime from onnxruntime-node, the headers from Debian's libonnxruntime-dev. The
# program does not link it: speech/onnx/runtime_library.cpp opens it on first use and hands its C
# API table to the C++ API (ORT_API_MANUAL_INIT), so a start that runs no model never loads it. It is
# found like a linked library, through the run path: the build's copy from the build tree, the
# installed copy beside the executable ($ORIGIN, cmake/TamberlyInstall.cmake).
set(ONNXRUNTIME_DIR "${TAMBERLY_DEPS_DIR}/onnxruntime")
if(NOT EXISTS "${ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")
  message(FATAL_ERROR "ONNX Runtime is missing from ${ONNXRUNTIME_DIR}: run scripts/setup-deps.sh")
endif()
add_library(onnxruntime INTERFACE IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_DIR}/include"
  INTERFACE_COMPILE_DEFINITIONS ORT_API_MANUAL_INIT
  # What the program loads through this target at run time (the notices list it like a linked one).
  TAMBERLY_RUNTIME_LIBRARY "${ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")
set(TAMBERLY_ONNXRUNTIME_LIB_DIR "${ONNXRUNTIME_DIR}/lib")
list(APPEND CMAKE_BUILD_RPATH "${TAMBERLY_ONNXRUNTIME_LIB_DIR}")

# whisper.cpp, built static into .deps/whisper.
list(APPEND CMAKE_PREFIX_PATH "${TAMBERLY_DEPS_DIR}/whisper")
find_package(whisper REQUIRED CONFIG)

if(TAMBERLY_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
