# The Windows test build: the portable suites as Windows programs, run under
# Wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR), one ctest test per
# suite, since each Wine process costs a fraction of a second to start.
# GoogleTest is built from Debian's source package with the same compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Debian has zlib for mingw-w64 but no libpng or libjpeg: the cases whose
# data those libraries make are left out.
set(WINDOWS_WITHOUT_SOURCES
  pdfread/streams/DctStreamTest.cpp        # libjpeg encodes the data
  pdfread/streams/FlateDctChainTest.cpp    # likewise
  pdfread/streams/FlatePredictorTest.cpp   # libpng filters the rows
  pdfwrite/SaveRequestFlowTest.cpp         # POSIX links and lstat
  pdfwrite/SectionRecoveryTest.cpp)        # POSIX processes and flock, qpdf
# Cases that check their results with qpdf (a Windows program under Wine
# cannot start the Linux tools), one that counts the process's open
# descriptors in /proc/self/fd, where Wine's own come and go, and a case
# that expects a section broken off by a short write back to the byte,
# which under Wine it is not (IncrementalRollback's cases find the same).
set(WINDOWS_WITHOUT_CASES
  PasswordCheck.RightsMaskOfEachRevision:QpdfAgreement.*:IncrementalDeletion.*:IncrementalPasswords.*:IncrementalRollback.*:IncrementalSection.*:ThreadEnd.ADocumentLeftOpenIsClosedWholeWithItsTable:CipherOverlap.ASaveThatBreaksOffInTheStreamLeavesTheFileAndNoThread)

add_library(pdffilter_testsupport STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/HexText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/HostFiles.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/ShellCommand.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/TestPaths.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/FontFiles.cpp)
target_include_directories(pdffilter_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
target_link_libraries(pdffilter_testsupport PUBLIC pdffilter_base qtkrn14nu gtest)
# Wine maps the Unix file system to drive Z:.
target_compile_definitions(pdffilter_testsupport PRIVATE
  PDFFILTER_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  PDFFILTER_BIN="Z:${PROJECT_BINARY_DIR}/bin")

find_library(MINGW_ZLIB NAMES libz.a REQUIRED)
set(wine_prefix ${PROJECT_BINARY_DIR}/wineprefix)
foreach(suite IN LISTS PORTABLE_SUITES)
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${suite}/*.cpp)
  foreach(left_out IN LISTS WINDOWS_WITHOUT_SOURCES)
    list(REMOVE_ITEM suite_sources ${CMAKE_CURRENT_SOURCE_DIR}/${left_out})
  endforeach()
  add_executable(test_${suite} ${suite_sources})
  target_link_libraries(test_${suite} PRIVATE ${suite_libraries_${suite}} pdffilter_testsupport gtest_main ${MINGW_ZLIB})
  # No run-time DLLs of the compiler: the programs run from any folder.
  target_link_options(test_${suite} PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(test_${suite} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Names reach the system in its ANSI code page: the suites that convert
  # them run under a Western and a Cyrillic one.
  set(code_pages 1252)
  if(suite STREQUAL "platform" OR suite STREQUAL "base")
    list(APPEND code_pages 1251)
  endif()
  foreach(code_page IN LISTS code_pages)
    if(code_page STREQUAL "1251")
      set(locale ru_RU.UTF-8)
    else()
      set(locale en_US.UTF-8)
    endif()
    add_test(NAME ${suite}.cp${code_page} COMMAND test_${suite} --gtest_brief=1
      --gtest_filter=-${WINDOWS_WITHOUT_CASES} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${suite}.cp${code_page} PROPERTIES LABELS ${suite} TIMEOUT 900
      ENVIRONMENT "WINEPREFIX=${wine_prefix};LC_ALL=${locale}")
  endforeach()
endforeach()

# The DLL that ships (PDFFILTER_WINDOWS_MODULE, from the mingw flavour),
# beside the kernel and the test programs, as a host loads it.
set(PDFFILTER_WINDOWS_MODULE "" CACHE FILEPATH "the Windows DLL under test")
if(NOT PDFFILTER_WINDOWS_MODULE)
  message(FATAL_ERROR "PDFFILTER_WINDOWS_MODULE names the DLL under test (tools/build.sh mingw-tests sets it)")
endif()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/bin/pdffilter.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${PDFFILTER_WINDOWS_MODULE} ${PROJECT_BINARY_DIR}/bin/pdffilter.dll
  DEPENDS ${PDFFILTER_WINDOWS_MODULE})
add_custom_target(shipped_module ALL DEPENDS ${PROJECT_BINARY_DIR}/bin/pdffilter.dll)
add_executable(test_module ${CMAKE_CURRENT_SOURCE_DIR}/host/ModuleReloadTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host/KeptFileTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/host/EndingThreadsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host/ConsoleHostStopTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/host/MisalignedStackTest.cpp)
target_link_libraries(test_module PRIVATE pdffilter_testsupport pdffilter_hostkit gtest_main)
target_link_options(test_module PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(test_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
add_dependencies(test_module shipped_module pdffilter_win)
add_test(NAME module COMMAND test_module --gtest_brief=1 WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(module PROPERTIES LABELS module TIMEOUT 900 ENVIRONMENT "WINEPREFIX=${wine_prefix};LC_ALL=en_US.UTF-8")

# The stand-in interpreter as a Windows DLL built by this compiler: its
# entries use the C convention, as a PdfDll32.dll built with mingw-w64 does.
# Its state is compiled in (the Windows host only reads what it renders).
add_library(fakegs_windows SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeInterpreter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeInterpreterState.cpp)
target_include_directories(fakegs_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(fakegs_windows SYSTEM PRIVATE ${GHOSTSCRIPT_INCLUDE_DIR})
target_link_options(fakegs_windows PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(fakegs_windows PROPERTIES OUTPUT_NAME PdfDll32 PREFIX "" SUFFIX ".dll"
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fakes)
# The module of test_module renders with it: there is no Windows build of
# the interpreter here.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/bin/PdfDll32.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fakegs_windows> ${PROJECT_BINARY_DIR}/bin/PdfDll32.dll
  DEPENDS fakegs_windows)
add_custom_target(module_interpreter ALL DEPENDS ${PROJECT_BINARY_DIR}/bin/PdfDll32.dll)
add_dependencies(test_module module_interpreter)
