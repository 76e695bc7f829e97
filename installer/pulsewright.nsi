; The Windows installer, built on Linux with makensis (scripts/build-windows).
;
; It accepts the switches the program's update flow passes:
;   /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /CLOSEAPPLICATIONS /NORESTARTAPPLICATIONS
;   /CURRENTUSER or /ALLUSERS, and /PWRUPDATE=1
; /VERYSILENT (or NSIS's own /S) installs without any window; /SUPPRESSMSGBOXES answers every
; message box with its default; /CURRENTUSER installs under the user's LOCALAPPDATA\Programs,
; /ALLUSERS under Program Files; /PWRUPDATE=1 first waits for the program that started the update
; to end, then starts the installed program when done. The other
; switches ask for what this installer does anyway (it never restarts the system, and the
; program closes itself before it starts the update).
;
; /DESKTOPSHORTCUT also puts a shortcut on the desktop (the components page offers the same, off
; by default); the Start-menu shortcut is always made.
;
; A per-user install never asks for elevation. A per-machine install (/ALLUSERS) started without
; administrator rights starts itself again with the same switches through the elevation prompt
; ("runas") and ends; so does the machine-wide copy's uninstaller.
;
; The uninstaller removes the program, its shortcuts, its uninstall entry, this user's autostart
; value when it names this copy, and leftover update download folders in the user's temporary
; folder. The data folder (settings, profiles, recorded macros and their keystrokes) is kept
; unless the user, asked by the interactive uninstaller, says to remove it; a silent uninstall
; always keeps it (the update flow relies on that).
;
; Defines given by scripts/build-windows: PW_VERSION, PW_VERSION_QUAD (four numbers), PW_STAGE
; (folder with the files to install), PW_ICON (the program's icon), PW_OUT (the installer's path).

; A 64-bit installer for the 64-bit program (and one that a 64-bit-only wine can run).
Target amd64-unicode
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
ManifestLongPathAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PW_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\{3E8B6F21-9A4C-4D07-B5E2-71C09A3D4F68}_is1"
!define PW_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PW_PUBLISHER "Pulsewright developers"

Name "Pulsewright ${PW_VERSION}"
OutFile "${PW_OUT}"
InstallDir "$LOCALAPPDATA\Programs\Pulsewright"
ShowInstDetails nevershow
Icon "${PW_ICON}"
UninstallIcon "${PW_ICON}"

VIProductVersion "${PW_VERSION_QUAD}"
VIFileVersion "${PW_VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Pulsewright"
VIAddVersionKey /LANG=1033 "CompanyName" "${PW_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Pulsewright Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${PW_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PW_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PW_PUBLISHER}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "pulsewright-setup.exe"

Var Scope
Var Relaunch

Page directory
Page components
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  StrCpy $Scope "user"
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/CURRENTUSER" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "user"
  ${EndIf}
  StrCpy $Relaunch "0"
  ClearErrors
  ${GetOptions} $0 "/PWRUPDATE=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "1"
    StrCpy $Relaunch "1"
  ${EndIf}
  ${If} $Scope == "machine"
    Call ElevateForMachine
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Pulsewright"
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Program Files and HKLM need administrator rights: without them the installer starts itself
; again through the elevation prompt, with the switches it was given, and ends.
Function ElevateForMachine
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
    ${GetParameters} $1
    ExecShell "runas" "$EXEPATH" "$1"
    Quit
  ${EndIf}
FunctionEnd

; The update flow starts the installer and then closes the program, so in update mode the old
; program may still be running: its files cannot be replaced while it runs, and a program
; started while it still holds the single-instance mutex would only hand over to it and end.
; Wait until the mutex is gone (at most 30 s; after that, install anyway).
Function WaitForRunningProgram
  StrCpy $2 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\PulsewrightUI_SingleInstance") p .r1'
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    IntOp $2 $2 + 1
    ${If} $2 >= 120
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

; The uninstall entry of the scope (SHCTX: HKLM in the 64-bit view for the machine, else HKCU).
!macro PW_WRITE_UNINSTALL_ENTRY
  WriteRegStr SHCTX "${PW_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\"
  WriteRegStr SHCTX "${PW_UNINSTALL_KEY}" "DisplayName" "Pulsewright"
  WriteRegStr SHCTX "${PW_UNINSTALL_KEY}" "DisplayVersion" "${PW_VERSION}"
  WriteRegStr SHCTX "${PW_UNINSTALL_KEY}" "Publisher" "${PW_PUBLISHER}"
  WriteRegStr SHCTX "${PW_UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pulsewright.exe",0'
  WriteRegDWORD SHCTX "${PW_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${PW_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  IntFmt $1 "0x%08X" $1
  WriteRegDWORD SHCTX "${PW_UNINSTALL_KEY}" "EstimatedSize" $1
!macroend

Section "Pulsewright" SecProgram
  SectionIn RO
  ${If} $Relaunch == "1"
    Call WaitForRunningProgram
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${PW_STAGE}\*.*"
  ; The page host's library of earlier versions, replaced by WebView2Loader.dll.
  Delete "$INSTDIR\libwebview.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Pulsewright.lnk" "$INSTDIR\pulsewright.exe" "" \
      "$INSTDIR\pulsewright.exe" 0 SW_SHOWNORMAL "" "Clicks and types on your behalf"
  SetRegView 64
  !insertmacro PW_WRITE_UNINSTALL_ENTRY
  ${If} $Scope == "machine"
    WriteRegStr HKLM "${PW_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /ALLUSERS'
  ${Else}
    WriteRegStr HKCU "${PW_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ${EndIf}
SectionEnd

!macro PW_DESKTOP_SHORTCUT
  CreateShortcut "$DESKTOP\Pulsewright.lnk" "$INSTDIR\pulsewright.exe" "" \
      "$INSTDIR\pulsewright.exe" 0 SW_SHOWNORMAL "" "Clicks and types on your behalf"
!macroend

Section /o "Desktop shortcut" SecDesktop
  !insertmacro PW_DESKTOP_SHORTCUT
SectionEnd

Section "-Start"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
  ${IfNot} ${Errors}
    !insertmacro PW_DESKTOP_SHORTCUT
  ${EndIf}
  ${If} $Relaunch == "1"
    Exec '"$INSTDIR\pulsewright.exe"'
  ${EndIf}
SectionEnd

; The uninstaller removes the installation it belongs to: the machine-wide one when started
; with /ALLUSERS (as its UninstallString says), else this user's. The other scope's copy and
; its key stay, so that the updater still finds where that copy was installed.
Function un.onInit
  StrCpy $Scope "user"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
    Call un.ElevateForMachine
    SetShellVarContext all
  ${EndIf}
FunctionEnd

; The machine-wide copy's files and key need administrator rights, as for installing.
Function un.ElevateForMachine
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
    ${GetParameters} $1
    ExecShell "runas" "$EXEPATH" "$1"
    Quit
  ${EndIf}
FunctionEnd

; Removes the leftover update download folders ("Pulsewright-update-*") in the user's temporary
; folder: the plain files directly inside, then the folder. A reparse point (a junction named
; like one) is never entered.
Function un.RemoveUpdateFolders
  FindFirst $1 $2 "$TEMP\Pulsewright-update-*"
  ${DoWhile} $2 != ""
    ${If} ${FileExists} "$TEMP\$2\*.*"
      ${GetFileAttributes} "$TEMP\$2" "REPARSE_POINT" $3
      ${If} $3 == "0"
        Delete "$TEMP\$2\*.*"
        RMDir "$TEMP\$2"
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\pulsewright.exe"
  Delete "$INSTDIR\pulsewright-ui.dll"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; The page host's library of earlier versions.
  Delete "$INSTDIR\libwebview.dll"
  RMDir /r "$INSTDIR\ui"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pulsewright.lnk"
  Delete "$DESKTOP\Pulsewright.lnk"
  ${If} $Scope == "machine"
    SetRegView 64
    DeleteRegKey HKLM "${PW_UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${PW_UNINSTALL_KEY}"
  ${EndIf}
  ; Launch at login: the value names the program it starts (quoted); only one naming this copy
  ; goes, so that the other scope's copy keeps its own.
  ReadRegStr $1 HKCU "${PW_RUN_KEY}" "Pulsewright"
  ${If} $1 == '"$INSTDIR\pulsewright.exe"'
  ${OrIf} $1 == "$INSTDIR\pulsewright.exe"
    DeleteRegValue HKCU "${PW_RUN_KEY}" "Pulsewright"
  ${EndIf}
  Call un.RemoveUpdateFolders
  ; The data folder is this user's, whatever the scope.
  SetShellVarContext current
  ${If} ${FileExists} "$LOCALAPPDATA\Pulsewright\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "Also remove your Pulsewright data folder?$\r$\n$\r$\n$LOCALAPPDATA\Pulsewright$\r$\n$\r$\nIt holds your settings, profiles and recorded macros (with the keys you typed while recording). Keep it to find them again when you reinstall." \
        /SD IDNO IDNO keepData
    RMDir /r "$LOCALAPPDATA\Pulsewright"
  keepData:
  ${EndIf}
SectionEnd
