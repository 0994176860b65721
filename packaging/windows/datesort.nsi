; The Windows installer of Datesort: the programs in Program Files, a Start-menu folder (the window, when
; the build has it, and the uninstaller), the entry in the system's list of installed programs (with its
; icon and size), an uninstaller, and, when chosen, the program's folder on the user's PATH, so that
; datesort runs from any console. "/S" installs and uninstalls without asking; a silent install puts the
; folder on the PATH only when "/PATH" is given too.
;   makensis -DVERSION=1.0.0 -DBUILD=build/windows -DSOURCE=. -DOUTFILE=setup.exe [-DGUI=path]
;            [-DHOMEPAGE=https-address] datesort.nsi
; BUILD holds cli/datesort.exe and packaging/windows/datesort-userpath.exe.
Unicode true

!include FileFunc.nsh
!include LogicLib.nsh
; NSIS 3.08's default 32-bit installer installs nothing on a 64-bit system without 32-bit support.
Target amd64-unicode

!ifndef VERSION | BUILD | SOURCE | OUTFILE
!error "VERSION, BUILD, SOURCE and OUTFILE must be given"
!endif
!define USERPATH "${BUILD}/packaging/windows/datesort-userpath.exe"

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

; A running program's file can be neither replaced nor removed (Windows refuses to open it for writing), and
; a half-replaced install is worse than none: while Datesort runs from the folder, the installer and the
; uninstaller ask the user to close it (Retry) and, when refused or silent, change nothing and end with
; status 2.
!macro RefuseWhileRunning un
Function ${un}RefuseWhileRunning
    retry:
    StrCpy $R1 ""
    ${If} ${FileExists} "$INSTDIR\datesort.exe"
        ClearErrors
        FileOpen $R0 "$INSTDIR\datesort.exe" a
        ${If} ${Errors}
            StrCpy $R1 "datesort.exe"
        ${Else}
            FileClose $R0
        ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\datesort-gui.exe"
        ClearErrors
        FileOpen $R0 "$INSTDIR\datesort-gui.exe" a
        ${If} ${Errors}
            StrCpy $R1 "datesort-gui.exe"
        ${Else}
            FileClose $R0
        ${EndIf}
    ${EndIf}
    ${If} $R1 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Datesort is running ($R1 in $INSTDIR).$\r$\nClose it, then click Retry." /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Section "Datesort" SecProgram
    SectionIn RO
    SetShellVarContext all
    Call RefuseWhileRunning
    SetOutPath "$INSTDIR"
    File "${BUILD}/cli/datesort.exe"
!ifdef GUI
    File "${GUI}"
!endif
    File "/oname=README.txt" "${SOURCE}/packaging/windows/README.txt"
    File "/oname=LICENSE.txt" "${SOURCE}/LICENSE"
    ; The window's sign that it is installed: its output folder is then "Sorted Files" in Documents.
    File "/oname=installed" "${SOURCE}/packaging/installed"
    ; What an older version had and this one has not.
    Delete "$INSTDIR\README.md"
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
    ; "_?=" runs the uninstaller in place, so that whoever started it waits until it is done.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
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
; value goes through the project's own helper (UserPath.cpp), whole: NSIS's strings would cut it at 1024
; characters. The uninstaller takes the folder off again only when this section put it there.
Section /o "Add the program's folder to your PATH" SecPath
    InitPluginsDir
    File "/oname=$PLUGINSDIR\datesort-userpath.exe" "${USERPATH}"
    ExecWait '"$PLUGINSDIR\datesort-userpath.exe" add "$INSTDIR"' $0
    ${If} $0 == 0
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    ${ElseIf} $0 != 3
        DetailPrint "The program's folder could not be put on your PATH."
        SetErrorLevel 1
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

Function un.onInit
    Call un.RefuseWhileRunning
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$INSTDIR\datesort.exe"
    Delete "$INSTDIR\datesort-gui.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\installed"
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ; Run in place ("_?="), the uninstaller cannot delete its own running file. Windows lets it be moved
        ; into the temporary folder, whence it goes at the next start of Windows; where even that is refused,
        ; the file and then the folder go at that start.
        GetTempFileName $0
        Delete $0
        Rename "$INSTDIR\uninstall.exe" "$0"
        ${If} ${FileExists} "$INSTDIR\uninstall.exe"
            Delete /REBOOTOK "$INSTDIR\uninstall.exe"
        ${Else}
            Delete /REBOOTOK "$0"
        ${EndIf}
    ${EndIf}
    ; Only when empty: whatever the user put there stays.
    RMDir /REBOOTOK "$INSTDIR"
    Delete "$SMPROGRAMS\Datesort\Datesort.lnk"
    Delete "$SMPROGRAMS\Datesort\Uninstall Datesort.lnk"
    RMDir "$SMPROGRAMS\Datesort"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        InitPluginsDir
        File "/oname=$PLUGINSDIR\datesort-userpath.exe" "${USERPATH}"
        ExecWait '"$PLUGINSDIR\datesort-userpath.exe" remove "$INSTDIR"'
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
