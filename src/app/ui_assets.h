// The built web interface, embedded by tools/pack_assets (generated source in the build tree).
#pragma once

#include <span>

#include "shell/embedded_asset.h"

namespace tamberly::app {

std::span<const shell::EmbeddedAsset> embedded_ui_assets();

}  // namespace tamberly::app
