; pagewright's Windows installer (makensis). Installs the product folder that
; make-installer.cmake laid out from the staged install tree under Program
; Files, registers the cipher component through its own self-registration,
; adds the Start-menu entries and the Add/Remove Programs entry, and writes an
; uninstaller that undoes every one of these and nothing else: it deletes the
; files by name (install-files.nsh lists them) and removes a folder only when
; it is empty, so files a user put there stay.
;
; Defines given by make-installer.cmake:
;   VERSION      the product's version (0.3.0)
;   PRODUCT_DIR  the laid-out folder the installer takes its files from
;   FILES_NSH    the generated lists (macros InstallFiles, UninstallFiles)
;   OUT_FILE     the installer to write

Unicode true
!include FileFunc.nsh
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT pagewright
!define PUBLISHER "pagewright developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define WINDOW_LINK "${MENU_FOLDER}\pagewright.lnk"
!define PROMPT_LINK "${MENU_FOLDER}\pagewright-flash command prompt.lnk"
!define COMPONENT VeloraUtilities.dll
!define UNINSTALLER uninstall.exe

; Exit codes of a silent run (/S) besides NSIS's own (0 done, 1 cancelled,
; 2 aborted by the script).
!define EXIT_REGISTRATION_FAILED 3

!include ${FILES_NSH}

; The window and pagewright-flash are in the product when the install tree
; holds them; their Start-menu entries come with them.
!if /FileExists "${PRODUCT_DIR}\pagewright.exe"
  !define HAVE_WINDOW
!endif
!if /FileExists "${PRODUCT_DIR}\pagewright-flash.exe"
  !define HAVE_FLASH
!endif
!if ! /FileExists "${PRODUCT_DIR}\${COMPONENT}"
  !error "the install tree holds no ${COMPONENT}"
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
; The program's own icon on the installer and the uninstaller, when the build
; gives it.
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
!endif
; 32-bit programs: Program Files (x86) on a 64-bit system, whose registry view
; the installer (a 32-bit program itself) and regsvr32 of the same bitness use.
InstallDir "$PROGRAMFILES\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

; The uninstaller runs from a copy of itself in a folder of its own under
; $TEMP (~nsuN.tmp), so that it can delete its original. The copy goes when
; the system restarts; its folder goes with it.
Function un.onUninstSuccess
  ${GetParent} "$EXEDIR" $0
  ${GetFileName} "$EXEDIR" $1
  StrCpy $1 $1 4
  StrCmp $0 $TEMP 0 not_a_copy
  StrCmp $1 "~nsu" 0 not_a_copy
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
  not_a_copy:
FunctionEnd

Section "pagewright"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Add/Remove Programs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
  !ifdef HAVE_WINDOW
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\pagewright.exe,0"
  !endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize ${PRODUCT_KB}

  ; Start menu. A shortcut's working folder is the output path when it is
  ; made: the install folder.
  SetOutPath "$INSTDIR"
  !ifdef HAVE_WINDOW | HAVE_FLASH
    CreateDirectory "${MENU_FOLDER}"
  !endif
  !ifdef HAVE_WINDOW
    CreateShortCut "${WINDOW_LINK}" "$INSTDIR\pagewright.exe"
  !endif
  !ifdef HAVE_FLASH
    ; A command prompt in the install folder, with it on the path, that shows
    ; which pagewright-flash it runs.
    CreateShortCut "${PROMPT_LINK}" "$SYSDIR\cmd.exe" \
      '/K "set "PATH=$INSTDIR;%PATH%" && pagewright-flash.exe --version"'
  !endif

  ; The component writes its class, ProgID, type library and interface keys
  ; itself (DllRegisterServer of the installed file, as regsvr32 calls it).
  ClearErrors
  RegDLL "$INSTDIR\${COMPONENT}"
  IfErrors 0 registered
    DetailPrint "${COMPONENT} could not be registered"
    MessageBox MB_OK|MB_ICONSTOP "${COMPONENT} could not be registered. Run the uninstaller from the Start menu or Add/Remove Programs, then this setup again." /SD IDOK
    SetErrorLevel ${EXIT_REGISTRATION_FAILED}
    Abort
  registered:
SectionEnd

Section "Uninstall"
  ; The component's own unregistration removes every key its registration
  ; wrote; it needs the file, so it comes first.
  IfFileExists "$INSTDIR\${COMPONENT}" 0 unregistered
    ClearErrors
    UnRegDLL "$INSTDIR\${COMPONENT}"
    IfErrors 0 unregistered
      DetailPrint "${COMPONENT} could not be unregistered"
  unregistered:

  Delete "${WINDOW_LINK}"
  Delete "${PROMPT_LINK}"
  RMDir "${MENU_FOLDER}"

  !insertmacro UninstallFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
