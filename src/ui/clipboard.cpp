#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

int CopyToClipboard(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    auto* data = new QMimeData;
    data->setText(text);
    // Clipboard managers that keep a history skip data marked so.
    data->setData(QLatin1String(kSensitiveClipboardHint), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    return 1;
}
