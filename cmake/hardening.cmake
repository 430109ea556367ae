# SPDX-License-Identifier: MIT
# Hardening of the program as Debian builds its packages: position-independent executables,
# checked string and memory functions, a stack protector, and relocations resolved and made
# read-only at start-up. Fortify needs the optimiser and gets in the sanitizers' way, so Debug
# and sanitizer builds go without it.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
if(NOT DSO_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
