/*
 * Turns the fixed-size byte fields of an account into text for display and search, and compares
 * them for identity. The display functions decode UTF-8 first and cut only between whole
 * characters, while IsAccount works on the raw bytes, so two names that differ in case are
 * different accounts.
 */
#include "accounts/account_text.h"

#include <QTextBoundaryFinder>

#include <cstring>

namespace {

QString fieldText(const char* field)
{
    // The length is bounded by the field size, so a field filled to its last byte without a NUL is
    // not read past its end.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, kAccountTextSize)));
}

int encodedLengthWithNul(const QString& text)
{
    return static_cast<int>(text.toUtf8().size()) + 1;
}

} // namespace

QString AccountName(const TotpAccount& account)
{
    return fieldText(account.name);
}

QString AccountIssuer(const TotpAccount& account)
{
    return fieldText(account.issuer);
}

QString AccountLabel(const TotpAccount& account)
{
    return AccountIssuer(account) + u'(' + AccountName(account) + u')';
}

QString TileTitle(const TotpAccount& account)
{
    const QString issuer = AccountIssuer(account);
    return issuer.isEmpty() ? AccountName(account) : issuer;
}

QString BadgeLetter(const QString& title)
{
    if (title.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = graphemes.toNextBoundary();
    // The boundary counts UTF-16 units, so a letter with a combining mark stays whole.
    return title.left(end > 0 ? end : 1).toUpper();
}

QString ShortenCaption(const QString& caption)
{
    QString text = caption;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.toEnd();
    // Fifteen ASCII letters and a two-byte character make 17 bytes, 18 with the NUL, which is not
    // below 18: the last character goes and 15 bytes remain.
    while (!text.isEmpty() && encodedLengthWithNul(text) >= kCaptionByteLimit) {
        const qsizetype previous = graphemes.toPreviousBoundary();
        text.truncate(previous > 0 ? previous : 0);
    }
    return text;
}

bool IsAccount(const TotpAccount& account, const char* name, const char* issuer)
{
    return std::strncmp(account.name, name, kAccountTextSize) == 0 &&
           std::strncmp(account.issuer, issuer, kAccountTextSize) == 0;
}
