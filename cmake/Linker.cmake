# Links with mold when it is installed: the tests are some two hundred executables, and the
# default linker spends a good part of a cold build on their debug information.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" KW_HAVE_MOLD)
if(KW_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
