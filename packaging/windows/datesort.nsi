; The Windows installer of Datesort: the programs in Program Files, a Start-menu folder (the window, when
; the build has it, and the uninstaller), the entry in the system's list of installed programs (with its
; icon and size), an uninstaller, and, when chosen, the program's folder on the user's PATH, so that
; datesort runs from any console. "/S" installs and uninstalls without asking; a silent install puts the
; folder on the PATH only when "/PATH" is given too.
;   makensis -DVERSION=1.0.0 -DBUILD=build/windows -DSOURCE=. -DOUTFILE=setup.exe [-DGUI=path]
;            [-DHOMEPAGE=https-address] datesort.nsi
Unicode true

!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${StrStr}
${UnStrRep}
; NSIS 3.08's default 32-bit installer installs nothing on a 64-bit system without 32-bit support.
Target amd64-unicode

!ifndef VERSION | BUILD | SOURCE | OUTFILE
!error "VERSION, BUILD, SOURCE and OUTFILE must be given"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Datesort"

Name "Datesort ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Datesort"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
LicenseData "${SOURCE}/LICENSE"

Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Datesort" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BUILD}/cli/datesort.exe"
!ifdef GUI
    File "${GUI}"
!endif
    File "/oname=README.md" "${SOURCE}/README.md"
    File "/oname=LICENSE.txt" "${SOURCE}/LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\Datesort"
!ifdef GUI
    CreateShortcut "$SMPROGRAMS\Datesort\Datesort.lnk" "$INSTDIR\datesort-gui.exe"
!endif
    CreateShortcut "$SMPROGRAMS\Datesort\Uninstall Datesort.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Datesort"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Datesort developers"
!ifdef HOMEPAGE
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
!endif
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
!ifdef GUI
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\datesort-gui.exe,0"
!else
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
!endif
    ; In KiB, as the list of installed programs shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The user's own PATH (HKCU), to which the folder is added at its end unless it is there already. The
; uninstaller takes it off again when this section put it there.
Section /o "Add the program's folder to your PATH" SecPath
    ReadRegStr $0 HKCU "Environment" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKCU "Environment" "Path" "$0"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
        ; Consoles opened from now on see it.
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$INSTDIR\datesort.exe"
    Delete "$INSTDIR\datesort-gui.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: whatever the user put there stays.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Datesort\Datesort.lnk"
    Delete "$SMPROGRAMS\Datesort\Uninstall Datesort.lnk"
    RMDir "$SMPROGRAMS\Datesort"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        ReadRegStr $1 HKCU "Environment" "Path"
        ${If} $1 == "$INSTDIR"
            DeleteRegValue HKCU "Environment" "Path"
        ${Else}
            ; Between semicolons, so that only the whole folder goes, wherever it stands.
            ${UnStrRep} $1 ";$1;" ";$INSTDIR;" ";"
            StrCpy $1 $1 "" 1
            StrCpy $1 $1 -1
            WriteRegExpandStr HKCU "Environment" "Path" "$1"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
