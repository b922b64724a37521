// The stage the install tests share: what this build installed with DESTDIR and --prefix /usr
// (tests/install/stage.cmake runs first), and its folders as GNUInstallDirs named them.
#pragma once

#include <filesystem>

namespace install_test {

inline const std::filesystem::path kStage = CORVELIND_INSTALL_STAGE;
inline const std::filesystem::path kPrefix = "usr";

// A folder of the installed tree, relative to the stage's or a moved copy's top.
inline std::filesystem::path bin_dir() { return kPrefix / CORVELIND_INSTALL_BINDIR; }
inline std::filesystem::path program_dir() { return kPrefix / CORVELIND_INSTALL_PROGRAM_DIR; }
inline std::filesystem::path data_dir() { return kPrefix / CORVELIND_INSTALL_DATADIR; }

}  // namespace install_test
