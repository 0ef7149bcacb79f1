# Build helpers shared by every folder.
include_guard(GLOBAL)

# Adds <dir> itself (when it has a CMakeLists.txt) and otherwise each immediate child folder
# that has one. A folder's CMakeLists.txt may call this again for its own children.
function(korvi_add_children dir)
  get_filename_component(abs "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(EXISTS "${abs}/CMakeLists.txt")
    add_subdirectory("${abs}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true "${abs}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Compile options every target of ours gets (-Wsubobject-linkage is g++'s own; clang knows no such
# warning).
function(korvi_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
                         $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  if(KORVI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The test suites, their helpers and the development peers (dev-backend, phone-sim) are optimised
# only as far as -Og goes: they compile a sixth to a third faster than at -O1, and none of them is a
# product's hot path.
function(korvi_light_optimisation target)
  target_compile_options(${target} PRIVATE -Og)
endfunction()

# korvi_add_library(name [STATIC|SHARED|INTERFACE] SOURCES ... LIBS ...)
# The folder itself is the public include root of the target's parent folder, so headers are
# included by their path from the repository root, e.g. #include "platform/crypto/Aes.h".
function(korvi_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;INTERFACE" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  korvi_target_defaults(${name})
endfunction()

# korvi_scale_discovered_timeouts(target seconds): CTest's limit on each case gtest_discover_tests
# found in `target` is `seconds` times the test command's scale (KORVI_TEST_TIME_SCALE), worked out
# when CTest lists the tests (cmake/TestTimeScale.cmake). Called after gtest_discover_tests, whose
# list of the cases it reads.
function(korvi_scale_discovered_timeouts target seconds)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_time_scale.cmake")
  file(WRITE "${script}" "include([==[${PROJECT_SOURCE_DIR}/cmake/TestTimeScale.cmake]==])\n"
                         "korvi_scale_timeouts(${seconds} \${${target}_TESTS})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# korvi_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [SERIAL] [VIEWS])
# One GoogleTest binary; its cases are discovered when CTest runs. The shared test main puts
# Qt offscreen with the software renderer; a VIEWS suite renders on the X display the test
# command starts (Xvfb with Mesa's software OpenGL), so effects and shadows are drawn.
function(korvi_add_gtest name)
  cmake_parse_arguments(ARG "SERIAL;VIEWS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE korvi_test_support ${ARG_LIBS})
  korvi_target_defaults(${name})
  korvi_light_optimisation(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_VIEWS)
    list(APPEND props ENVIRONMENT "KORVI_VIEW_TEST=1")
  endif()
  # A parameterised case is named by its suite's name generator alone: CTest's "pretty values" would
  # add the printed parameter, for most of ours a dump of its bytes that changes from build to build.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
  korvi_scale_discovered_timeouts(${name} ${ARG_TIMEOUT})
  # Kept for a second, sanitized build of the same suite (tests/sanitize).
  set_target_properties(${name} PROPERTIES KORVI_TEST_TIMEOUT ${ARG_TIMEOUT} KORVI_TEST_SERIAL "${ARG_SERIAL}")
endfunction()

# korvi_add_bundle(target NAME <bundle name> IDENTIFIER <id> [VERSION v] [BUILD n] [DIRECTORY d] [ICON file]
#                  [INFO key=value ...])
# Places the executable at <d, default the binary dir>/<NAME>.app/Contents/MacOS/<target> and writes
# Contents/Info.plist with the keys the programs read. ICON: the app's icon, copied into
# Contents/Resources and named there by CFBundleIconFile (the installer's desktop entry shows it).
function(korvi_add_bundle target)
  cmake_parse_arguments(ARG "" "NAME;IDENTIFIER;VERSION;BUILD;DIRECTORY;ICON" "INFO" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT ARG_BUILD)
    set(ARG_BUILD "1")
  endif()
  set(contents "${ARG_DIRECTORY}/${ARG_NAME}.app/Contents")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${contents}/MacOS")
  file(MAKE_DIRECTORY "${contents}/Resources")
  set(entries "")
  string(APPEND entries "  <key>CFBundleIdentifier</key>\n  <string>${ARG_IDENTIFIER}</string>\n")
  string(APPEND entries "  <key>CFBundleName</key>\n  <string>${ARG_NAME}</string>\n")
  string(APPEND entries "  <key>CFBundleExecutable</key>\n  <string>$<TARGET_FILE_NAME:${target}></string>\n")
  string(APPEND entries "  <key>CFBundleShortVersionString</key>\n  <string>${ARG_VERSION}</string>\n")
  string(APPEND entries "  <key>CFBundleVersion</key>\n  <string>${ARG_BUILD}</string>\n")
  if(ARG_ICON)
    get_filename_component(icon "${ARG_ICON}" ABSOLUTE)
    get_filename_component(icon_name "${icon}" NAME)
    configure_file("${icon}" "${contents}/Resources/${icon_name}" COPYONLY)
    string(APPEND entries "  <key>CFBundleIconFile</key>\n  <string>${icon_name}</string>\n")
    # What packs the bundle follows its program: a changed icon relinks it.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${icon}")
  endif()
  foreach(pair IN LISTS ARG_INFO)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    string(APPEND entries "  <key>${key}</key>\n  <string>${value}</string>\n")
  endforeach()
  file(GENERATE OUTPUT "${contents}/Info.plist" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
${entries}</dict>
</plist>
")
endfunction()

# `cmake --install` lays the bundles out under the install root unless a prefix is given.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND KORVI_INSTALL_ROOT)
  set(CMAKE_INSTALL_PREFIX "${KORVI_INSTALL_ROOT}" CACHE PATH "Install prefix (the install root)" FORCE)
endif()

# korvi_install_bundle(target NAME <bundle name> COMPONENT <component> [DESTINATION <folder>] [RPATH <runpath>]
#                      [EXCLUDE_FROM_ALL])
# Installs a bundle made by korvi_add_bundle as <DESTINATION>/<NAME>.app (DESTINATION relative to the
# install prefix, default the prefix itself): the executable, Info.plist and Resources. The executable
# finds our own shared libraries through a RUNPATH relative to $ORIGIN (RPATH; none by default); Qt and
# system libraries come from the system. It carries that RUNPATH in the build tree too, where the
# bundles are laid out as installed: a build RUNPATH rewritten at install time would be padded with
# empty entries, which the loader takes as the current folder.
function(korvi_install_bundle target)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "NAME;COMPONENT;DESTINATION;RPATH" "" ${ARGN})
  set(bundle "${ARG_NAME}.app")
  if(ARG_DESTINATION)
    set(bundle "${ARG_DESTINATION}/${ARG_NAME}.app")
  endif()
  set(exclude "")
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  get_target_property(executables ${target} RUNTIME_OUTPUT_DIRECTORY)
  get_filename_component(contents "${executables}" DIRECTORY)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ARG_RPATH}" INSTALL_RPATH_USE_LINK_PATH OFF
                        BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target} RUNTIME DESTINATION "${bundle}/Contents/MacOS" COMPONENT ${ARG_COMPONENT} ${exclude})
  install(FILES "${contents}/Info.plist" DESTINATION "${bundle}/Contents" COMPONENT ${ARG_COMPONENT} ${exclude})
  install(DIRECTORY "${contents}/Resources" DESTINATION "${bundle}/Contents" USE_SOURCE_PERMISSIONS
          COMPONENT ${ARG_COMPONENT} ${exclude})
endfunction()
