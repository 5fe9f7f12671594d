// Font choice for the owner-drawn controls: a CJK-capable family when one is installed.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The face for a font, given the installed families: the first family named exactly "SimHei" or
// "Microsoft YaHei", else a family named "SimHei" in any letter case, else `face` unchanged.
// With no families at all the answer is "Tahoma".
QString ChooseFontFace(const QStringList& families, const QString& face);

// ChooseFontFace over this machine's families, listed once per process.
QString GetFontName(const QString& face);

// A button's font: `pixelHeight` character height, normal weight, sans-serif, the chosen face.
QFont MakeButtonFont(const QString& face, int pixelHeight);

// A label's font: `pixelHeight` character height, normal or bold weight, the chosen face.
QFont MakeLabelFont(const QString& face, int pixelHeight, bool bold);
