; veldrin's installer: per user (no administrator), a Start-menu entry, an
; uninstaller, and "Play with veldrin" as the open action of .stm and .lms.
; makensis -DVERSION=0.1.0 -DEXE=path\veldrin.exe -DLICENSE=... -DREADME=... -DOUTFILE=...
Unicode true
; 64-bit, like the program it installs (and so that a 64-bit-only Wine runs it).
Target amd64-unicode
!include "LogicLib.nsh"

Name "veldrin ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\veldrin"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "veldrin"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "veldrin installer"
VIAddVersionKey "LegalCopyright" "GPL-2.0-or-later"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\veldrin"
!define CLASSES "Software\Classes"
!define PROGID "veldrin.movie"

LicenseData "${LICENSE}"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Tells Explorer that the file associations changed.
!macro NotifyAssociations
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

!define COMMAND '"$INSTDIR\veldrin.exe" "%1"'

!macro Associate ROOT
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}" "" "veldrin movie"
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\veldrin.exe",0'
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell\open" "" "Play with veldrin"
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell\open\command" "" '${COMMAND}'
  WriteRegStr ${ROOT} "${CLASSES}\.stm" "" "${PROGID}"
  WriteRegStr ${ROOT} "${CLASSES}\.lms" "" "${PROGID}"
!macroend

Section "veldrin"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=veldrin.exe" "${EXE}"
  File "/oname=README.md" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\veldrin.lnk" "$INSTDIR\veldrin.exe"

  !insertmacro Associate HKCU
  ; Windows reads the classes root as the user's classes over the machine's.
  ; Where it holds only the machine's (Wine does), the user's keys open
  ; nothing, so the open action goes into the machine's classes as well;
  ; there, as anywhere that a user may not write them, this fails quietly.
  ReadRegStr $0 HKCR ".stm" ""
  ${If} $0 != "${PROGID}"
    !insertmacro Associate HKLM
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "veldrin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\veldrin.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro NotifyAssociations
SectionEnd

; An extension keeps whatever else it holds; it goes only if nothing is left.
!macro ForgetExtension ROOT EXT
  ReadRegStr $0 ${ROOT} "${CLASSES}\${EXT}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue ${ROOT} "${CLASSES}\${EXT}" ""
  ${EndIf}
  DeleteRegKey /ifempty ${ROOT} "${CLASSES}\${EXT}"
!macroend

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\veldrin.lnk"
  Delete "$INSTDIR\veldrin.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user Programs folder, if we were the first to make it.
  RMDir "$LOCALAPPDATA\Programs"
  !insertmacro ForgetExtension HKCU ".stm"
  !insertmacro ForgetExtension HKCU ".lms"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  ; The machine's copy, only when it opens this installation.
  ReadRegStr $1 HKLM "${CLASSES}\${PROGID}\shell\open\command" ""
  ${If} $1 == '${COMMAND}'
    !insertmacro ForgetExtension HKLM ".stm"
    !insertmacro ForgetExtension HKLM ".lms"
    DeleteRegKey HKLM "${CLASSES}\${PROGID}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The folders of keys that a fresh profile may not have had before us.
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  DeleteRegKey /ifempty HKCU "${CLASSES}"
  !insertmacro NotifyAssociations
SectionEnd
