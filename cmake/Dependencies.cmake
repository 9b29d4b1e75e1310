# Ghostscript is loaded at run time; only its public API headers are needed.
# The folder holds nothing but those headers, so the Windows cross build may
# use it too.
find_path(GHOSTSCRIPT_INCLUDE_DIR iapi.h PATHS /usr/include/ghostscript NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT GHOSTSCRIPT_INCLUDE_DIR)
  message(FATAL_ERROR "Ghostscript API headers (iapi.h) not found: install libgs-dev")
endif()
if(NOT PDFFILTER_WINDOWS)
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  # The kit writes multi-page TIFF images (render -o OUT.tif).
  find_package(TIFF REQUIRED)
  find_package(Threads REQUIRED)
endif()
