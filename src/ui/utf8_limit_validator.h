// A text box whose limit is in UTF-8 bytes, as the key counts its texts, rather than in
// characters: a character may take up to four bytes.
#pragma once

#include <QString>
#include <QValidator>

// The text's length in UTF-8.
qsizetype Utf8Length(const QString& text);

// Refuses an edit that takes the text beyond the limit. Text set by the program (an import)
// is not cut: once over the limit the box takes edits until it fits again, and the owner
// refuses it meanwhile with a message that says by how much.
class Utf8LimitValidator : public QValidator
{
public:
    Utf8LimitValidator(qsizetype maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    qsizetype MaxBytes() const { return m_maxBytes; }
    State validate(QString& input, int& pos) const override;

private:
    qsizetype m_maxBytes;
};
