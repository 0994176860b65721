; The Windows installer of Datesort: the programs in Program Files, a Start-menu folder (the window, when
; the build has it, and the uninstaller), the entry in the system's list of installed programs, and an
; uninstaller. "/S" installs and uninstalls without asking.
;   makensis -DVERSION=1.0.0 -DBUILD=build/windows -DSOURCE=. -DOUTFILE=setup.exe [-DGUI=path] datesort.nsi
Unicode true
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
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Datesort"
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
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://datesort.example.org"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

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
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
