# The Windows artefacts of the Windows build: a zip of the program with its
# README and licence (target veldrin-zip) and a per-user installer made
# with makensis (target veldrin-installer). Neither is part of "all". Both
# carry the README and the licence as README.txt and LICENSE.txt with CRLF
# line endings.
set(windows_text ${PROJECT_BINARY_DIR}/windows-text)
set(VELDRIN_README_TXT ${windows_text}/README.txt)
set(VELDRIN_LICENSE_TXT ${windows_text}/LICENSE.txt)
foreach(pair "README.md;${VELDRIN_README_TXT}" "LICENSE;${VELDRIN_LICENSE_TXT}")
  list(GET pair 0 input)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_text}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${input} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${input} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake VERBATIM)
endforeach()
set(VELDRIN_ZIP ${PROJECT_BINARY_DIR}/veldrin-${PROJECT_VERSION}-win64.zip)
set(VELDRIN_INSTALLER ${PROJECT_BINARY_DIR}/veldrin-${PROJECT_VERSION}-setup.exe)
set(zip_folder ${PROJECT_BINARY_DIR}/zip)
add_custom_command(OUTPUT ${VELDRIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veldrin> ${zip_folder}/veldrin.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${VELDRIN_README_TXT} ${VELDRIN_LICENSE_TXT} ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_folder}
    ${CMAKE_COMMAND} -E tar cf ${VELDRIN_ZIP} --format=zip veldrin.exe README.txt LICENSE.txt
  DEPENDS veldrin ${VELDRIN_README_TXT} ${VELDRIN_LICENSE_TXT} VERBATIM)
add_custom_target(veldrin-zip DEPENDS ${VELDRIN_ZIP})

find_program(VELDRIN_MAKENSIS makensis)
if(VELDRIN_MAKENSIS)
  set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/veldrin.nsi)
  add_custom_command(OUTPUT ${VELDRIN_INSTALLER}
    COMMAND ${VELDRIN_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
      -DEXE=$<TARGET_FILE:veldrin> -DREADME=${VELDRIN_README_TXT}
      -DLICENSE=${VELDRIN_LICENSE_TXT} -DOUTFILE=${VELDRIN_INSTALLER} ${nsi}
    DEPENDS veldrin ${nsi} ${VELDRIN_README_TXT} ${VELDRIN_LICENSE_TXT} VERBATIM)
  add_custom_target(veldrin-installer DEPENDS ${VELDRIN_INSTALLER})
endif()
