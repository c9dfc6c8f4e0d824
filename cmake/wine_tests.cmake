# The Windows executable, cross-built with MinGW-w64, run under Wine against
# the same end-to-end cases as the POSIX build, plus its own platform tests.
# The cases are this tree's own e2e_tests, so the wine preset adds only the
# cross-build to the release tree; the warnings are as fatal as they are here.
include(ExternalProject)

find_program(PAGEMIGRATE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(PAGEMIGRATE_WINE wine)
if(NOT PAGEMIGRATE_MINGW_CXX OR NOT PAGEMIGRATE_WINE)
  message(FATAL_ERROR "The Wine tests need g++-mingw-w64-x86-64-posix and wine64 (apt-get install g++-mingw-w64-x86-64-posix wine wine64)")
endif()

set(win32_dir ${CMAKE_BINARY_DIR}/win32)
set(win32_tool ${win32_dir}/pagemigrate.exe)
ExternalProject_Add(pagemigrate_win32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${win32_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DPAGEMIGRATE_BUILD_TESTS=OFF
    -DPAGEMIGRATE_WIN32_PLATFORM_TESTS=ON
    -DPAGEMIGRATE_WARNINGS_AS_ERRORS=${PAGEMIGRATE_WARNINGS_AS_ERRORS}
  BUILD_BYPRODUCTS ${win32_tool}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
add_dependencies(e2e_tests pagemigrate_win32)

# A fresh prefix inside the build tree, made once before any test uses it,
# with its server kept running until the last test is done.
set(wine_run ${PROJECT_SOURCE_DIR}/cmake/wine-run)
set(wine_environment "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
add_test(NAME wine.prefix COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${PROJECT_SOURCE_DIR}/cmake/wine-boot)
add_test(NAME wine.server.stop COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} sh -c "wineserver -k || true")
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine.server.stop PROPERTIES FIXTURES_CLEANUP wine)

# At -j 1 and at many jobs, as for the POSIX build, and all of it twice: in
# code page 932, as on a Japanese Windows, and in 1252, as on a Western one,
# where no Japanese name has an ANSI form. The locale picks Wine's code page:
# C.UTF-8 gives 1252 and is always installed; a UTF-8 locale that is not
# (en_US.UTF-8 on a bare system) would have Wine read the host's names as
# ASCII, stripping every byte's top bit.
# Discovery flattens a list-valued property; the environment is set on the
# discovered tests afterwards instead.
set(e2e_environment ${wine_environment} PAGEMIGRATE_TOOL=${win32_tool} PAGEMIGRATE_TOOL_LAUNCHER=${wine_run}
    PAGEMIGRATE_TOOL_PLATFORM=win32)
set(wine_e2e_properties ${CMAKE_CURRENT_BINARY_DIR}/wine_e2e_properties.cmake)
file(WRITE ${wine_e2e_properties} "")
function(add_wine_e2e_run prefix lang jobs)
  string(MAKE_C_IDENTIFIER "${prefix}" list)
  gtest_discover_tests(e2e_tests TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 30 TEST_LIST ${list})
  file(APPEND ${wine_e2e_properties} "
foreach(test IN LISTS ${list})
  set_tests_properties(\"\${test}\" PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT \"${e2e_environment};PAGEMIGRATE_WINE_LANG=${lang};PAGEMIGRATE_TOOL_JOBS=${jobs}\")
endforeach()
")
endfunction()
add_wine_e2e_run("wine.e2e." ja_JP.UTF-8 1)
add_wine_e2e_run("wine.e2e.jobs${PAGEMIGRATE_E2E_MANY_JOBS}." ja_JP.UTF-8 ${PAGEMIGRATE_E2E_MANY_JOBS})
add_wine_e2e_run("wine.cp1252.e2e." C.UTF-8 1)
add_wine_e2e_run("wine.cp1252.e2e.jobs${PAGEMIGRATE_E2E_MANY_JOBS}." C.UTF-8 ${PAGEMIGRATE_E2E_MANY_JOBS})
# After the discovered tests, which it sets properties on.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${wine_e2e_properties})

# Wine 8 cannot make a folder link, so that test is run on its own and
# reported as skipped rather than passed.
set(win32_platform_tests ${win32_dir}/tests/platform/win32_platform_tests.exe)
add_test(NAME wine.win32_platform_tests COMMAND ${wine_run} ${win32_platform_tests} --gtest_filter=-Win32Links.*)
add_test(NAME wine.cp1252.win32_platform_tests COMMAND ${wine_run} ${win32_platform_tests} --gtest_filter=-Win32Links.*)
set_tests_properties(wine.cp1252.win32_platform_tests PROPERTIES
  FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment};PAGEMIGRATE_WINE_LANG=C.UTF-8")
add_test(NAME wine.win32_platform_tests.links COMMAND ${wine_run} ${win32_platform_tests} --gtest_filter=Win32Links.*)
set_tests_properties(wine.win32_platform_tests wine.win32_platform_tests.links PROPERTIES
  FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}")
set_tests_properties(wine.win32_platform_tests.links PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The Windows .zip made from this cross-build; the unpacked tool must run
# under Wine with no DLL of the build's beside it.
add_test(NAME wine.package.zip
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/check_zip.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                 ${win32_dir}/CPackConfig.cmake ${PROJECT_SOURCE_DIR} -- ${wine_run})
set_tests_properties(wine.package.zip PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}")
