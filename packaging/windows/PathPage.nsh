; The installer's page that offers to put the install folder on the PATH (PathEntry.nsh does
; it), and its texts. Included after the languages; this file is UTF-8 (with a byte-order mark,
; which is how makensis knows).
;
; $AddToPath: 1 when the folder is to be added. By hand the box starts ticked; a silent
; install adds it only with /AddToPath on its command line (.onInit).

!include nsDialogs.nsh

Var AddToPath
Var PathCheckbox

LangString PathTitle ${LANG_ENGLISH} "Command line"
LangString PathSubtitle ${LANG_ENGLISH} "Run tarvelin-wifi-cli from any Command Prompt or PowerShell."
LangString PathCurrentUser ${LANG_ENGLISH} "The installation folder, $INSTDIR, can be added to your PATH. Command Prompt and PowerShell windows opened after the installation then find tarvelin-wifi-cli whatever their current folder. The uninstaller takes the folder out of the PATH again."
LangString PathAllUsers ${LANG_ENGLISH} "The installation folder, $INSTDIR, can be added to the PATH of every user of this computer. Command Prompt and PowerShell windows opened after the installation then find tarvelin-wifi-cli whatever their current folder. The uninstaller takes the folder out of the PATH again."
LangString PathCheck ${LANG_ENGLISH} "&Add the installation folder to the PATH"
LangString PathAdded ${LANG_ENGLISH} "Added to the PATH: $INSTDIR"
LangString PathPresent ${LANG_ENGLISH} "Already on the PATH: $INSTDIR"
LangString PathFailed ${LANG_ENGLISH} "The installation folder could not be added to the PATH ($0). To run tarvelin-wifi-cli from any folder, add $INSTDIR to the PATH yourself."
LangString PathRemoved ${LANG_ENGLISH} "Taken out of the PATH: $0"

LangString PathTitle ${LANG_PORTUGUESEBR} "Linha de comando"
LangString PathSubtitle ${LANG_PORTUGUESEBR} "Executar o tarvelin-wifi-cli em qualquer Prompt de Comando ou PowerShell."
LangString PathCurrentUser ${LANG_PORTUGUESEBR} "A pasta de instalação, $INSTDIR, pode ser adicionada ao seu PATH. As janelas do Prompt de Comando e do PowerShell abertas depois da instalação passam a encontrar o tarvelin-wifi-cli, seja qual for a pasta atual. O desinstalador retira a pasta do PATH."
LangString PathAllUsers ${LANG_PORTUGUESEBR} "A pasta de instalação, $INSTDIR, pode ser adicionada ao PATH de todos os usuários deste computador. As janelas do Prompt de Comando e do PowerShell abertas depois da instalação passam a encontrar o tarvelin-wifi-cli, seja qual for a pasta atual. O desinstalador retira a pasta do PATH."
LangString PathCheck ${LANG_PORTUGUESEBR} "&Adicionar a pasta de instalação ao PATH"
LangString PathAdded ${LANG_PORTUGUESEBR} "Adicionada ao PATH: $INSTDIR"
LangString PathPresent ${LANG_PORTUGUESEBR} "Já está no PATH: $INSTDIR"
LangString PathFailed ${LANG_PORTUGUESEBR} "Não foi possível adicionar a pasta de instalação ao PATH ($0). Para executar o tarvelin-wifi-cli em qualquer pasta, adicione $INSTDIR ao PATH."
LangString PathRemoved ${LANG_PORTUGUESEBR} "Retirada do PATH: $0"

LangString PathTitle ${LANG_PORTUGUESE} "Linha de comandos"
LangString PathSubtitle ${LANG_PORTUGUESE} "Executar o tarvelin-wifi-cli em qualquer Linha de Comandos ou PowerShell."
LangString PathCurrentUser ${LANG_PORTUGUESE} "A pasta de instalação, $INSTDIR, pode ser adicionada ao seu PATH. As janelas da Linha de Comandos e do PowerShell abertas depois da instalação passam a encontrar o tarvelin-wifi-cli, seja qual for a pasta atual. O desinstalador retira a pasta do PATH."
LangString PathAllUsers ${LANG_PORTUGUESE} "A pasta de instalação, $INSTDIR, pode ser adicionada ao PATH de todos os utilizadores deste computador. As janelas da Linha de Comandos e do PowerShell abertas depois da instalação passam a encontrar o tarvelin-wifi-cli, seja qual for a pasta atual. O desinstalador retira a pasta do PATH."
LangString PathCheck ${LANG_PORTUGUESE} "&Adicionar a pasta de instalação ao PATH"
LangString PathAdded ${LANG_PORTUGUESE} "Adicionada ao PATH: $INSTDIR"
LangString PathPresent ${LANG_PORTUGUESE} "Já está no PATH: $INSTDIR"
LangString PathFailed ${LANG_PORTUGUESE} "Não foi possível adicionar a pasta de instalação ao PATH ($0). Para executar o tarvelin-wifi-cli em qualquer pasta, adicione $INSTDIR ao PATH."
LangString PathRemoved ${LANG_PORTUGUESE} "Retirada do PATH: $0"

Function PathPage
  !insertmacro MUI_HEADER_TEXT "$(PathTitle)" "$(PathSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${If} $MultiUser.InstallMode == AllUsers
    ${NSD_CreateLabel} 0 0 100% 48u "$(PathAllUsers)"
  ${Else}
    ${NSD_CreateLabel} 0 0 100% 48u "$(PathCurrentUser)"
  ${EndIf}
  Pop $0
  ${NSD_CreateCheckbox} 0 56u 100% 12u "$(PathCheck)"
  Pop $PathCheckbox
  ${If} $AddToPath == 1
    ${NSD_Check} $PathCheckbox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function PathPageLeave
  ${NSD_GetState} $PathCheckbox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AddToPath 1
  ${Else}
    StrCpy $AddToPath 0
  ${EndIf}
FunctionEnd
