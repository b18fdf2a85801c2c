# Helpers shared by every folder: warnings, sanitizers, and layer libraries whose
# sources are the .cpp files of their folder.

function(tvx_compile_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wmissing-declarations)
  if(TVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(TVX_FUZZ)
  # Coverage instrumentation for the libraries too, so the fuzzer sees inside the engine.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TVX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tvx_layer(NAME DIR dir [SUBDIRS names...] DEPS deps...): a static library of every .cpp in dir
# and in the named subfolders of dir.
# A folder without sources yet gives an interface library, so upper layers link anyway.
function(tvx_layer name)
  cmake_parse_arguments(L "" "DIR" "DEPS;SUBDIRS" ${ARGN})
  set(patterns ${L_DIR}/*.cpp)
  foreach(sub ${L_SUBDIRS})
    list(APPEND patterns ${L_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    tvx_compile_options(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# tvx_test_folder(NAME DIR dir DEPS deps...): one GoogleTest program of every .cpp in dir.
function(tvx_test_folder name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tvx_compile_options(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
