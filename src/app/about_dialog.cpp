/*
 * Lays out the box with the icon, the version text and an OK button; the caller runs it with
 * exec(), and OK ends it through accept().
 */
#include "app/about_dialog.h"

#include "app/startup_options.h"
#include "ui/art/art.h"
#include "ui/widgets/image_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About this app"));
    // Clears only the title bar's help button and keeps the dialog's other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(ArtIcon(ArtId::AppIcon).pixmap(48, 48));
    auto* text = new QLabel(QStringLiteral("R7M7 TOTP Authenticator v %1").arg(ApplicationVersion()), this);
    text->setObjectName(QStringLiteral("versionLabel"));
    auto* ok = new ImageButton(QStringLiteral("OK"), this);
    ok->SetScheme(ImageButton::ColorScheme::Blue);
    ok->SetFontSize(15);
    ok->setFixedSize(95, 35);
    // Lets Enter press OK; Escape closes the box through QDialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    // The stretch of 1 gives the text all spare width, so the icon stays at the left edge.
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
