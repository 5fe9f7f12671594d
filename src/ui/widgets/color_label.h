// A text label with its own colour, size and weight, drawn over the parent's background.
#pragma once

#include <QColor>
#include <QLabel>

// Text is set and read with QLabel's setText()/text(); the horizontal part of alignment()
// places it. Lines wrap from the top unless SetSingleLine is on, which draws one vertically
// centred line.
class ColorLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ColorLabel(QWidget* parent = nullptr);
    explicit ColorLabel(const QString& text, QWidget* parent = nullptr);

    void SetLabelColor(const QColor& color);
    QColor LabelColor() const { return m_textColor; }

    // Pixel character height; the face is the one GetFontName chooses for the current face.
    void SetFontSize(int pixelHeight);
    void SetBold(bool bold);
    // A full font description, used as it is.
    void SetLabelFont(const QFont& font);

    // Fills the label with this colour (and so turns transparency off).
    void SetBackgroundColor(const QColor& color);
    // On (the default): the parent's background shows through.
    void SetTransparent(bool transparent);
    bool IsTransparent() const { return m_transparent; }

    void SetSingleLine(bool singleLine);

    // An image (ArtForBitmapId id, 0 for none) beside the text, 5/4 of the text height but no
    // taller than the label; the text moves aside for it.
    void SetImage(int bitmapId, bool onRight = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_textColor;
    QColor m_background = Qt::white;
    bool m_transparent = true;
    bool m_singleLine = false;
    int m_imageId = 0;
    bool m_imageOnRight = false;
};
