// ONNX Runtime is a large library (tens of megabytes, thousands of relocations) that only the
// offline engines and the voice-activity detector need, so the program does not link it: it is
// opened on first use, from the program's library path (beside the installed executable, or the
// build's copy), and the C++ API is pointed at the C API table it exports. Every entry into the
// runtime in this program goes through load_runtime() first.
#pragma once

#include <expected>
#include <string>

namespace tamberly::speech::onnx {

// Opens the runtime and initialises the C++ API, once per process; later calls answer at once
// with the first outcome. Fails with a text that names the library and the loader's reason (the
// file is missing, or too old for the API version these headers use). Thread-safe.
std::expected<void, std::string> load_runtime();

}  // namespace tamberly::speech::onnx
