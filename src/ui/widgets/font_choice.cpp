/*
 * Picks a face from the installed families and builds button and label fonts on it. Both builders
 * go through GetFontName, which hands its stored family list to ChooseFontFace; that function
 * depends on its arguments alone.
 */
#include "ui/widgets/font_choice.h"

#include <QFontDatabase>

QString ChooseFontFace(const QStringList& families, const QString& face)
{
    if (families.isEmpty()) {
        return QStringLiteral("Tahoma");
    }
    // Exact names are sought through the whole list before letter case is relaxed: for "simhei",
    // "Microsoft YaHei" the answer is the second.
    for (const QString& family : families) {
        if (family == QLatin1String("SimHei") || family == QLatin1String("Microsoft YaHei")) {
            return family;
        }
    }
    for (const QString& family : families) {
        if (family.compare(QLatin1String("SimHei"), Qt::CaseInsensitive) == 0) {
            return family;
        }
    }
    return face;
}

QString GetFontName(const QString& face)
{
    // Filled at the first call, which must come after the QGuiApplication exists; families added
    // later are not seen.
    static const QStringList families = QFontDatabase::families();
    return ChooseFontFace(families, face);
}

QFont MakeButtonFont(const QString& face, int pixelHeight)
{
    QFont font(GetFontName(face));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

QFont MakeLabelFont(const QString& face, int pixelHeight, bool bold)
{
    QFont font(GetFontName(face));
    font.setPixelSize(pixelHeight);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}
