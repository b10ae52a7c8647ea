; The Windows installer, made by scripts/package-windows with makensis:
;   makensis -DVERSION=1.2.3.4 -DSTAGE=<the zip's folder> -DFILES=<file lists> -DICON=<.ico>
;            -DSIZE_KB=<installed size> -DOUTFILE=<setup.exe> kelbridge-setup.nsi
; STAGE is the portable folder the zip holds; FILES names two generated lists of its files,
; FILES.install (File commands) and FILES.uninstall (Delete and RMDir commands), so that the
; uninstaller removes exactly what was installed and never a folder's other contents.
;
; Per user by default (%LOCALAPPDATA%\Programs\Kelbridge, HKCU, no administrator rights); for all
; users (Program Files, HKLM) with /ALLUSERS or the choice on the first page, which asks Windows
; for administrator rights when the installer runs without them. /S installs silently, /D=PATH
; picks the folder. The user's settings (HKCU\Software\Halvex\Kelbridge) and projects are never
; touched.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define PRODUCT "Kelbridge"
!define PUBLISHER "Halvex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelbridge"
!define PROGID "Kelbridge.Project"
!define EXTENSION ".kelproj"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var AllUsers        ; 1: for all users (HKLM, Program Files)
Var ScopeFixed      ; 1: chosen on the command line, the page is not shown
Var ScopeCurrent    ; the radio buttons of the scope page
Var ScopeAll

Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for every system language without its own.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ScopeTitle ${LANG_ENGLISH} "Installation scope"
LangString ScopeTitle ${LANG_SIMPCHINESE} "安装范围"
LangString ScopeSubtitle ${LANG_ENGLISH} "Choose who can use ${PRODUCT} on this computer."
LangString ScopeSubtitle ${LANG_SIMPCHINESE} "选择这台电脑上哪些用户可以使用 ${PRODUCT}。"
LangString ScopeCurrent ${LANG_ENGLISH} "Only for me (no administrator rights needed)"
LangString ScopeCurrent ${LANG_SIMPCHINESE} "仅为我安装（不需要管理员权限）"
LangString ScopeAll ${LANG_ENGLISH} "For all users of this computer (needs administrator rights)"
LangString ScopeAll ${LANG_SIMPCHINESE} "为这台电脑的所有用户安装（需要管理员权限）"
LangString NeedAdmin ${LANG_ENGLISH} "Installing for all users needs administrator rights. Start the installer as an administrator."
LangString NeedAdmin ${LANG_SIMPCHINESE} "为所有用户安装需要管理员权限。请以管理员身份运行安装程序。"
LangString UnNeedAdmin ${LANG_ENGLISH} "${PRODUCT} was installed for all users: removing it needs administrator rights."
LangString UnNeedAdmin ${LANG_SIMPCHINESE} "${PRODUCT} 是为所有用户安装的，卸载需要管理员权限。"
LangString FileType ${LANG_ENGLISH} "${PRODUCT} project"
LangString FileType ${LANG_SIMPCHINESE} "${PRODUCT} 工程"

; The program's own rule: a Chinese user interface language (any region) gets Chinese, every
; other one English.
!macro ChooseLanguage
    System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
    IntOp $0 $0 & 0x3FF
    ${If} $0 = 0x04
        StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${Else}
        StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${EndIf}
!macroend

!macro IsAdmin result
    UserInfo::GetAccountType
    Pop ${result}
!macroend

Function .onInit
    !insertmacro ChooseLanguage
    StrCpy $AllUsers 0
    StrCpy $ScopeFixed 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
        StrCpy $ScopeFixed 1
    ${EndIf}
    ${If} $AllUsers = 1
        !insertmacro IsAdmin $R1
        ${If} $R1 != "Admin"
            MessageBox MB_ICONSTOP "$(NeedAdmin)" /SD IDOK
            ; ERROR_ELEVATION_REQUIRED, for the script that ran a silent install.
            SetErrorLevel 740
            Quit
        ${EndIf}
    ${EndIf}
    Call ApplyScope
FunctionEnd

; The shell folders, the registry root (SHCTX) and the default folder of the chosen scope. A
; folder given with /D= stays.
Function ApplyScope
    ${If} $AllUsers = 1
        SetShellVarContext all
        StrCmp $INSTDIR "" 0 +2
        StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
        SetShellVarContext current
        StrCmp $INSTDIR "" 0 +2
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
FunctionEnd

Function ScopePage
    ; Chosen on the command line (the elevated copy this page starts, too).
    ${If} $ScopeFixed = 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "$(ScopeTitle)" "$(ScopeSubtitle)"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 0 12u 100% 14u "$(ScopeCurrent)"
    Pop $ScopeCurrent
    ${NSD_CreateRadioButton} 0 32u 100% 14u "$(ScopeAll)"
    Pop $ScopeAll
    ${If} $AllUsers = 1
        ${NSD_Check} $ScopeAll
    ${Else}
        ${NSD_Check} $ScopeCurrent
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ScopePageLeave
    ${NSD_GetState} $ScopeAll $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
    ; The same scope keeps the folder (one given with /D= too).
    ${If} $0 = $AllUsers
        Return
    ${EndIf}
    ${If} $0 = 1
        !insertmacro IsAdmin $R1
        ${If} $R1 != "Admin"
            ; Windows asks for an administrator; the elevated copy carries on and this one ends.
            ExecShell "runas" "$EXEPATH" "/ALLUSERS"
            Quit
        ${EndIf}
    ${EndIf}
    StrCpy $AllUsers $0
    StrCpy $INSTDIR ""
    Call ApplyScope
FunctionEnd

Section "Install"
    ; An earlier install in this folder goes first, with its own uninstaller: files an older
    ; version had and this one has not do not stay behind. Settings and projects stay.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
        Delete "$INSTDIR\uninstall.exe"
    ${EndIf}

    !include "${FILES}.install"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Working folder: the program's own.
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelbridge.exe" "" "$INSTDIR\kelbridge.exe" 0

    ; The project files' type: double-click opens the project in the program (or in the one
    ; already running).
    WriteRegStr SHCTX "Software\Classes\${EXTENSION}" "" "${PROGID}"
    WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "$(FileType)"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\kelbridge.exe,0"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kelbridge.exe" "%1"'
    ; SHCNE_ASSOCCHANGED: Explorer shows the new icon without a restart.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelbridge.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    !insertmacro ChooseLanguage
    ; The scope of this install: the all-users entry names this folder.
    StrCpy $AllUsers 0
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == $INSTDIR
        StrCpy $AllUsers 1
        !insertmacro IsAdmin $R1
        ${If} $R1 != "Admin"
            MessageBox MB_ICONSTOP "$(UnNeedAdmin)" /SD IDOK
            SetErrorLevel 740
            Quit
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !include "${FILES}.uninstall"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; The extension only while it is still ours: another program may have taken it since.
    ReadRegStr $R0 SHCTX "Software\Classes\${EXTENSION}" ""
    ${If} $R0 == "${PROGID}"
        DeleteRegKey SHCTX "Software\Classes\${EXTENSION}"
    ${EndIf}
    DeleteRegKey SHCTX "Software\Classes\${PROGID}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
