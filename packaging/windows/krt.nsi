; Installer of KRT for 64-bit Windows, made by scripts/build-windows:
;   makensis -DVERSION=<a.b.c.d> -DSTAGE=<folder of the files> -DFILES=<list.nsh>
;            -DUNFILES=<unlist.nsh> -DOUTFILE=<KRT-a.b.c.d-setup.exe> krt.nsi
; FILES and UNFILES are made from the staged folder, so the uninstaller removes exactly the files
; the installer wrote. Silent: KRT-<version>-setup.exe /S [/D=<folder>] (/D last, unquoted);
; uninstall.exe /S.
; A 64-bit installer: it runs where the programs run, with no 32-bit Windows layer needed.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "LogicLib.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef STAGE
  !error "STAGE is not defined"
!endif
!ifndef FILES
  !error "FILES is not defined"
!endif
!ifndef UNFILES
  !error "UNFILES is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "KRT-${VERSION}-setup.exe"
!endif

!define REGISTRY_KEY "Software\Kervolund\KRT"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KRT"
!define DEPLOYMENT_FILE "kervolund-deploy.ini"

Name "KRT ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KRT"
InstallDirRegKey HKLM "${REGISTRY_KEY}" "InstallDir"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "KRT"
VIAddVersionKey "FileDescription" "KRT setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Kervolund"
VIAddVersionKey "LegalCopyright" "Kervolund"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "KRT"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  ; The installation's own deployment file holds the PasswordBlockKey its archives need: one
  ; that is there already stays as it is.
  SetOverwrite off
  File "${STAGE}\${DEPLOYMENT_FILE}"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${REGISTRY_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KRT"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kervolund"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${FileExists} "$INSTDIR\krt.exe"
    SetShellVarContext all
    CreateShortCut "$SMPROGRAMS\KRT.lnk" "$INSTDIR\krt.exe"
  ${EndIf}
SectionEnd

; Only what the installer wrote goes. The deployment file stays (archives need its key), and so
; does everything written later: settings, archives, run records, files put here by hand.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\KRT.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${REGISTRY_KEY}"
SectionEnd
