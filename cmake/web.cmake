# The page: the player compiled to WebAssembly with emscripten, over the web
# backend, and the page's own files beside it, in one folder of static files
# (web/ in the build folder). Included by the top CMakeLists.txt once the
# shared platform pieces are defined.
option(VELDRIN_WEB_TRACE "Record the clock, copies and sound buffers on the page, for its tests" OFF)

file(GLOB VELDRIN_WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp)
veldrin_piece(veldrin_platform_web SOURCES ${VELDRIN_WEB_SOURCES}
  LINK veldrin_platform_common veldrin_platform_wave_out veldrin_platform_window
  veldrin_platform_messages veldrin_platform_startup veldrin_platform_posix_file
  veldrin_platform_clock veldrin_platform_queued_thread)
if(VELDRIN_WEB_TRACE)
  target_compile_definitions(veldrin_platform_web_objects PRIVATE VELDRIN_WEB_TRACE)
endif()

set(VELDRIN_WEB_DIR ${CMAKE_BINARY_DIR}/web)
add_executable(veldrin)
target_link_libraries(veldrin PRIVATE veldrin_core veldrin_platform_web)
set_target_properties(veldrin PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${VELDRIN_WEB_DIR})
# The waits and the message box give the page back to the browser and come
# back later (Asyncify). One module instance plays one movie; the page makes
# a fresh one for the next, so the player starts from a process start each
# time.
set(VELDRIN_WEB_LINK_OPTIONS
  -sASYNCIFY -sASYNCIFY_IMPORTS=[WebWaitPastMs,WebMessageBox,WebIdle]
  -sMODULARIZE -sENVIRONMENT=web
  -sEXIT_RUNTIME -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM
  -sEXPORTED_RUNTIME_METHODS=[FS]
  -sEXPORTED_FUNCTIONS=[_main,_WebSetZoom,_WebSoundEnded,_WebFrameShown]
  --extern-pre-js ${PROJECT_SOURCE_DIR}/src/platform/web/sleeper.js)
target_link_options(veldrin PRIVATE ${VELDRIN_WEB_LINK_OPTIONS} -sEXPORT_NAME=createVeldrin)
set_target_properties(veldrin PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/web/sleeper.js)

# The page's exports (the soundtrack as a WAV, the movie as a video file):
# the player on the capture backend with the export's soundtrack rule, as
# veldrin-tool export plays it, in a module that the export worker runs once
# for each movie. The capture backend ends the process with a C++ throw.
veldrin_piece(veldrin_soundtrack SOURCES tools/export/soundtrack.cpp)
target_include_directories(veldrin_soundtrack_objects PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_compile_options(veldrin_platform_capture_objects PRIVATE -fexceptions)
add_executable(veldrin-export tools/page/page_export.cpp)
target_compile_options(veldrin-export PRIVATE -fexceptions)
target_link_libraries(veldrin-export PRIVATE veldrin_core veldrin_platform_capture veldrin_soundtrack)
set_target_properties(veldrin-export PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${VELDRIN_WEB_DIR})
# A frame waits for the encoder behind it (Asyncify).
target_link_options(veldrin-export PRIVATE -fexceptions -sMODULARIZE -sENVIRONMENT=worker
  -sASYNCIFY -sASYNCIFY_IMPORTS=[PageExportFrame]
  -sEXPORT_NAME=createVeldrinExport -sINVOKE_RUN=0 -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM
  -sEXPORTED_RUNTIME_METHODS=[FS,callMain])

foreach(page index.html page.js page.css sw.js manifest.webmanifest export-worker.js)
  configure_file(${PROJECT_SOURCE_DIR}/web/${page} ${VELDRIN_WEB_DIR}/${page} COPYONLY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/data/veldrin.svg ${VELDRIN_WEB_DIR}/veldrin.svg COPYONLY)

# The wave-out and window cases that every backend answers, on this one: a
# program of the player's kind started by the backend, on a page of its own
# (tests/web/test_web.py opens it). Google Test from Debian's sources.
set(VELDRIN_GTEST_SOURCE /usr/src/googletest/googletest)
if(VELDRIN_TESTS AND EXISTS ${VELDRIN_GTEST_SOURCE}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELDRIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Google Test's own code is not held to our warnings.
  target_compile_options(gtest PRIVATE -w)
  add_executable(veldrin_web_backend_tests tests/backends/web_main.cpp
    tests/backends/fresh_none.cpp tests/backends/wave_out_cases.cpp
    tests/backends/window_cases.cpp)
  target_link_libraries(veldrin_web_backend_tests PRIVATE veldrin_platform_web gtest)
  set_target_properties(veldrin_web_backend_tests PROPERTIES SUFFIX ".js"
    RUNTIME_OUTPUT_DIRECTORY ${VELDRIN_WEB_DIR})
  target_link_options(veldrin_web_backend_tests PRIVATE ${VELDRIN_WEB_LINK_OPTIONS}
    -sEXPORT_NAME=createVeldrinCases)
  set_target_properties(veldrin_web_backend_tests PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/web/sleeper.js)
  configure_file(${PROJECT_SOURCE_DIR}/tests/web/cases.html ${VELDRIN_WEB_DIR}/cases.html COPYONLY)
endif()
