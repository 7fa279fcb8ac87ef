# The Windows build: the platform's Windows adapters, the portable layers below them
# that need none of the libraries Debian has no Windows build of (OpenSSL, libcurl,
# ICU, expat), and one GoogleTest program that runs them all under Wine.
add_compile_options(-Wall -Wextra -Wpedantic)
# Everything linked in, so the programs run in a bare Wine prefix.
add_link_options(-static)
# g++ 12 defines std::type_info::operator== inline in C++23 and its static libstdc++
# defines it again; the two are the same function.
add_link_options(-Wl,--allow-multiple-definition)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  FMT_HEADER_ONLY)

# The header-only libraries come from the host's include folder; only their own
# folders are put on the path, never the host's C library headers.
set(VT_WIN_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VT_WIN_HEADERS})
foreach(lib nlohmann fmt)
  file(CREATE_LINK /usr/include/${lib} ${VT_WIN_HEADERS}/${lib} SYMBOLIC)
endforeach()

set(VT_SRC ${PROJECT_SOURCE_DIR}/src)
set(CMAKE_UNITY_BUILD ON)
add_library(vt_base STATIC
  ${VT_SRC}/base/base64.cpp
  ${VT_SRC}/base/deadline.cpp
  ${VT_SRC}/base/error.cpp
  ${VT_SRC}/base/error_code.cpp
  ${VT_SRC}/base/fifo_lock.cpp
  ${VT_SRC}/base/hex.cpp
  ${VT_SRC}/base/json_text.cpp
  ${VT_SRC}/base/task_pool.cpp
  ${VT_SRC}/base/time_text.cpp
  ${VT_SRC}/base/trim.cpp
  ${VT_SRC}/base/utf8.cpp)
target_include_directories(vt_base PUBLIC ${VT_SRC})
target_include_directories(vt_base SYSTEM PUBLIC ${VT_WIN_HEADERS})

add_library(vt_platform STATIC
  ${VT_SRC}/platform/credential_store.cpp
  ${VT_SRC}/platform/credential_store_windows.cpp
  ${VT_SRC}/platform/env.cpp
  ${VT_SRC}/platform/file_lock.cpp
  ${VT_SRC}/platform/file_lock_windows.cpp
  ${VT_SRC}/platform/files_windows.cpp
  ${VT_SRC}/platform/instance_mutex_windows.cpp
  ${VT_SRC}/platform/process.cpp
  ${VT_SRC}/platform/process_windows.cpp
  ${VT_SRC}/platform/socket_windows.cpp
  ${VT_SRC}/platform/wide_text.cpp
  ${VT_SRC}/platform/windows_system.cpp)
target_link_libraries(vt_platform PUBLIC vt_base advapi32 ws2_32)

add_library(vt_plist STATIC
  ${VT_SRC}/plist/date_text.cpp
  ${VT_SRC}/plist/value.cpp
  ${VT_SRC}/plist/xml_writer.cpp)
target_link_libraries(vt_plist PUBLIC vt_base)

add_library(vt_store STATIC
  ${VT_SRC}/store/atomic_file.cpp
  ${VT_SRC}/store/data_dir.cpp)
target_link_libraries(vt_store PUBLIC vt_platform)

# The usbmux requests; reading a reply needs the XML reader.
add_library(vt_device STATIC
  ${VT_SRC}/device/device_error.cpp
  ${VT_SRC}/device/usbmux.cpp)
target_link_libraries(vt_device PUBLIC vt_plist vt_platform)

add_library(vt_app STATIC
  ${VT_SRC}/app/host_software.cpp
  ${VT_SRC}/app/host_software_native.cpp
  ${VT_SRC}/app/host_software_windows.cpp
  ${VT_SRC}/app/installer_handover.cpp)
target_link_libraries(vt_app PUBLIC vt_device vt_store vt_platform)

set(VT_WIN_TESTS
  ${VT_SRC}/base/base64_test.cpp
  ${VT_SRC}/base/deadline_test.cpp
  ${VT_SRC}/base/error_test.cpp
  ${VT_SRC}/base/fifo_lock_test.cpp
  ${VT_SRC}/base/task_pool_test.cpp
  ${VT_SRC}/base/time_text_test.cpp
  ${VT_SRC}/base/trim_test.cpp
  ${VT_SRC}/base/utf8_test.cpp
  ${VT_SRC}/platform/credential_store_windows_test.cpp
  ${VT_SRC}/platform/file_lock_windows_test.cpp
  ${VT_SRC}/platform/instance_mutex_windows_test.cpp
  ${VT_SRC}/platform/process_windows_test.cpp
  ${VT_SRC}/platform/socket_windows_test.cpp
  ${VT_SRC}/store/files_windows_test.cpp
  ${VT_SRC}/app/host_software_native_windows_test.cpp)

# GoogleTest from the sources Debian's googletest package ships.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(vt_windows_test ${VT_WIN_TESTS})
set_target_properties(vt_windows_test PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
target_link_libraries(vt_windows_test PRIVATE vt_app gmock gtest_main)

# The program the process tests start; it lives beside the test program.
add_executable(vt_windows_standin ${PROJECT_SOURCE_DIR}/tests/support/windows_standin.cpp)
target_link_libraries(vt_windows_standin PRIVATE vt_platform)
add_dependencies(vt_windows_test vt_windows_standin)

include(${PROJECT_SOURCE_DIR}/cmake/precompiled_headers.cmake)
vt_add_pch(vt_pch)
target_include_directories(vt_pch SYSTEM PRIVATE ${VT_WIN_HEADERS})
vt_add_pch(vt_test_pch <gtest/gtest.h>)
target_include_directories(vt_test_pch SYSTEM PRIVATE ${VT_WIN_HEADERS})
target_link_libraries(vt_test_pch PRIVATE gtest)
foreach(target vt_base vt_platform vt_plist vt_store vt_device vt_app vt_windows_standin)
  target_precompile_headers(${target} REUSE_FROM vt_pch)
endforeach()
target_precompile_headers(vt_windows_test REUSE_FROM vt_test_pch)
