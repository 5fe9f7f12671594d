#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

int CopyToClipboard(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QGuiApplication::clipboard()->setText(text);
    return 1;
}
