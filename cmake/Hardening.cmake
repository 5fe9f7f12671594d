# The distribution's hardening for every build of the programs, the README's default build
# included: stack protector, stack-clash protection, fortified C library calls, position-
# independent executables, and full RELRO with bind-now. Off in the sanitizer builds, whose
# run-time checks cover the same ground and clash with the fortified calls.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(KW_SANITIZE OR KW_TSAN OR KW_FUZZ)
  set(kw_harden_default OFF)
else()
  set(kw_harden_default ON)
endif()
option(KW_HARDEN "Build with the distribution's hardening flags" ${kw_harden_default})

if(KW_HARDEN)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  check_cxx_compiler_flag(-fstack-clash-protection KW_HAVE_STACK_CLASH_PROTECTION)
  if(KW_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
  # Fortified calls need optimisation: tests/ removes it again for its -O0 build.
  add_definitions(-D_FORTIFY_SOURCE=2)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
