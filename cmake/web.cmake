# The page: the player compiled to WebAssembly with emscripten, over the web
# backend, and the page's own files beside it, in one folder of static files
# (web/ in the build folder). Included by the top CMakeLists.txt once the
# shared platform pieces are defined.
option(VELDRIN_WEB_TRACE "Record the clock, copies and sound buffers on the page, for its tests" OFF)

file(GLOB VELDRIN_WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp)
veldrin_piece(veldrin_platform_web SOURCES ${VELDRIN_WEB_SOURCES}
  LINK veldrin_platform_common veldrin_platform_wave_out veldrin_platform_window
  veldrin_platform_messages veldrin_platform_startup veldrin_platform_posix_file)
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
target_link_options(veldrin PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=[WebWaitPastMs,WebMessageBox,WebIdle]
  -sMODULARIZE -sEXPORT_NAME=createVeldrin -sENVIRONMENT=web
  -sEXIT_RUNTIME -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM
  -sEXPORTED_RUNTIME_METHODS=[FS]
  -sEXPORTED_FUNCTIONS=[_main,_WebSetZoom,_WebSoundEnded])

foreach(page index.html page.js page.css)
  configure_file(${PROJECT_SOURCE_DIR}/web/${page} ${VELDRIN_WEB_DIR}/${page} COPYONLY)
endforeach()
