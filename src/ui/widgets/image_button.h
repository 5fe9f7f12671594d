// The flat push button of every page and dialog: a colour scheme or a pair of images.
#pragma once

#include <QColor>
#include <QPushButton>

class ImageButton : public QPushButton
{
    Q_OBJECT
public:
    enum class State
    {
        Normal,
        Hovered,
        Pressed,
        Disabled,
    };

    explicit ImageButton(QWidget* parent = nullptr);
    explicit ImageButton(const QString& text, QWidget* parent = nullptr);

    // Colour scheme 0, 2, 4, 5, 6, 7 or 8; any other number is the white text-link look.
    // Leaves image mode.
    void SetScheme(int scheme);
    int Scheme() const { return m_scheme; }

    // Image mode: `hoverBitmapId` is shown while the pointer is over the button, `normalBitmapId`
    // (0 for none) otherwise; each at its own size at the top-left corner, the button text on
    // top. Ids are those of ArtForBitmapId. Returns 0, or 1 when an id has no artwork (the
    // button is then left as it was).
    int SetBitmaps(int hoverBitmapId, int normalBitmapId = 0);
    bool InBitmapMode() const { return m_bitmapMode; }

    // The text font at this pixel character height, in the face GetFontName chooses.
    void SetFontSize(int pixelHeight);

    State VisualState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Face, border and text colour of a scheme in one state.
    struct Colors
    {
        QColor face;
        QColor border;
        QColor text;
    };
    static Colors SchemeColors(int scheme, State state);
    void PaintScheme(class QPainter& painter) const;

    int m_scheme = 0;
    bool m_bitmapMode = false;
    int m_hoverBitmap = 0;
    int m_normalBitmap = 0;
    bool m_hovered = false;
};
