# Precompiled headers. The header-only libraries that nearly every translation unit
# includes (nlohmann/json above all, then GoogleTest, fmt and the standard library) cost
# each one several seconds of parsing, far more than the code of most files. A build
# tree compiles them once into a header for the libraries and programs (vt_pch) and one
# with GoogleTest added for the test programs (vt_test_pch); every other target reuses
# one of the two: target_precompile_headers(target REUSE_FROM vt_pch).
#
# A reused header must be compiled with the options of the targets that use it; g++
# refuses a mismatch with -Winvalid-pch, an error wherever warnings are. The targets
# here all link vt_base and so have fmt's and nlohmann/json's flags: the owners are
# given the same.
#
# ccache caches compiles that use a precompiled header only with
#   sloppiness = pch_defines,time_macros,include_file_mtime,include_file_ctime
# in its configuration (ccache --set-config sloppiness=...).

set(VT_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility>
  <vector> <fmt/format.h> <nlohmann/json.hpp>)

# The owners' one source, which holds no code.
set(VT_PCH_ANCHOR ${PROJECT_BINARY_DIR}/pch_anchor.cpp)
file(CONFIGURE OUTPUT ${VT_PCH_ANCHOR} CONTENT "")

# vt_add_pch(name [HEADER...]): a target that compiles VT_PCH_HEADERS and HEADERs into
# a precompiled header for others to reuse; the caller gives it their flags.
function(vt_add_pch name)
  add_library(${name} OBJECT ${VT_PCH_ANCHOR})
  target_precompile_headers(${name} PRIVATE ${VT_PCH_HEADERS} ${ARGN})
endfunction()
