<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="pt_BR">
<context>
    <name>FieldGuard</name>
    <message>
        <source>No máximo 40 caracteres: o dispositivo não guarda mais.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>O caractere de código 0 não pode ser enviado ao dispositivo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>O caractere “%1” (U+%2) não pode ser enviado: o dispositivo só guarda caracteres de código até 255 (letras latinas, acentos, números e símbolos comuns).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PortTile</name>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>não registrado no log: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MAC %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configurado em %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falha: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feitos %1 · Falhas %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aguardando</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gravando</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verificando</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Concluído</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falhou</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retire o dispositivo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sem resposta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Já configurado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desconectada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o dispositivo guardou outra rede ou senha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>parado antes da verificação</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o dispositivo foi desconectado durante a gravação</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a porta devolve o que recebe (não é o dispositivo)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>resposta inválida do dispositivo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o dispositivo parou de responder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>Estação de produção Tarvelin Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Rede:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nome da rede Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color: #a00000;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Senha:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>senha da rede</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rede &amp;aberta (sem senha)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Verificar por leitura após gravar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Lote:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sem limite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> dispositivos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quantos dispositivos configurar; 0: até parar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lo&amp;g:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>O arquivo CSV onde cada dispositivo é registrado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Escolher o arquivo de log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Todas as portas seriais</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Só as &amp;marcadas:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Marque as portas do hub onde os dispositivos serão ligados</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Atualizar lista</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rede:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configurações travadas durante a execução. Pare para mudá-las.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color: #505050;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Iniciar (F5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton { font-size: 16pt; font-weight: bold; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parar (Shift+F5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Bipe quando um dispositivo falha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Totais</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feitos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>font-size: 14pt; font-weight: bold;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falhas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não registrados</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Por hora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tempo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%v de %m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abrir a pasta do log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Os blocos das portas aparecem quando a execução começa.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color: #606060;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Últimos dispositivos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Porta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MAC ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resultado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mostrar a senha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ocultar a senha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lendo a lista de portas…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o nome da rede</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>um nome de rede que o dispositivo possa guardar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a senha (ou marque “Rede aberta”)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uma senha que o dispositivo possa guardar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o arquivo de log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ao menos uma porta marcada (ou “Todas as portas seriais”)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Para iniciar falta: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digite o nome da rede.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digite a senha. Para uma rede sem senha, marque “Rede aberta”: uma senha vazia por engano deixaria o lote inteiro sem rede.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Escolha o arquivo de log.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Marque ao menos uma porta.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abrindo o log…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>O log %1 não pôde ser aberto: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não foi possível abrir este arquivo: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parado antes de começar.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Em execução: ligue os dispositivos (lote de %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Em execução: ligue os dispositivos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parando: os dispositivos em curso terminam e são registrados…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parar a execução</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parar a execução? Os dispositivos em curso terminam e são registrados.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continuar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fechar a estação</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uma execução está em andamento. Parar e fechar? Os dispositivos em curso terminam e são registrados antes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parar e fechar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--start: a execução não começou; falta: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 feitos, %2 falhas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A execução parou: o log não pôde ser gravado (%1). %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lote concluído: %1 dispositivos. %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parado. %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nenhuma porta serial encontrada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n porta(s) encontrada(s).</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 — não encontrada agora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parando…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rede aberta: sem senha</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Senha definida, %n caractere(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Verificação por leitura: ligada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verificação por leitura: desligada</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Lote: %n dispositivo(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Lote: sem limite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portas: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portas: todas as portas seriais</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falhou: não registrado no log (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falhou: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK, verificado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK, enviado sem verificação</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arquivo de log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log CSV (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A pasta do log não existe: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A pasta %1 não pôde ser aberta.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
