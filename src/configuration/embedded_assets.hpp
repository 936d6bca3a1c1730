#pragma once

#include "deskshell/assets.hpp"

namespace tressival::configuration {

// The built page, as the build step embedded it (generated).
const deskshell::AssetTableData& embedded_asset_data();

inline deskshell::AssetTable embedded_asset_table() {
  return deskshell::AssetTable(&embedded_asset_data());
}

}  // namespace tressival::configuration
