; veldrin's installer: per user (no administrator), a Start-menu entry, an
; uninstaller, and "Play with veldrin" for .stm and .lms.
;
; Associations ask before they take: veldrin is always added to the
; extension's OpenWithProgids ("Open with"), and made its default only where
; the extension has none, or where the user ticks it on the components page.
; A silent install (/S) takes the ticks as they start: only where there is
; none. What each extension held before the first install is recorded under
; the uninstall key, and the uninstaller puts exactly that back.
;
; makensis -DVERSION=0.1.0 -DEXE=path\veldrin.exe -DLICENSE=... -DREADME=... -DOUTFILE=...
Unicode true
; 64-bit, like the program it installs (and so that a 64-bit-only Wine runs it).
Target amd64-unicode
!include "LogicLib.nsh"
!include "Sections.nsh"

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

!define UNINSTALL_FOLDER "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_FOLDER}\veldrin"
; What the extensions held before veldrin came; gone with the uninstall key.
!define RECORDS "${UNINSTALL_KEY}\Associations"
!define CLASSES "Software\Classes"
!define PROGID "veldrin.movie"
!define USER_CHOICE "Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts"

LicenseData "${LICENSE}"
ComponentText "veldrin is added to the programs that can open .stm and .lms files. Tick a \
file type to make veldrin the program that opens it on a double-click."
Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Whether the user's classes alone do not reach the classes root (Wine's
; shows only the machine's), so that the machine's get the same entries.
Var MachineToo

; Tells Explorer that the file associations changed.
!macro NotifyAssociations
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

!define COMMAND '"$INSTDIR\veldrin.exe" "%1"'

; $R9 = "1" when the key exists, else "0".
!macro KeyExists ROOT KEY
  ClearErrors
  EnumRegKey $R9 ${ROOT} "${KEY}" 0
  ${If} ${Errors}
    StrCpy $R9 "0"
  ${Else}
    StrCpy $R9 "1"
  ${EndIf}
!macroend

; What the extension holds in ROOT before veldrin's first install: whether
; its key and its OpenWithProgids existed, and its default if it had one.
; A later install over this one keeps the first record.
!macro Remember ROOT EXT
  ClearErrors
  ReadRegStr $R8 HKCU "${RECORDS}" "${ROOT} ${EXT}"
  ${If} ${Errors}
    !insertmacro KeyExists ${ROOT} "${CLASSES}\${EXT}"
    WriteRegStr HKCU "${RECORDS}" "${ROOT} ${EXT} key" $R9
    !insertmacro KeyExists ${ROOT} "${CLASSES}\${EXT}\OpenWithProgids"
    WriteRegStr HKCU "${RECORDS}" "${ROOT} ${EXT} OpenWithProgids" $R9
    ClearErrors
    ReadRegStr $R8 ${ROOT} "${CLASSES}\${EXT}" ""
    ${IfNot} ${Errors}
    ${AndIf} $R8 != "${PROGID}"
      WriteRegStr HKCU "${RECORDS}" "${ROOT} ${EXT} default" $R8
    ${EndIf}
    WriteRegStr HKCU "${RECORDS}" "${ROOT} ${EXT}" "recorded"
  ${EndIf}
!macroend

!macro Register ROOT
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}" "" "veldrin movie"
  ; The first icon of the program: its icon VELDRIN.
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\veldrin.exe",0'
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell\open" "" "Play with veldrin"
  WriteRegStr ${ROOT} "${CLASSES}\${PROGID}\shell\open\command" "" '${COMMAND}'
  !insertmacro Remember ${ROOT} ".stm"
  !insertmacro Remember ${ROOT} ".lms"
  WriteRegNone ${ROOT} "${CLASSES}\.stm\OpenWithProgids" "${PROGID}"
  WriteRegNone ${ROOT} "${CLASSES}\.lms\OpenWithProgids" "${PROGID}"
!macroend

; The recorded default back where veldrin's is the default of ROOT; a
; default that someone else set since is left as it is.
!macro PutBackDefault ROOT EXT
  ReadRegStr $R8 ${ROOT} "${CLASSES}\${EXT}" ""
  ${If} $R8 == "${PROGID}"
    ClearErrors
    ReadRegStr $R8 HKCU "${RECORDS}" "${ROOT} ${EXT} default"
    ${If} ${Errors}
      DeleteRegValue ${ROOT} "${CLASSES}\${EXT}" ""
    ${Else}
      WriteRegStr ${ROOT} "${CLASSES}\${EXT}" "" $R8
    ${EndIf}
  ${EndIf}
!macroend

!macro TakeDefault EXT
  WriteRegStr HKCU "${CLASSES}\${EXT}" "" "${PROGID}"
  ${If} $MachineToo == "1"
    WriteRegStr HKLM "${CLASSES}\${EXT}" "" "${PROGID}"
  ${EndIf}
!macroend

!macro LeaveDefault EXT
  !insertmacro PutBackDefault HKCU ${EXT}
  ${If} $MachineToo == "1"
    !insertmacro PutBackDefault HKLM ${EXT}
  ${EndIf}
!macroend

Section "veldrin (required)" SecProgram
  SectionIn RO
  SetShellVarContext current
  ; The folders of keys that a fresh profile may not have had before us.
  ClearErrors
  ReadRegStr $R8 HKCU "${RECORDS}" "folders"
  ${If} ${Errors}
    !insertmacro KeyExists HKCU "${CLASSES}"
    StrCpy $R7 $R9
    !insertmacro KeyExists HKCU "${UNINSTALL_FOLDER}"
    WriteRegStr HKCU "${RECORDS}" "HKCU classes key" $R7
    WriteRegStr HKCU "${RECORDS}" "HKCU uninstall key" $R9
    WriteRegStr HKCU "${RECORDS}" "folders" "recorded"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=veldrin.exe" "${EXE}"
  File "/oname=README.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\veldrin.lnk" "$INSTDIR\veldrin.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "veldrin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\veldrin.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro Register HKCU
  ; Windows reads the classes root as the user's classes over the machine's.
  ; Where it holds only the machine's (Wine does), the user's keys open
  ; nothing, so the machine's classes get the same entries (as they did at
  ; an earlier install); where a user may not write them, this fails quietly.
  ReadRegStr $0 HKCR "${PROGID}\shell\open\command" ""
  ReadRegStr $1 HKLM "${CLASSES}\${PROGID}\shell\open\command" ""
  ${If} $0 != '${COMMAND}'
  ${OrIf} $1 == '${COMMAND}'
    StrCpy $MachineToo "1"
    !insertmacro Register HKLM
  ${EndIf}
SectionEnd

Section "Make veldrin the default for .stm" SecStm
  !insertmacro TakeDefault ".stm"
SectionEnd

Section "Make veldrin the default for .lms" SecLms
  !insertmacro TakeDefault ".lms"
SectionEnd

; An install over an earlier one where the user now leaves a tick off.
Section "-Defaults left alone"
  ${IfNot} ${SectionIsSelected} ${SecStm}
    !insertmacro LeaveDefault ".stm"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecLms}
    !insertmacro LeaveDefault ".lms"
  ${EndIf}
  !insertmacro NotifyAssociations
SectionEnd

; $R7 = the ProgID that opens EXT now, as Explorer chooses: the user's own
; choice, then the user's classes, then the machine's; "" for none.
!macro CurrentDefault EXT
  ReadRegStr $R7 HKCU "${USER_CHOICE}\${EXT}\UserChoice" "ProgId"
  ${If} $R7 == ""
    ReadRegStr $R7 HKCU "${CLASSES}\${EXT}" ""
  ${EndIf}
  ${If} $R7 == ""
    ReadRegStr $R7 HKLM "${CLASSES}\${EXT}" ""
  ${EndIf}
!macroend

; The tick starts on where the extension has no default or has veldrin's,
; and off, naming the program, where another program opens it.
!macro ChooseDefault EXT SECTION
  !insertmacro CurrentDefault ${EXT}
  ${If} $R7 == ""
  ${OrIf} $R7 == "${PROGID}"
    !insertmacro SelectSection ${SECTION}
  ${Else}
    !insertmacro UnselectSection ${SECTION}
    ReadRegStr $R6 HKCU "${CLASSES}\$R7" ""
    ${If} $R6 == ""
      ReadRegStr $R6 HKLM "${CLASSES}\$R7" ""
    ${EndIf}
    ${If} $R6 == ""
      StrCpy $R6 $R7
    ${EndIf}
    SectionSetText ${SECTION} "Make veldrin the default for ${EXT} (now: $R6)"
  ${EndIf}
!macroend

Function .onInit
  StrCpy $MachineToo "0"
  !insertmacro ChooseDefault ".stm" ${SecStm}
  !insertmacro ChooseDefault ".lms" ${SecLms}
FunctionEnd

; What ROOT held before the first install, put back; without a record (an
; install by an earlier installer), only veldrin's own entries go.
!macro Restore ROOT EXT
  DeleteRegValue ${ROOT} "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}"
  ClearErrors
  ReadRegStr $R8 HKCU "${RECORDS}" "${ROOT} ${EXT}"
  ${If} ${Errors}
    ReadRegStr $R8 ${ROOT} "${CLASSES}\${EXT}" ""
    ${If} $R8 == "${PROGID}"
      DeleteRegValue ${ROOT} "${CLASSES}\${EXT}" ""
    ${EndIf}
    DeleteRegKey /ifempty ${ROOT} "${CLASSES}\${EXT}\OpenWithProgids"
    DeleteRegKey /ifempty ${ROOT} "${CLASSES}\${EXT}"
  ${Else}
    !insertmacro PutBackDefault ${ROOT} ${EXT}
    ReadRegStr $R8 HKCU "${RECORDS}" "${ROOT} ${EXT} OpenWithProgids"
    ${If} $R8 != "1"
      DeleteRegKey /ifempty ${ROOT} "${CLASSES}\${EXT}\OpenWithProgids"
    ${EndIf}
    ReadRegStr $R8 HKCU "${RECORDS}" "${ROOT} ${EXT} key"
    ${If} $R8 != "1"
      DeleteRegKey /ifempty ${ROOT} "${CLASSES}\${EXT}"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\veldrin.lnk"
  ; Under Wine, its menu builder made an entry of the Linux desktop's menu
  ; from the shortcut; its -r removes the entries whose shortcut is gone.
  ${If} ${FileExists} "$SYSDIR\winemenubuilder.exe"
    ExecWait '"$SYSDIR\winemenubuilder.exe" -r'
  ${EndIf}
  Delete "$INSTDIR\veldrin.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user Programs folder, if we were the first to make it.
  RMDir "$LOCALAPPDATA\Programs"
  !insertmacro Restore HKCU ".stm"
  !insertmacro Restore HKCU ".lms"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  ; The machine's copy, only when it opens this installation.
  ReadRegStr $1 HKLM "${CLASSES}\${PROGID}\shell\open\command" ""
  ${If} $1 == '${COMMAND}'
    !insertmacro Restore HKLM ".stm"
    !insertmacro Restore HKLM ".lms"
    DeleteRegKey HKLM "${CLASSES}\${PROGID}"
  ${EndIf}
  ; The folders of keys that were not there before us (an install by an
  ; earlier installer recorded nothing: then, as it did, where empty).
  ReadRegStr $2 HKCU "${RECORDS}" "HKCU uninstall key"
  ReadRegStr $3 HKCU "${RECORDS}" "HKCU classes key"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $2 != "1"
    DeleteRegKey /ifempty HKCU "${UNINSTALL_FOLDER}"
  ${EndIf}
  ${If} $3 != "1"
    DeleteRegKey /ifempty HKCU "${CLASSES}"
  ${EndIf}
  !insertmacro NotifyAssociations
SectionEnd
