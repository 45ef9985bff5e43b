# The Windows artefacts of the Windows build: a zip of the program with its
# README and licence (target veldrin-zip) and a per-user installer made
# with makensis (target veldrin-installer). Neither is part of "all".
set(VELDRIN_ZIP ${PROJECT_BINARY_DIR}/veldrin-${PROJECT_VERSION}-win64.zip)
set(VELDRIN_INSTALLER ${PROJECT_BINARY_DIR}/veldrin-${PROJECT_VERSION}-setup.exe)
set(zip_folder ${PROJECT_BINARY_DIR}/zip)
add_custom_command(OUTPUT ${VELDRIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veldrin> ${zip_folder}/veldrin.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${zip_folder}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${zip_folder}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_folder}
    ${CMAKE_COMMAND} -E tar cf ${VELDRIN_ZIP} --format=zip veldrin.exe README.md LICENSE.txt
  DEPENDS veldrin ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE VERBATIM)
add_custom_target(veldrin-zip DEPENDS ${VELDRIN_ZIP})

find_program(VELDRIN_MAKENSIS makensis)
if(VELDRIN_MAKENSIS)
  set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/veldrin.nsi)
  add_custom_command(OUTPUT ${VELDRIN_INSTALLER}
    COMMAND ${VELDRIN_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
      -DEXE=$<TARGET_FILE:veldrin> -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTFILE=${VELDRIN_INSTALLER} ${nsi}
    DEPENDS veldrin ${nsi} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE VERBATIM)
  add_custom_target(veldrin-installer DEPENDS ${VELDRIN_INSTALLER})
endif()
