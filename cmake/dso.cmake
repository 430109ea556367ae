# SPDX-License-Identifier: MIT
# Shared build settings for every target of the project.
if(DSO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The icon's sizes in pixels, rendered from resources/icons/dso-scope.svg: the installed icon
# theme's, and the four images of the window's own icon (a subset, from the same renders).
set(DSO_ICON_SIZES 16 24 32 48 64 128 256)
set(DSO_WINDOW_ICON_SIZES 16 32 48 64)

# Warnings are set per target: a global add_compile_options after a target exists misses it.
# CI builds with DSO_WERROR=ON (./dev sets it when CI=true): a warning on any supported compiler
# fails the run there, while a newer compiler's new warning never stops a user's build.
option(DSO_WERROR "Treat warnings as errors" OFF)
function(dso_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           $<$<BOOL:${DSO_WERROR}>:-Werror>)
endfunction()

# No test reads or writes the user's home or settings (Qt's file dialog, for one, keeps its
# history in ~/.config). Every test of a directory that calls this gets a home and XDG folders
# of its own, test-homes/<test>/ in the build folder, made empty before every run by the
# dso_test_homes step, which they all require. It acts once the directory is read, so tests
# made there by a plain add_test are covered too.
set(DSO_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes)
function(dso_isolate_tests_here)
  get_property(scheduled DIRECTORY PROPERTY DSO_TESTS_ISOLATED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY DSO_TESTS_ISOLATED TRUE)
    cmake_language(DEFER CALL dso_isolate_directory_tests)
  endif()
endfunction()
function(dso_isolate_directory_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    set(h ${DSO_TEST_HOMES}/${t})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      HOME=${h}/home XDG_CONFIG_HOME=${h}/config XDG_DATA_HOME=${h}/data XDG_CACHE_HOME=${h}/cache
      XDG_STATE_HOME=${h}/state XDG_RUNTIME_DIR=${h}/runtime)
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED dso_test_homes)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DSO_ISOLATED_TESTS ${tests})
endfunction()

# dso_add_test(NAME SOURCES file... LIBS lib... [TIMEOUT s] [LABELS l...] [NO_OFFSCREEN])
# One QtTest program per behaviour; widget tests run on the offscreen platform. NO_OFFSCREEN
# builds a program that needs a real X server and leaves its run to dso_add_x11_test.
function(dso_add_test name)
  cmake_parse_arguments(T "NO_OFFSCREEN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  qt_add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_mode.cpp)
  set_target_properties(${name} PROPERTIES MACOSX_BUNDLE OFF)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  dso_warnings(${name})
  # From Qt 6.8 on, the QTRY_* macros pass a std::chrono count (long) to an int parameter inside
  # their own body, which -Wconversion reports at every use. Only the programs that use them
  # drop that warning, and only on those Qt versions.
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.8)
    foreach(src ${T_SOURCES})
      get_filename_component(path ${src} ABSOLUTE)
      file(STRINGS ${path} tries REGEX "QTRY_")
      if(tries)
        target_compile_options(${name} PRIVATE -Wno-conversion)
        break()
      endif()
    endforeach()
  endif()
  if(T_NO_OFFSCREEN)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  dso_isolate_tests_here()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;LC_ALL=C.UTF-8")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
