# veldrin.exe's resources (packaging/windows/veldrin.rc.in), compiled with
# the toolchain's windres: the icon "VELDRIN", rendered from data/veldrin.svg
# at each size that Windows asks for (rsvg-convert) and put together as one
# .ico (ImageMagick: bitmaps for the small sizes, PNG for 256), and the
# version from project(VERSION).
enable_language(RC)
find_program(VELDRIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELDRIN_IMAGEMAGICK NAMES convert REQUIRED)
set(VELDRIN_ICON_SIZES 16 32 48 256)
set(icon_folder ${PROJECT_BINARY_DIR}/icon)
set(VELDRIN_ICO ${icon_folder}/veldrin.ico)
set(svg ${PROJECT_SOURCE_DIR}/data/veldrin.svg)
set(icon_pngs)
set(render_commands)
foreach(size IN LISTS VELDRIN_ICON_SIZES)
  list(APPEND icon_pngs ${icon_folder}/veldrin-${size}.png)
  list(APPEND render_commands COMMAND ${VELDRIN_RSVG_CONVERT} -w ${size} -h ${size}
    -o ${icon_folder}/veldrin-${size}.png ${svg})
endforeach()
add_custom_command(OUTPUT ${VELDRIN_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_folder}
  ${render_commands}
  COMMAND ${VELDRIN_IMAGEMAGICK} ${icon_pngs} ${VELDRIN_ICO}
  DEPENDS ${svg} VERBATIM)
add_custom_target(veldrin-icon DEPENDS ${VELDRIN_ICO})

set(rc ${PROJECT_BINARY_DIR}/generated/veldrin.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/veldrin.rc.in ${rc} @ONLY)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VELDRIN_ICO})
target_sources(veldrin PRIVATE ${rc})
add_dependencies(veldrin veldrin-icon)
