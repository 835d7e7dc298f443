#pragma once

// What a credential field accepts as it is typed: text that the frames carry whole (at most 40
// characters, codes 1 to 255; Protocolo::checkField). An edit that would make it anything else
// is refused, the field keeps what it had, and refused() says why, so the technician sees at
// once which character the device cannot hold.

#include <QValidator>

class FieldGuard : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
    // Why `text` cannot go into a field; empty when it can.
    static QString refusal(const QString &text);

signals:
    void refused(const QString &why) const;
    void accepted() const;
};
