#pragma once

// The station's words for a Reason: short, for a tile's line and a table's cell, in the window's
// language. The engine's and the diagnosis's own texts are English sentences meant for a log and
// a support request; the technician at the tray reads these instead, and the sentence stays
// within reach in a tooltip.

#include "Reason.h"

#include <QCoreApplication>
#include <QString>

class ReasonWords
{
    Q_DECLARE_TR_FUNCTIONS(ReasonWords)

public:
    // "sem resposta", "a leitura não confere"; every Reason has its words.
    static QString of(Reason reason);
    // What to do about a diagnosis's verdict, in a sentence; empty for what is no verdict.
    static QString hint(Reason reason);
    // A device's failure or a port's state as the window shows it: the words of `why`, or, from
    // an engine that gives no code for it (Reason::Ok), its own text, escaped.
    static QString shown(Reason why, const QString &engineText);
};
